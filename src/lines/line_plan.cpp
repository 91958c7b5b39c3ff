// Prepared line resampling.
//
//   PrepareLinePlan: the enlarger's positions or the reducer's steps, the
//     tables of the plan's layout and the choice of its forms
//   PrepareBlocks: the positions as 16-pixel shuffles
//   EnlargePlanned<Sample, Channels> / EnlargePlannedFloat: gather and blend
//   EnlargeBlocks / EnlargeBlockPairs: sixteen 8-bit pixels at a time
//     (SSSE3), or thirty-two (AVX2)
//   ReducePlannedFloat / ReduceFloatWalk: runs of float sums
//   ReducePlannedFloatEven / ReduceFloatLanesSse2 / ReduceFloatLanesAvx:
//     float pixels four at a time (eight: reduce_float_blocks.cpp)
//   ColumnsOf / PrepareColumns: a reduction's columns, for its layout
//   ReduceGrayPrefixPlain / ReduceGrayPrefix: 8-bit lines from running sums
//   ReduceBitsPrefixPlain / ReduceBitsPrefix: packed bilevel lines
//   ResampleLinePlannedBytes / Words / Float: the walks of kernels/reduce/walk.h
//     and the forms the plan chose (16-bit reductions: kernels/reduce/words.h)
//
// The arithmetic is that of bilinear_enlarge.cpp and bilinear_reduce.cpp,
// step for step; only the walk's divisions and decisions, which depend on
// the counts alone, are taken out of the line loop.

#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"
#include "kernels/reduce/walk.h"
#include "kernels/enlarge/bytes.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "kernels/reduce/float.h"
#include "kernels/reduce/words.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {
namespace {

// The enlarger's walk: pos = floor(i·(S - 1)·256 / (D - 1)) in 64 bits,
// below (S - 1)·256 < 2^24.
void PreparePositions(uint32_t *positions, int32_t D, int32_t S) {
    const uint64_t step = static_cast<uint64_t>(S - 1) * 256u, span = static_cast<uint64_t>(D - 1);
    uint64_t acc = 0;
    for (int32_t i = 0; i < D - 1; ++i, acc += step) positions[i] = static_cast<uint32_t>(acc / span);
}

constexpr uint32_t kBlockPixels = 16;

// Full blocks of destination pixels 0 ... D - 2 whose 16 positions lie
// within 16 source pixels of the first and whose window, 17 pixels from
// there for the right-hand neighbours, lies inside the line.  Enlarging,
// 16 positions always span less than 16 pixels, so blocks stop only near
// the line's end.
uint32_t PrepareBlocks(EnlargeBlock *blocks, const uint32_t *positions, int32_t D, int32_t S) {
    uint32_t count = 0;
    for (uint32_t i = 0; i + kBlockPixels <= static_cast<uint32_t>(D - 1); i += kBlockPixels) {
        const uint32_t base = positions[i] >> 8;
        if ((positions[i + kBlockPixels - 1] >> 8) - base >= kBlockPixels) break;
        if (base + kBlockPixels + 1 > static_cast<uint32_t>(S)) break;
        EnlargeBlock &block = blocks[count++];
        for (uint32_t t = 0; t < kBlockPixels; ++t) {
            block.order[t] = static_cast<uint8_t>((positions[i + t] >> 8) - base);
            block.weights[t] = static_cast<int16_t>(2 * (positions[i + t] & 0xFFu));
        }
        block.base = base;
    }
    return count;
}

size_t BlockCapacity(int32_t D) { return static_cast<size_t>(D - 1) / kBlockPixels; }

// The reducer's walk without the samples.  False when it does not close
// exactly D pixels at the last source pixel, which it always does for S > D;
// the caller then keeps to the one-shot routine.
bool PrepareSteps(ReduceStep *steps, int32_t D, int32_t S) {
    int32_t acc = D, k = 0;
    uint32_t whole = 0, wsum = 0;
    for (int32_t j = 0; j < S; ++j, acc += D) {
        if (acc < S) {
            ++whole;
            wsum += 255;
            continue;
        }
        acc -= S;
        const uint32_t w = static_cast<uint32_t>(D - acc) * 255u / static_cast<uint32_t>(D);
        if (k >= D) return false;
        steps[k++] = ReduceStep{whole, w, wsum + w, 1.0 / static_cast<double>(wsum + w)};
        whole = 0;
        wsum = 255u - w;
    }
    return k == D && whole == 0;
}

template <typename Sample, int Channels>
void EnlargePlanned(const LinePlan &plan, Sample *destination, const Sample *source) {
    const int32_t D = plan.D;
    for (int32_t i = 0; i < D - 1; ++i) {
        const uint32_t pos = plan.positions[i];
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const Sample *a = source + static_cast<size_t>(pos >> 8) * Channels;
        Sample *out = destination + static_cast<size_t>(i) * Channels;
        for (int c = 0; c < Channels; ++c) {
            const int32_t difference = static_cast<int32_t>(a[c + Channels]) - static_cast<int32_t>(a[c]);
            out[c] = static_cast<Sample>(a[c] + ((difference * frac) >> 8));
        }
    }
    std::memcpy(destination + static_cast<size_t>(D - 1) * Channels,
                source + static_cast<size_t>(plan.S - 1) * Channels, sizeof(Sample) * Channels);
}

#if defined(KEP_X86_DISPATCH)
// a + ((b - a)·frac >> 8) with the shift arithmetic is the high half of the
// signed product (b - a)·128 × 2·frac, exactly: both factors fit 16 signed
// bits ((b - a)·128 within ±32,640, 2·frac at most 510) and the high half
// of a product is its floor divided by 2^16.  The sum lies between a and b.
__attribute__((target("ssse3"))) void EnlargeBlocks(const LinePlan &plan, uint8_t *destination,
                                                     const uint8_t *source) {
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t c = 0; c < plan.blockCount; ++c, destination += kBlockPixels) {
        const EnlargeBlock &block = plan.blocks[c];
        const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order));
        const uint8_t *window = source + block.base;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 1)), order);
        const __m128i wlo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.weights));
        const __m128i whi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.weights + 8));
        const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
        const __m128i dlo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), alo), 7);
        const __m128i dhi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), ahi), 7);
        const __m128i lo = _mm_add_epi16(alo, _mm_mulhi_epi16(dlo, wlo));
        const __m128i hi = _mm_add_epi16(ahi, _mm_mulhi_epi16(dhi, whi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_packus_epi16(lo, hi));
    }
}
#endif

#if defined(KEP_X86_DISPATCH)
// 16 bytes from `low` and 16 from `high` as the two halves of a register.
__attribute__((target("avx2"))) inline __m256i Halves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

// EnlargeBlocks two blocks at once, one in each 16-byte half: the shuffles,
// unpacking and packing of AVX2 all stay within their half, so each half
// is the other routine's block, operation for operation.
__attribute__((target("avx2"))) uint32_t EnlargeBlockPairs(const LinePlan &plan, uint8_t *destination,
                                                           const uint8_t *source) {
    const __m256i zero = _mm256_setzero_si256();
    uint32_t c = 0;
    for (; c + 2 <= plan.blockCount; c += 2, destination += 2 * kBlockPixels) {
        const EnlargeBlock &one = plan.blocks[c], &two = plan.blocks[c + 1];
        const __m256i order = Halves(one.order, two.order);
        const uint8_t *w1 = source + one.base, *w2 = source + two.base;
        const __m256i a = _mm256_shuffle_epi8(Halves(w1, w2), order);
        const __m256i b = _mm256_shuffle_epi8(Halves(w1 + 1, w2 + 1), order);
        const __m256i wlo = Halves(one.weights, two.weights);
        const __m256i whi = Halves(one.weights + 8, two.weights + 8);
        const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dlo = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), alo), 7);
        const __m256i dhi = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), ahi), 7);
        const __m256i lo = _mm256_add_epi16(alo, _mm256_mulhi_epi16(dlo, wlo));
        const __m256i hi = _mm256_add_epi16(ahi, _mm256_mulhi_epi16(dhi, whi));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), _mm256_packus_epi16(lo, hi));
    }
    return c;
}
#endif

// The pixels the blocks leave, from `first` on, as the plain walk does them.
void EnlargeGrayFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t first) {
    const int32_t D = plan.D;
    for (int32_t i = first; i < D - 1; ++i) {
        const uint32_t pos = plan.positions[i];
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const uint8_t *a = source + (pos >> 8);
        const int32_t difference = static_cast<int32_t>(a[1]) - static_cast<int32_t>(a[0]);
        destination[i] = static_cast<uint8_t>(a[0] + ((difference * frac) >> 8));
    }
    destination[D - 1] = source[plan.S - 1];
}

void EnlargePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    const int32_t D = plan.D;
    for (int32_t i = 0; i < D - 1; ++i) {
        const uint32_t pos = plan.positions[i];
        const double frac = static_cast<double>(pos & 0xFFu);
        const size_t idx = pos >> 8;
        const double a = source[idx];
        const double b = source[idx + 1];
        const float t = static_cast<float>((b - a) * frac / 256.0);
        destination[i] = static_cast<float>(a + static_cast<double>(t));
    }
    std::memcpy(destination + (D - 1), source + (plan.S - 1), sizeof(float));
}

// Destination pixels from ... D - 1, the walk starting at `p` with `sum`
// (the rest of the split pixel before `from`).
void ReducePlannedFloatFrom(const LinePlan &plan, float *destination, const float *p, int32_t from, float sum) {
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        for (uint32_t n = 0; n < step.whole; ++n, ++p)
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(*p));
        const double value = *p++;
        const float part = static_cast<float>(static_cast<double>(step.weight) * value / 255.0);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(part));
        const float weight = static_cast<float>(step.total);
        destination[k] =
            static_cast<float>(static_cast<double>(sum) * 255.0 / static_cast<double>(weight));
        sum = static_cast<float>(value - static_cast<double>(part));
    }
}

void ReducePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    ReducePlannedFloatFrom(plan, destination, source, 0, 0.0f);
}

#if defined(__SSE2__)
// The round's lanes for destination pixels k ... k + 3: the first Fewest + 1
// whole pixels of each step, its split pixel, and where the step has the
// extra whole pixel.  Put together in registers: four scalar stores read
// back as one vector would wait for the stores each round.
struct FloatLanes {
    __m128 pixel, more;
};

template <uint32_t Fewest>
inline FloatLanes LoadFloatLanes(const LinePlan &plan, const float *source, int32_t k, __m128 *whole) {
    const float *first[4];
    uint32_t count[4];
    for (int i = 0; i < 4; ++i) {
        count[i] = plan.steps[k + i].whole;
        first[i] = source + (plan.splitAt[k + i] - count[i]);
    }
    for (uint32_t n = 0; n <= Fewest; ++n) whole[n] = _mm_setr_ps(first[0][n], first[1][n], first[2][n], first[3][n]);
    const __m128 pixel = _mm_setr_ps(source[plan.splitAt[k]], source[plan.splitAt[k + 1]],
                                     source[plan.splitAt[k + 2]], source[plan.splitAt[k + 3]]);
    const __m128i more = _mm_setr_epi32(count[0] > Fewest ? -1 : 0, count[1] > Fewest ? -1 : 0,
                                        count[2] > Fewest ? -1 : 0, count[3] > Fewest ? -1 : 0);
    return FloatLanes{pixel, _mm_castsi128_ps(more)};
}

// Each lane's sum in the walk's order: the rest before it (the rests moved
// up a lane, *rest into lane 0), the whole pixels, the part; *rest leaves
// with the last lane's rest.
template <uint32_t Fewest>
inline __m128 LaneSums(const __m128 *whole, const FloatLanes &lanes, __m128 part, float *rest) {
    const __m128 rests = _mm_sub_ps(lanes.pixel, part);
    __m128 sum = _mm_move_ss(_mm_shuffle_ps(rests, rests, _MM_SHUFFLE(2, 1, 0, 3)), _mm_set_ss(*rest));
    *rest = _mm_cvtss_f32(_mm_shuffle_ps(rests, rests, _MM_SHUFFLE(3, 3, 3, 3)));
    for (uint32_t n = 0; n < Fewest; ++n) sum = _mm_add_ps(sum, whole[n]);
    const __m128 added = _mm_add_ps(sum, whole[Fewest]);
    sum = _mm_or_ps(_mm_and_ps(lanes.more, added), _mm_andnot_ps(lanes.more, sum));
    return _mm_add_ps(sum, part);
}

// Four destination pixels a round, one a lane, for plans whose steps hold
// Fewest or Fewest + 1 whole pixels.  A split pixel's part and rest depend
// on that pixel alone, so the rests that open the round's pixels are the
// lanes of the rests moved up by one; every lane then takes the walk's
// operations in the walk's order, each a packed float or double operation
// that rounds as the scalar one does (the float sums of two floats as
// single-precision additions, the rest as float subtraction, the part and
// the average in double rounded to float).  The pixel past the fixed run
// is added only in the lanes whose step has it; it is read in the others
// too, where it is the split pixel.
template <uint32_t Fewest>
void ReducePlannedFloatEven(const LinePlan &plan, float *destination, const float *source) {
    const __m128d scale = _mm_set1_pd(255.0);
    float rest = 0.0f;
    int32_t k = 0;
    for (; k + 4 <= plan.D; k += 4) {
        __m128 whole[Fewest + 1];
        const FloatLanes lanes = LoadFloatLanes<Fewest>(plan, source, k, whole);
        const __m128 pixel = lanes.pixel;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k));
        const __m128d partLow = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(w), _mm_cvtps_pd(pixel)), scale);
        const __m128d partHigh = _mm_div_pd(
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w)), _mm_cvtps_pd(_mm_movehl_ps(pixel, pixel))), scale);
        const __m128 part = _mm_movelh_ps(_mm_cvtpd_ps(partLow), _mm_cvtpd_ps(partHigh));
        const __m128 sum = LaneSums<Fewest>(whole, lanes, part, &rest);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        const __m128d low = _mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(sum), scale), _mm_cvtps_pd(total));
        const __m128d high = _mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), scale),
                                        _mm_cvtps_pd(_mm_movehl_ps(total, total)));
        _mm_storeu_ps(destination + k, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    if (k < plan.D)
        ReducePlannedFloatFrom(plan, destination, source + (plan.splitAt[k] - plan.steps[k].whole), k, rest);
}
#endif

#if defined(KEP_X86_DISPATCH)
// The same with the double-precision steps four lanes an operation (AVX),
// where the divisions are what the round waits for.
template <uint32_t Fewest>
__attribute__((target("avx"))) void ReducePlannedFloatEvenAvx(const LinePlan &plan, float *destination, const float *source) {
    const __m256d scale4 = _mm256_set1_pd(255.0);
    float rest = 0.0f;
    int32_t k = 0;
    for (; k + 4 <= plan.D; k += 4) {
        __m128 whole[Fewest + 1];
        const FloatLanes lanes = LoadFloatLanes<Fewest>(plan, source, k, whole);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k));
        const __m128 part = _mm256_cvtpd_ps(
            _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(w), _mm256_cvtps_pd(lanes.pixel)), scale4));
        const __m128 sum = LaneSums<Fewest>(whole, lanes, part, &rest);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        _mm_storeu_ps(destination + k, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(sum), scale4),
                                                                     _mm256_cvtps_pd(total))));
    }
    if (k < plan.D)
        ReducePlannedFloatFrom(plan, destination, source + (plan.splitAt[k] - plan.steps[k].whole), k, rest);
}

#endif

}  // namespace

#if defined(KEP_X86_DISPATCH)
// The rows of kernels/enlarge/bytes.h: the blocks at one level, then the walk.
void EnlargeGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargeBlocks(plan, destination, source);
    EnlargeGrayFrom(plan, destination, source, static_cast<int32_t>(plan.blockCount * kBlockPixels));
}

void EnlargeGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    const uint32_t done = EnlargeBlockPairs(plan, destination, source);
    LinePlan rest = plan;
    rest.blocks += done;
    rest.blockCount -= done;
    EnlargeBlocks(rest, destination + done * kBlockPixels, source);
    EnlargeGrayFrom(plan, destination, source, static_cast<int32_t>(plan.blockCount * kBlockPixels));
}
#endif

template <int Channels>
void EnlargeBytesWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargePlanned<uint8_t, Channels>(plan, destination, source);
}
template void EnlargeBytesWalk<1>(const LinePlan &, uint8_t *, const uint8_t *);
template void EnlargeBytesWalk<3>(const LinePlan &, uint8_t *, const uint8_t *);
template void EnlargeBytesWalk<4>(const LinePlan &, uint8_t *, const uint8_t *);

// The rows of kernels/reduce/float.h: four destination pixels at a time,
// the double-precision steps in SSE2 or AVX.
#if defined(__SSE2__)
void ReduceFloatLanesSse2(const LinePlan &plan, float *destination, const float *source) {
    switch (plan.fewestWhole) {
    case 0: ReducePlannedFloatEven<0>(plan, destination, source); return;
    case 1: ReducePlannedFloatEven<1>(plan, destination, source); return;
    case 2: ReducePlannedFloatEven<2>(plan, destination, source); return;
    default: ReducePlannedFloatEven<3>(plan, destination, source); return;
    }
}
#endif

#if defined(KEP_X86_DISPATCH)
void ReduceFloatLanesAvx(const LinePlan &plan, float *destination, const float *source) {
    switch (plan.fewestWhole) {
    case 0: ReducePlannedFloatEvenAvx<0>(plan, destination, source); return;
    case 1: ReducePlannedFloatEvenAvx<1>(plan, destination, source); return;
    case 2: ReducePlannedFloatEvenAvx<2>(plan, destination, source); return;
    default: ReducePlannedFloatEvenAvx<3>(plan, destination, source); return;
    }
}
#endif

void ReduceFloatWalk(const LinePlan &plan, float *destination, const float *source) {
    ReducePlannedFloat(plan, destination, source);
}

namespace {

// Where the columns of a reduction's plan lie in its memory: after the
// steps, each 16-byte aligned from the start; the running sums get 8
// entries beyond S + 1 so that whole 16-byte stores stay inside.
struct ColumnLayout {
    size_t splitAt, splitWeight, total, inverse, partScale, averageScale, prefix, prefixWide,
        grayBlocks, chunkBlocks, bitBlocks, wordBlocks, floatRounds, end;
};
// What a layout's forms use beyond the steps and the split columns.
struct LayoutNeeds {
    bool prefix, prefixWide, grayBlocks, chunkBlocks, bitBlocks, wordBlocks, floatColumns;
};
LayoutNeeds NeedsOf(LineLayout layout) {
    switch (layout) {
    // Bilevel lines are reduced from their bits or unpacked and reduced
    // as 8-bit lines.
    case LineLayout::kBilevel: return {true, false, true, false, true, false, false};
    case LineLayout::kGray8: return {true, false, true, false, false, false, false};
    case LineLayout::kRgb: return {false, false, false, true, false, false, false};
    case LineLayout::kQuad: return {false, false, false, false, false, false, false};
    case LineLayout::kGray16: return {false, true, false, false, false, true, false};
    case LineLayout::kFloat: return {false, false, false, false, false, false, true};
    case LineLayout::kEvery: break;
    }
    return {true, true, true, true, true, true, true};
}

ColumnLayout ColumnsOf(int32_t D, int32_t S, LineLayout of) {
    auto up = [](size_t at) { return (at + 15) & ~size_t{15}; };
    const LayoutNeeds needs = NeedsOf(of);
    const size_t d = static_cast<size_t>(D), s1 = static_cast<size_t>(S) + 1 + 8;
    ColumnLayout layout;
    layout.splitAt = up(d * sizeof(ReduceStep));
    layout.splitWeight = up(layout.splitAt + d * sizeof(uint32_t));
    layout.total = up(layout.splitWeight + d * sizeof(int32_t));
    layout.inverse = up(layout.total + d * sizeof(float));
    layout.partScale = up(layout.inverse + d * sizeof(float));
    layout.averageScale = up(layout.partScale + (needs.floatColumns ? d * sizeof(double) : 0));
    layout.prefix = up(layout.averageScale + (needs.floatColumns ? d * sizeof(double) : 0));
    layout.prefixWide = up(layout.prefix + (needs.prefix ? s1 * sizeof(uint16_t) : 0));
    layout.grayBlocks = up(layout.prefixWide + (needs.prefixWide ? s1 * sizeof(uint32_t) : 0));
    layout.chunkBlocks = up(layout.grayBlocks + (needs.grayBlocks ? ByteBlocksBytes(D, 1) : 0));
    layout.bitBlocks = up(layout.chunkBlocks + (needs.chunkBlocks ? ByteBlocksBytes(D, 3) : 0));
    layout.wordBlocks = up(layout.bitBlocks + (needs.bitBlocks ? BitBlocksBytes(D) : 0));
    layout.floatRounds = up(layout.wordBlocks + (needs.wordBlocks ? WordBlocksBytes(D) : 0));
    layout.end = layout.floatRounds + (needs.floatColumns ? FloatRoundsBytes(D) : 0);
    return layout;
}

// Running sums modulo 2^16 give every destination pixel's sum exactly while
// that sum stays below 2^16: at most 255 x (255 + 2) for 8-bit samples.
constexpr uint32_t kMostWholeForPrefix = 255;

void PrepareColumns(LinePlan *plan, uint8_t *memory) {
    const ColumnLayout layout = ColumnsOf(plan->D, plan->S, plan->layout);
    const LayoutNeeds needs = NeedsOf(plan->layout);
    auto *splitAt = reinterpret_cast<uint32_t *>(memory + layout.splitAt);
    auto *splitWeight = reinterpret_cast<int32_t *>(memory + layout.splitWeight);
    auto *total = reinterpret_cast<float *>(memory + layout.total);
    auto *inverse = reinterpret_cast<float *>(memory + layout.inverse);
    auto *partScale = needs.floatColumns ? reinterpret_cast<double *>(memory + layout.partScale) : nullptr;
    auto *averageScale = needs.floatColumns ? reinterpret_cast<double *>(memory + layout.averageScale) : nullptr;
    uint32_t at = 0;
    for (int32_t k = 0; k < plan->D; ++k) {
        const ReduceStep &step = plan->steps[k];
        at += step.whole;
        splitAt[k] = at++;
        splitWeight[k] = static_cast<int32_t>(step.weight);
        total[k] = static_cast<float>(step.total);
        inverse[k] = 1.0f / static_cast<float>(step.total);
        if (!needs.floatColumns) continue;
        partScale[k] = static_cast<double>(step.weight) / 255.0;
        averageScale[k] = 255.0 / static_cast<double>(step.total);
    }
    plan->splitAt = splitAt;
    plan->splitWeight = splitWeight;
    plan->total = total;
    plan->inverse = inverse;
    plan->partScale = partScale;
    plan->averageScale = averageScale;
    if (needs.prefix) plan->prefix = reinterpret_cast<uint16_t *>(memory + layout.prefix);
    if (needs.prefixWide) plan->prefixWide = reinterpret_cast<uint32_t *>(memory + layout.prefixWide);
    if (needs.grayBlocks) PrepareByteBlocks(&plan->grayBlocks, *plan, 1, memory + layout.grayBlocks);
    if (needs.chunkBlocks) PrepareByteBlocks(&plan->chunkBlocks, *plan, 3, memory + layout.chunkBlocks);
    if (needs.bitBlocks) PrepareBitBlocks(&plan->bitBlocks, *plan, memory + layout.bitBlocks);
    if (needs.wordBlocks) PrepareWordBlocks(&plan->wordBlocks, *plan, memory + layout.wordBlocks);
    if (needs.floatColumns) PrepareFloatRounds(plan, reinterpret_cast<int32_t *>(memory + layout.floatRounds));
}

// prefix[j] = p[0] + ... + p[j - 1] modulo 2^16, prefix[0] = 0.
void RunningSumsPlain(uint16_t *prefix, const uint8_t *source, int32_t S, int32_t from, uint16_t running) {
    for (int32_t j = from; j < S; ++j) {
        running = static_cast<uint16_t>(running + source[j]);
        prefix[j + 1] = running;
    }
}

// Destination pixel k's sum is C(k) - C(k - 1), C(k) the running sum up to
// its split pixel plus that pixel's inner part, C(-1) = 0: the rest of the
// split pixel before, the whole pixels and the inner part, in exact integer
// arithmetic, here modulo 2^16 where the sum itself is below 2^16.  The
// quotient is the walk's floor(sum x 255 / total).
inline uint32_t PrefixSumAt(const LinePlan &plan, int32_t k) {
    const uint32_t at = plan.splitAt[k];
    const uint32_t pixel = static_cast<uint16_t>(plan.prefix[at + 1] - plan.prefix[at]);
    const uint32_t part = pixel * static_cast<uint32_t>(plan.splitWeight[k]) / 255u;
    return plan.prefix[at] + part;
}

void QuotientsPlain(const LinePlan &plan, uint8_t *destination, int32_t from) {
    uint32_t before = from > 0 ? PrefixSumAt(plan, from - 1) : 0;
    for (int32_t k = from; k < plan.D; ++k) {
        const uint32_t here = PrefixSumAt(plan, k);
        const uint32_t sum = (here - before) & 0xFFFFu;
        const ReduceStep &step = plan.steps[k];
        destination[k] = static_cast<uint8_t>(ExactQuotient(int64_t{sum} * 255, step.total, step.inverse));
        before = here;
    }
}

}  // namespace

#if defined(__SSE2__)
void QuotientsFromRunningSums(const LinePlan &plan, uint8_t *destination);
#endif

bool ReduceGrayPrefixPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    if (!plan.prefix) return false;
    plan.prefix[0] = 0;
    RunningSumsPlain(plan.prefix, source, plan.S, 0, 0);
    QuotientsPlain(plan, destination, 0);
    return true;
}

#if defined(__SSE2__)
void RunningSumsSse2(const LinePlan &plan, const uint8_t *source) {
    uint16_t *prefix = plan.prefix;
    prefix[0] = 0;
    // Sixteen running sums a round: each half's sums within its 16-bit
    // lanes by three shifted additions, then what came before added.
    const __m128i zero = _mm_setzero_si128();
    __m128i running = zero;
    auto last = [](__m128i v) { const __m128i high = _mm_shufflehi_epi16(v, 0xFF); return _mm_unpackhi_epi64(high, high); };
    auto within = [](__m128i v) {
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        return _mm_add_epi16(v, _mm_slli_si128(v, 8));
    };
    int32_t j = 0;
    for (; j + 16 <= plan.S; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + j));
        const __m128i low = _mm_add_epi16(within(_mm_unpacklo_epi8(bytes, zero)), running);
        const __m128i high = _mm_add_epi16(within(_mm_unpackhi_epi8(bytes, zero)), last(low));
        running = last(high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 1), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 9), high);
    }
    RunningSumsPlain(prefix, source, plan.S, j, prefix[j]);
}
#endif

bool ReduceGrayPrefix(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
#if defined(__SSE2__)
    if (!plan.prefix) return false;
    RunningSumsSse2(plan, source);
    QuotientsFromRunningSums(plan, destination);
    return true;
#else
    return ReduceGrayPrefixPlain(plan, destination, source);
#endif
}

#if defined(__SSE2__)
void RunningSumQuotientsSse2(const LinePlan &plan, uint8_t *destination) {
    const uint16_t *prefix = plan.prefix;
    const __m128i zero = _mm_setzero_si128();
    // Four destination pixels a lane each: one 32-bit load gives the running
    // sums before and after the split pixel, so the pixel too.  The part is
    // floor(x / 255) = (x + 1 + (x >> 8)) >> 8 for x <= 255 x 255.  The
    // quotient comes from the float product with the reciprocal: every value
    // is an integer below 2^24 (sum x 255 < 2^24, quotient x total <= 256 x
    // 65,535), so the product is within one of the quotient and the exact
    // remainder says which way.
    const __m128i low16 = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
    const __m128 scale = _mm_set1_ps(255.0f), fzero = _mm_setzero_ps();
    __m128i carried = zero;  // C(k - 1) of the round's first pixel in lane 3
    auto round = [&](int32_t k) {
        const uint32_t *at = plan.splitAt + k;
        auto pair = [&](int i) {
            uint32_t value;
            std::memcpy(&value, prefix + at[i], sizeof value);
            return _mm_cvtsi32_si128(static_cast<int>(value));
        };
        const __m128i both = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)), _mm_unpacklo_epi32(pair(2), pair(3)));
        const __m128i before = _mm_and_si128(both, low16);
        const __m128i pixel = _mm_and_si128(_mm_sub_epi32(_mm_srli_epi32(both, 16), before), low16);
        const __m128i x = _mm_mullo_epi16(pixel, _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k)));
        const __m128i part = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, one), _mm_srli_epi32(x, 8)), 8);
        const __m128i here = _mm_add_epi32(before, part);
        const __m128i previous = _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(carried, 12));
        carried = here;
        const __m128i sum = _mm_and_si128(_mm_sub_epi32(here, previous), low16);
        const __m128 n = _mm_mul_ps(_mm_cvtepi32_ps(sum), scale);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        __m128i q = _mm_cvttps_epi32(_mm_mul_ps(n, _mm_loadu_ps(plan.inverse + k)));
        const __m128 rest = _mm_sub_ps(n, _mm_mul_ps(_mm_cvtepi32_ps(q), total));
        q = _mm_sub_epi32(q, _mm_castps_si128(_mm_cmpge_ps(rest, total)));
        return _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(rest, fzero)));
    };
    int32_t k = 0;
    for (; k + 8 <= plan.D; k += 8) {
        const __m128i first = round(k);
        const __m128i second = round(k + 4);
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + k), _mm_packus_epi16(words, words));
    }
    QuotientsPlain(plan, destination, k);
}
#else
void RunningSumQuotientsSse2(const LinePlan &plan, uint8_t *destination) { QuotientsPlain(plan, destination, 0); }
#endif

#if defined(KEP_X86_DISPATCH)
// Eight destination pixels a round, as the SSE2 form takes four: the
// running sums fetched, the sums formed against the lanes moved up by one
// (the last lane of the round before coming in at lane 0).
// The running sums at and after eight split pixels, one 32-bit load each
// (the processor's gather costs more than the loads here).
__attribute__((target("avx2"))) inline __m256i GatherPairs8(const uint16_t *prefix, const uint32_t *at) {
    auto pair = [&](int i) {
        uint32_t value;
        std::memcpy(&value, prefix + at[i], sizeof value);
        return static_cast<int>(value);
    };
    const __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(0)), _mm_cvtsi32_si128(pair(1))),
                                           _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(2)), _mm_cvtsi32_si128(pair(3))));
    const __m128i high = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(4)), _mm_cvtsi32_si128(pair(5))),
                                            _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(6)), _mm_cvtsi32_si128(pair(7))));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m256i QuotientRound8(const LinePlan &plan, int32_t k, __m256i *carried) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256 scale = _mm256_set1_ps(255.0f), fzero = _mm256_setzero_ps();
    const __m256i both = GatherPairs8(plan.prefix, plan.splitAt + k);
    const __m256i before = _mm256_and_si256(both, low16);
    const __m256i pixel = _mm256_and_si256(_mm256_sub_epi32(_mm256_srli_epi32(both, 16), before), low16);
    const __m256i x =
        _mm256_mullo_epi16(pixel, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.splitWeight + k)));
    const __m256i part = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, one), _mm256_srli_epi32(x, 8)), 8);
    const __m256i here = _mm256_add_epi32(before, part);
    const __m256i previous = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(here, up),
                                                _mm256_permutevar8x32_epi32(*carried, up), 0x01);
    *carried = here;
    const __m256i sum = _mm256_and_si256(_mm256_sub_epi32(here, previous), low16);
    const __m256 n = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale);
    const __m256 total = _mm256_loadu_ps(plan.total + k);
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(n, _mm256_loadu_ps(plan.inverse + k)));
    const __m256 rest = _mm256_sub_ps(n, _mm256_mul_ps(_mm256_cvtepi32_ps(q), total));
    q = _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(rest, total, _CMP_GE_OQ)));
    return _mm256_add_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(rest, fzero, _CMP_LT_OQ)));
}

__attribute__((target("avx2"))) void RunningSumQuotientsAvx2(const LinePlan &plan, uint8_t *destination) {
    // The packs work within 128-bit halves; one permutation puts the sixteen
    // bytes in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i carried = _mm256_setzero_si256();
    const int32_t D = plan.D;
    int32_t k = 0;
    for (; k + 16 <= D; k += 16) {
        const __m256i first = QuotientRound8(plan, k, &carried);
        const __m256i second = QuotientRound8(plan, k + 8, &carried);
        const __m256i words = _mm256_packs_epi32(first, second);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + k), _mm256_castsi256_si128(bytes));
    }
    QuotientsPlain(plan, destination, k);
}

bool HaveAvx2Quotients() {
    return CpuHasAvx2();
}
#else
void RunningSumQuotientsAvx2(const LinePlan &plan, uint8_t *destination) {
    RunningSumQuotientsSse2(plan, destination);
}

bool HaveAvx2Quotients() { return false; }
#endif

#if defined(__SSE2__)
void QuotientsFromRunningSums(const LinePlan &plan, uint8_t *destination) {
    if (HaveAvx2Quotients()) RunningSumQuotientsAvx2(plan, destination);
    else RunningSumQuotientsSse2(plan, destination);
}
#endif

namespace {

// entries[b][i]: 255 x the set pixels among the first i + 1 of the byte b.
struct BitRuns {
    alignas(16) uint16_t entries[256][8];
    BitRuns() {
        for (int b = 0; b < 256; ++b) {
            uint16_t run = 0;
            for (int i = 0; i < 8; ++i) {
                run = static_cast<uint16_t>(run + ((b >> (7 - i)) & 1) * 255);
                entries[b][i] = run;
            }
        }
    }
};

const BitRuns &Runs() {
    static const BitRuns runs;
    return runs;
}

// Byte m of a packed line read from bit `skip` of its first byte on; bytes
// past the line's `bytes` read as 0.
inline uint32_t AlignedBits(const uint8_t *line, size_t bytes, size_t m, int32_t skip) {
    const uint32_t here = m < bytes ? line[m] : 0u;
    if (!skip) return here;
    const uint32_t next = m + 1 < bytes ? line[m + 1] : 0u;
    return ((here << skip) | (next >> (8 - skip))) & 0xFFu;
}

}  // namespace

bool ReduceBitsPrefixPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                           uint8_t *unpacked) {
    if (!plan.prefix) return false;
    for (int32_t j = 0; j < plan.S; ++j) {
        const int32_t bit = skip + j;
        unpacked[j] = (source[bit >> 3] >> (7 - (bit & 7))) & 1 ? 255 : 0;
    }
    return ReduceGrayPrefixPlain(plan, destination, unpacked);
}

// The running sums straight from the bits, eight pixels a byte: the byte's
// own runs from a table, plus what came before.  The stores of the last
// byte may pass S + 1 entries by up to 7, inside the 8 spare ones.
#if defined(__SSE2__)
// The running sums of a packed line into plan.prefix, eight pixels a step.
void BitRunningSumsSse2(const LinePlan &plan, const uint8_t *source, int32_t skip) {
    const BitRuns &runs = Runs();
    uint16_t *prefix = plan.prefix;
    prefix[0] = 0;
    const size_t bytes = (static_cast<size_t>(skip) + static_cast<size_t>(plan.S) + 7) / 8;
    const size_t rounds = (static_cast<size_t>(plan.S) + 7) / 8;
    __m128i running = _mm_setzero_si128();
    for (size_t m = 0; m < rounds; ++m) {
        const uint32_t b = AlignedBits(source, bytes, m, skip);
        const __m128i sums =
            _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(runs.entries[b])), running);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + 8 * m + 1), sums);
        const __m128i high = _mm_shufflehi_epi16(sums, 0xFF);
        running = _mm_unpackhi_epi64(high, high);
    }
}

void ReduceBitSumsSse2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *) {
    BitRunningSumsSse2(plan, source, skip);
    RunningSumQuotientsSse2(plan, destination);
}
#endif

#if defined(KEP_X86_DISPATCH)
void ReduceBitSumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *) {
    BitRunningSumsSse2(plan, source, skip);
    RunningSumQuotientsAvx2(plan, destination);
}
#endif

bool ReduceBitsPrefix(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip) {
    if (!plan.prefix) return false;
#if defined(__SSE2__)
    BitRunningSumsSse2(plan, source, skip);
    QuotientsFromRunningSums(plan, destination);
#else
    const BitRuns &runs = Runs();
    uint16_t *prefix = plan.prefix;
    prefix[0] = 0;
    const size_t bytes = (static_cast<size_t>(skip) + static_cast<size_t>(plan.S) + 7) / 8;
    const size_t rounds = (static_cast<size_t>(plan.S) + 7) / 8;
    uint16_t running = 0;
    for (size_t m = 0; m < rounds; ++m) {
        const uint32_t b = AlignedBits(source, bytes, m, skip);
        for (int i = 0; i < 8; ++i) prefix[8 * m + 1 + i] = static_cast<uint16_t>(running + runs.entries[b][i]);
        running = prefix[8 * m + 8];
    }
    QuotientsPlain(plan, destination, 0);
#endif
    return true;
}

#if defined(KEP_X86_DISPATCH)
void ReduceGraySumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    RunningSumsSse2(plan, source);
    RunningSumQuotientsAvx2(plan, destination);
}
#endif

namespace {

// The enlargement blocks of 8-bit lines (bilevel lines are enlarged
// unpacked) and of 3-byte ones; other layouts gather by the positions.
bool HasGrayEnlargeBlocks(LineLayout layout) {
    return layout == LineLayout::kEvery || layout == LineLayout::kGray8 || layout == LineLayout::kBilevel;
}
bool HasChunkEnlargeBlocks(LineLayout layout) {
    return layout == LineLayout::kEvery || layout == LineLayout::kRgb;
}

}  // namespace

const char *LineLayoutName(LineLayout layout) {
    switch (layout) {
    case LineLayout::kBilevel: return "bilevel";
    case LineLayout::kGray8: return "gray8";
    case LineLayout::kRgb: return "rgb";
    case LineLayout::kQuad: return "quad";
    case LineLayout::kGray16: return "gray16";
    case LineLayout::kFloat: return "float";
    case LineLayout::kEvery: break;
    }
    return "every";
}

// Enlargements: positions, then the blocks of the layout, both 4-byte
// aligned, as the memory is.  Reductions: the steps and the columns of the
// layout (ColumnsOf).
namespace {

// The enlargement forms of the plan's layout (bilevel lines are enlarged
// unpacked, as 8-bit lines), chosen once for the plan's whole life.
// Whether a plan of `layout` serves lines of `serves` (a kEvery plan serves
// all), and the taking of a table's choice into the plan: named under
// KEP_DEBUG_KERNELS=1 for plans of one layout.
bool Serves(LineLayout layout, LineLayout serves) { return layout == LineLayout::kEvery || layout == serves; }

template <typename Routine, typename Form>
void Take(Routine *field, const Form &form, const char *operation, const LinePlan &plan, CpuLevel level) {
    *field = form.run;
    if (plan.layout != LineLayout::kEvery)
        ReportForm(operation, LineLayoutName(plan.layout), plan.S, plan.D, form.name, level);
}

void ChooseEnlargeForms(LinePlan *plan) {
    const CpuLevel level = CpuLevelInUse();
    const LineLayout layout = plan->layout;
    if (Serves(layout, LineLayout::kGray8) || layout == LineLayout::kBilevel)
        Take(&plan->enlargeGray, ChooseEnlargeGray(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kRgb))
        Take(&plan->enlargeRgb, ChooseEnlargeRgb(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kQuad))
        Take(&plan->enlargeQuad, ChooseEnlargeQuad(*plan, level), "enlarge", *plan, level);
}

}  // namespace

size_t LinePlanBytes(int32_t D, int32_t S, LineLayout layout) {
    if (D < 1 || S < 1 || D > 0xFFFF || S > 0xFFFF) return 0;
    if (S < D)
        return S > 1 ? static_cast<size_t>(D - 1) * sizeof(uint32_t) +
                           (HasGrayEnlargeBlocks(layout) ? BlockCapacity(D) * sizeof(EnlargeBlock) : 0) +
                           (HasChunkEnlargeBlocks(layout) ? ChunkBlockCapacity(D) * sizeof(ChunkBlockPair) : 0)
                     : 0;
    if (S > D) return ColumnsOf(D, S, layout).end;
    return 0;
}

void PrepareLinePlan(LinePlan *plan, void *memory, int32_t D, int32_t S, LineLayout layout) {
    *plan = LinePlan{};
    if (!memory || LinePlanBytes(D, S, layout) == 0) return;
    plan->D = D;
    plan->S = S;
    plan->layout = layout;
    if (S < D) {
        auto *positions = static_cast<uint32_t *>(memory);
        PreparePositions(positions, D, S);
        plan->positions = positions;
        auto *blocks = reinterpret_cast<EnlargeBlock *>(positions + (D - 1));
        if (HasGrayEnlargeBlocks(layout)) {
            plan->blockCount = PrepareBlocks(blocks, positions, D, S);
            plan->blocks = blocks;
        }
        if (HasChunkEnlargeBlocks(layout)) {
            auto *chunkBlocks = reinterpret_cast<ChunkBlockPair *>(blocks + (plan->blocks ? BlockCapacity(D) : 0));
            plan->chunkEnlargeCount = PrepareChunkBlocks(chunkBlocks, positions, D, S);
            plan->chunkEnlarge = chunkBlocks;
        }
        ChooseEnlargeForms(plan);
        return;
    }
    auto *steps = static_cast<ReduceStep *>(memory);
    if (!PrepareSteps(steps, D, S)) return;
    plan->steps = steps;
    plan->fewestWhole = plan->mostWhole = steps[0].whole;
    for (int32_t k = 1; k < D; ++k) {
        plan->fewestWhole = std::min(plan->fewestWhole, steps[k].whole);
        plan->mostWhole = std::max(plan->mostWhole, steps[k].whole);
    }
    if (plan->mostWhole <= kMostWholeForPrefix) PrepareColumns(plan, static_cast<uint8_t *>(memory));
    // The forms of the tables, chosen once for the plan's whole life.
    // Bilevel lines that are not reduced from their bits are unpacked and
    // reduced as 8-bit lines, so their 8-bit form is taken first.
    const CpuLevel level = CpuLevelInUse();
    if (Serves(layout, LineLayout::kGray8) || layout == LineLayout::kBilevel)
        Take(&plan->reduceGray, ChooseReduceGray(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kRgb))
        Take(&plan->reduceRgb, ChooseReduceRgb(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kQuad))
        Take(&plan->reduceQuad, ChooseReduceQuad(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kBilevel))
        Take(&plan->reduceBits, ChooseReduceBits(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kFloat))
        Take(&plan->reduceFloat, ChooseReduceFloat(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kGray16))
        Take(&plan->reduceWords, ChooseReduceWords(*plan, level), "reduce", *plan, level);
}

void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels) {
    if (plan.positions) {
        const BytesLineRoutine enlarge = channels == 1   ? plan.enlargeGray
                                         : channels == 3 ? plan.enlargeRgb
                                         : channels == 4 ? plan.enlargeQuad
                                                         : nullptr;
        if (enlarge) enlarge(plan, destination, source);
    } else if (plan.steps) {
        const BytesLineRoutine reduce = channels == 1   ? plan.reduceGray
                                        : channels == 3 ? plan.reduceRgb
                                        : channels == 4 ? plan.reduceQuad
                                                        : nullptr;
        if (reduce) reduce(plan, destination, source);
    }
}

// 64-bit sums, as in the one-shot reducer: more than 257 source pixels on
// one destination pixel take sum·255 past 32 bits.
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    if (plan.positions) EnlargePlanned<uint16_t, 1>(plan, destination, source);
    else if (plan.reduceWords) plan.reduceWords(plan, destination, source);
}

void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    if (plan.positions) EnlargePlannedFloat(plan, destination, source);
    else if (plan.reduceFloat) plan.reduceFloat(plan, destination, source);
}

}  // namespace kep
