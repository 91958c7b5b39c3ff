// Prepared line resampling.
//
//   PrepareLinePlan: the enlarger's positions or the reducer's steps, the
//     tables of the plan's layout and the choice of its forms
//   PrepareBlocks: the positions as 16-pixel shuffles
//   EnlargeBlocks / EnlargeBlockPairs: sixteen 8-bit pixels at a time
//     (SSSE3), or thirty-two (AVX2)
//   ReducePlannedFloat / ReduceFloatWalk: runs of float sums
//   ReducePlannedFloatEven / ReduceFloatLanesSse2 / ReduceFloatLanesAvx:
//     float pixels four at a time (eight: reduce_float_blocks.cpp)
//   ColumnsOf / PrepareColumns: a reduction's columns, for its layout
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
#include "kernels/enlarge/float.h"
#include "kernels/enlarge/walk.h"
#include "kernels/enlarge/words.h"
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
    EnlargeWalk<uint8_t, Channels>(plan, destination, source);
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
    if (Serves(layout, LineLayout::kGray16))
        Take(&plan->enlargeWords, ChooseEnlargeWords(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kFloat))
        Take(&plan->enlargeFloat, ChooseEnlargeFloat(*plan, level), "enlarge", *plan, level);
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
    if (plan.positions && plan.enlargeWords) plan.enlargeWords(plan, destination, source);
    else if (plan.reduceWords) plan.reduceWords(plan, destination, source);
}

void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    if (plan.positions && plan.enlargeFloat) plan.enlargeFloat(plan, destination, source);
    else if (plan.reduceFloat) plan.reduceFloat(plan, destination, source);
}

}  // namespace kep
