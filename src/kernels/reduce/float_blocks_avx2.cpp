// Float reductions eight destination pixels a round (AVX2), for plans whose
// steps hold F or F + 1 whole pixels, F = 0 or 1: every reduction by a
// factor between 1/3 and 1 but for some uneven ratios, which the smooth
// drivers take line after line.
//
//   Windows / Pick: a lane's source pixel out of 12 loaded ones
//   AddInOrder: float sums that keep the walk's NaN
//   SafeRoundings / Quotients: the walk's quotients as products
//   ReduceFloatBlocksOf<F>: the rounds, the walk before and after them
//   RoundCode / FloatRoundsBytes / PrepareFloatRounds: the plan's rounds
//   ReduceFloatBlocksAvx2: the row of kernels/reduce/float.h
//
// The four-lane forms (float_sse2.cpp, float_avx.cpp) put their lanes
// together from scalar loads and wait for two divisions a lane, which cost
// more than the rest; here each four destination pixels of a round take at most
// 4 (F + 2) <= 12 source pixels that follow one another, so three loads
// hold them and each lane's pixel is picked by permutes, and the divisions
// become products (Quotients).  The arithmetic is the walk's, lane by lane.

#include "kernels/reduce/float_lanes.h"
#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"

namespace kep {
namespace {

#if defined(KEP_X86_DISPATCH)
// Twelve source pixels for each half of a round (lanes 0 ... 3 and 4 ... 7),
// from `low` and from `high`, as three registers of four and four: chunk j
// holds pixels 4j ... 4j + 3 of each half's twelve.  A lane's pixel at its
// index 0 ... 11 in its half is a permute within the half of each chunk,
// the right one chosen by bits 2 and 3 of the index (moved up to the sign,
// which the blend reads).  Permutes within halves cost less than permutes
// across the register.
struct Windows {
    __m256 chunk[3];
};

__attribute__((target("avx2"))) inline Windows LoadWindows(const float *low, const float *high) {
    Windows w;
    for (int j = 0; j < 3; ++j) w.chunk[j] = _mm256_loadu2_m128(high + 4 * j, low + 4 * j);
    return w;
}

__attribute__((target("avx2"))) inline __m256 Pick(const Windows &w, __m256i index) {
    const __m256 second = _mm256_castsi256_ps(index);
    const __m256 third = _mm256_castsi256_ps(_mm256_slli_epi32(index, 1));
    const __m256 firstTwo = _mm256_blendv_ps(_mm256_permutevar_ps(w.chunk[0], index),
                                             _mm256_permutevar_ps(w.chunk[1], index), second);
    return _mm256_blendv_ps(firstTwo, _mm256_permutevar_ps(w.chunk[2], index), third);
}

// a + b with a's NaN where both are NaN, as the walk's sums keep their
// own: x86 returns the first operand's NaN, and a compiler takes floating
// addition for commutative and may swap the operands (to take one from
// memory, say), so the order is written out.
__attribute__((target("avx2"))) inline __m256 AddInOrder(__m256 a, __m256 b) {
    __m256 sum;
    asm("vaddps %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b));
    return sum;
}

// The walk forms a split pixel's part as float((w · p) / 255) and an
// average as float((s · 255) / t) in double: w · p and s · 255 are exact,
// so each is float(double(q)) of an exact quotient q = p · (w / 255) or
// s · (255 / t).  The rounds form y = p · c instead, c the double nearest
// w / 255 or 255 / t (the plan's columns): with u = 2^-53, y is q times a
// factor within (1 ± u)^2, so |y - q| and |y - double(q)| stay below 3
// units in the last place of y.  Rounding to float gives the same for all
// the doubles within 8 units of y unless a point halfway between two
// floats lies among them; for y of 2^-126 or more that point has the
// 29 bits below the float's last one equal to 1 and 28 zeros, and y's
// bits there then lie within 8 of it.  Smaller y keep fewer bits in a
// float, and are left to the divisions, like any y near a halfway point;
// zeros, infinities and NaNs come through the product as through the
// division.  The factors lie between 2^-24 and 255 when not 0, |p| and |s|
// between 2^-149 and 2^128, so no product overflows or is subnormal.
//
// Whether every lane of y rounds safely: its low word's 29 bits outside
// 2^28 ± 8 and its exponent not in 1 ... 896, each a range test
// (v - lowest, unsigned, above a bound) made signed by the offset 2^31.
__attribute__((target("avx2"))) inline __m256i SafeRoundings(__m256d y) {
    const __m256i bits = _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x7FF000001FFFFFFFll));
    const __m256i lowest =
        _mm256_set1_epi64x(static_cast<int64_t>((uint64_t{0x80100000u} << 32) | 0x8FFFFFF8u));
    const __m256i bound =
        _mm256_set1_epi64x(static_cast<int64_t>((uint64_t{0xB7F00000u} << 32) | 0x80000010u));
    return _mm256_cmpgt_epi32(_mm256_sub_epi32(bits, lowest), bound);
}

__attribute__((target("avx2"))) inline __m256 ToFloats(__m256d low, __m256d high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

// The walk's quotients of eight lanes by division: (w · a) / 255 with the
// split weights w, or (a · 255) / t with the totals t.  Rarely called, so
// kept out of the rounds.
struct DividedParts {
    const int32_t *weights;
    __attribute__((target("avx2"), noinline)) __m256 operator()(__m256d a0, __m256d a1) const {
        const __m256d scale = _mm256_set1_pd(255.0);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 4));
        return ToFloats(_mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(w), a0), scale),
                        _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(v), a1), scale));
    }
};

struct DividedAverages {
    const float *totals;
    __attribute__((target("avx2"), noinline)) __m256 operator()(__m256d a0, __m256d a1) const {
        const __m256d scale = _mm256_set1_pd(255.0);
        return ToFloats(_mm256_div_pd(_mm256_mul_pd(a0, scale), _mm256_cvtps_pd(_mm_loadu_ps(totals))),
                        _mm256_div_pd(_mm256_mul_pd(a1, scale), _mm256_cvtps_pd(_mm_loadu_ps(totals + 4))));
    }
};

// The quotients of a · b / c lane by lane from f[0 ... 7], the doubles
// nearest b / c: the products a · f where every lane rounds safely, else
// the walk's division (`divided`, a rare call).
template <typename Divided>
__attribute__((target("avx2"))) inline __m256 Quotients(__m256 a, const double *f, Divided divided) {
    const __m256d a0 = _mm256_cvtps_pd(_mm256_castps256_ps128(a)),
                  a1 = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
    const __m256d y0 = _mm256_mul_pd(a0, _mm256_loadu_pd(f)), y1 = _mm256_mul_pd(a1, _mm256_loadu_pd(f + 4));
    const __m256i safe = _mm256_and_si256(SafeRoundings(y0), SafeRoundings(y1));
    if (__builtin_expect(_mm256_testc_si256(safe, _mm256_set1_epi32(-1)), 1)) return ToFloats(y0, y1);
    return divided(a0, a1);
}

// A round's windows, each half's from its first lane's first pixel (the
// pixel after the split pixel before it), and the codes of each lane's
// split pixel, first pixel and the pixel after the F first (RoundCode).
struct Round {
    Windows from;
    __m256i split, first, extra;
    __m256 pixel, part;
};

// Round r, pixels k = 1 + 8 r ... k + 7, as far as its parts.
template <uint32_t F>
__attribute__((target("avx2"))) inline void StartRound(const LinePlan &plan, const float *source, uint32_t r,
                                                       Round *round) {
    const int32_t *codes = plan.floatRounds + size_t{r} * kFloatRoundEntries;
    const int32_t k = 1 + 8 * static_cast<int32_t>(r);
    round->from = LoadWindows(source + codes[24], source + codes[25]);
    round->split = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(codes));
    round->first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(codes + 8));
    round->extra = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(codes + 16));
    round->pixel = Pick(round->from, round->split);
    round->part = Quotients(round->pixel, plan.partScale + k, DividedParts{plan.splitWeight + k});
}

// Lane i sums, in the walk's order, the rest of the split pixel before it
// (lane i - 1's, or *rest, the previous round's last, for lane 0), the F
// whole pixels from its first, the one more where its step has it (read in
// every lane: where not counted it is the split pixel), and the part; float
// sums of two floats round as the walk's double sums rounded to float do.
template <uint32_t F>
__attribute__((target("avx2"))) inline void FinishRound(const LinePlan &plan, float *destination, uint32_t r,
                                                        const Round &round, float *rest) {
    const int32_t k = 1 + 8 * static_cast<int32_t>(r);
    const __m256 more = _mm256_castsi256_ps(_mm256_slli_epi32(round.extra, 2));
    const __m256 rests = _mm256_sub_ps(round.pixel, round.part);
    __m256 sum = _mm256_blend_ps(_mm256_permutevar8x32_ps(rests, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)),
                                 _mm256_set1_ps(*rest), 1);
    *rest = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(rests, 1), _MM_SHUFFLE(3, 3, 3, 3)));
    if constexpr (F == 1) sum = AddInOrder(sum, Pick(round.from, round.first));
    sum = _mm256_blendv_ps(sum, AddInOrder(sum, Pick(round.from, round.extra)), more);
    sum = AddInOrder(sum, round.part);
    _mm256_storeu_ps(destination + k, Quotients(sum, plan.averageScale + k, DividedAverages{plan.total + k}));
}

// Round by round from pixel 1 (pixel 0 has no split pixel before it to
// start a round's window from), each round's parts begun before the
// previous round is finished: a round's average waits for its parts, the
// next round's parts need not.  The walk does pixel 0 and the pixels after
// the rounds.
template <uint32_t F>
__attribute__((target("avx2"))) void ReduceFloatBlocksOf(const LinePlan &plan, float *destination,
                                                         const float *source) {
    float rest = 0.0f;
    WalkFloatRange(plan, destination, source, 0, 1, &rest);
    const uint32_t rounds = plan.floatRoundCount;
    if (rounds > 0) {
        Round round, next;
        StartRound<F>(plan, source, 0, &round);
        for (uint32_t r = 0; r + 1 < rounds; ++r) {
            StartRound<F>(plan, source, r + 1, &next);
            FinishRound<F>(plan, destination, r, round, &rest);
            round = next;
        }
        FinishRound<F>(plan, destination, rounds - 1, round, &rest);
    }
    const int32_t k = 1 + 8 * static_cast<int32_t>(rounds);
    if (k < plan.D)
        WalkFloatRange(plan, destination, source + (plan.splitAt[k] - plan.steps[k].whole), k, plan.D, &rest);
}
#endif

// A lane's pixel at index v (0 ... 11) of its half's window as Pick reads
// it: v's last two bits for the permutes, bit 31 where v >= 4 and bit 30
// where v >= 8 for the blends.
int32_t RoundCode(uint32_t v) {
    return static_cast<int32_t>((v & 3u) | (v >= 4 ? 0x80000000u : 0u) | (v >= 8 ? 0x40000000u : 0u));
}

}  // namespace

// Round r holds the codes of pixels k = 1 + 8 r ... k + 7: their split
// pixels, first pixels and the pixels after the F first, the last with bit
// 29 where the step has the F + 1st whole pixel; then where the halves'
// windows start.  A half's four pixels take at most 4 (F + 2) <= 12 source
// pixels from its first; rounds stop where the windows would pass the
// line's end.
size_t FloatRoundsBytes(int32_t D) {
    return (static_cast<size_t>(D) / 8 + 1) * kFloatRoundEntries * sizeof(int32_t);
}

void PrepareFloatRounds(LinePlan *plan, int32_t *memory) {
    plan->floatRounds = nullptr;
    plan->floatRoundCount = 0;
    if (!plan->splitAt || plan->mostWhole - plan->fewestWhole > 1 || plan->fewestWhole > 1) return;
    const uint32_t F = plan->fewestWhole;
    uint32_t count = 0;
    for (int32_t k = 1; k + 8 <= plan->D; k += 8, ++count) {
        const uint32_t low = plan->splitAt[k - 1] + 1, high = plan->splitAt[k + 3] + 1;
        if (high + 12 > static_cast<uint32_t>(plan->S)) break;
        int32_t *codes = memory + size_t{count} * kFloatRoundEntries;
        for (int32_t i = 0; i < 8; ++i) {
            const uint32_t at = i < 4 ? low : high;
            const uint32_t first = plan->splitAt[k + i - 1] + 1 - at, split = plan->splitAt[k + i] - at;
            codes[i] = RoundCode(split);
            codes[8 + i] = RoundCode(first);
            codes[16 + i] = RoundCode(first + F) | (split > first + F ? 0x20000000 : 0);
        }
        codes[24] = static_cast<int32_t>(low);
        codes[25] = static_cast<int32_t>(high);
        for (uint32_t e = 26; e < kFloatRoundEntries; ++e) codes[e] = 0;
    }
    plan->floatRounds = memory;
    plan->floatRoundCount = count;
}

#if defined(KEP_X86_DISPATCH)
// The row of kernels/reduce/float.h.
void ReduceFloatBlocksAvx2(const LinePlan &plan, float *destination, const float *source) {
    if (plan.fewestWhole == 0) ReduceFloatBlocksOf<0>(plan, destination, source);
    else ReduceFloatBlocksOf<1>(plan, destination, source);
}
#endif

}  // namespace kep
