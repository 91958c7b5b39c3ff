// Prepared line resampling.
//
//   PrepareLinePlan: the enlarger's positions or the reducer's steps
//   PrepareBlocks: the positions as 16-pixel shuffles
//   EnlargePlanned<Sample, Channels> / EnlargePlannedFloat: gather and blend
//   EnlargeBlocks / EnlargeBlockPairs: sixteen 8-bit pixels at a time
//     (SSSE3), or thirty-two (AVX2)
//   ReducePlanned<Sample, Channels, Sum> / ReducePlannedFloat: runs of sums
//   ReducePlannedEven / ReduceWithPlan: runs of a near-constant length
//   ResampleLinePlannedBytes / Words / Float
//
// The arithmetic is that of bilinear_enlarge.cpp and bilinear_reduce.cpp,
// step for step; only the walk's divisions and decisions, which depend on
// the counts alone, are taken out of the line loop.

#include "lines/line_plan.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define KEP_HAVE_SSSE3_DISPATCH 1
// Two blocks a step where the processor has 32-byte shuffles.  Not on
// Windows: its 32-bit stacks are only 16-byte aligned, and spilled 32-byte
// registers need more.
#if !defined(_WIN32)
#include <immintrin.h>
#define KEP_HAVE_AVX2_DISPATCH 1
#endif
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

#if defined(KEP_HAVE_SSSE3_DISPATCH)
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

#if defined(KEP_HAVE_AVX2_DISPATCH)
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

// The rest of the previous split pixel, the whole pixels, then the inner
// part of the split pixel: the order in which the walk adds them.
template <typename Sample, int Channels, typename Sum>
void ReducePlanned(const LinePlan &plan, Sample *destination, const Sample *source) {
    Sum rest[Channels] = {};
    const Sample *p = source;
    Sample *out = destination;
    for (int32_t k = 0; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        Sum sum[Channels];
        for (int c = 0; c < Channels; ++c) sum[c] = rest[c];
        for (uint32_t n = 0; n < step.whole; ++n, p += Channels)
            for (int c = 0; c < Channels; ++c) sum[c] += p[c];
        for (int c = 0; c < Channels; ++c) {
            const Sum part = static_cast<Sum>(p[c]) * step.weight / 255u;
            sum[c] += part;
            // sum * 255 <= 65,535 * total < 2^40 and the quotient is a sample.
            *out++ = static_cast<Sample>(ExactQuotient(static_cast<int64_t>(sum[c]) * 255,
                                                       step.total, step.inverse));
            rest[c] = static_cast<Sum>(p[c]) - part;
        }
        p += Channels;
    }
}

// ReducePlanned for plans whose steps hold Fewest or Fewest + 1 whole
// pixels, which is every plan of a reduction by less than 1/4 but for some
// uneven ratios: the whole pixels are a fixed run plus one pixel masked in
// or out, so there is no loop of unknown length and no branch per pixel to
// mispredict.  The masked pixel is read either way; when it is not counted
// it is the split pixel, which lies inside the line.  Same sums, same order
// of exact integer additions, same bytes.
template <typename Sample, int Channels, typename Sum, uint32_t Fewest>
void ReducePlannedEven(const LinePlan &plan, Sample *destination, const Sample *source) {
    Sum rest[Channels] = {};
    const Sample *p = source;
    Sample *out = destination;
    for (int32_t k = 0; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        const Sum extra = Sum{0} - static_cast<Sum>(step.whole - Fewest);  // all ones or 0
        Sum sum[Channels];
        for (int c = 0; c < Channels; ++c) {
            sum[c] = rest[c];
            for (uint32_t n = 0; n < Fewest; ++n) sum[c] += p[n * Channels + c];
            sum[c] += static_cast<Sum>(p[Fewest * Channels + c]) & extra;
        }
        p += static_cast<size_t>(step.whole) * Channels;
        for (int c = 0; c < Channels; ++c) {
            const Sum part = static_cast<Sum>(p[c]) * step.weight / 255u;
            sum[c] += part;
            *out++ = static_cast<Sample>(ExactQuotient(static_cast<int64_t>(sum[c]) * 255,
                                                       step.total, step.inverse));
            rest[c] = static_cast<Sum>(p[c]) - part;
        }
        p += Channels;
    }
}

// The even form where the plan allows it, the general walk elsewhere.
template <typename Sample, int Channels, typename Sum>
void ReduceWithPlan(const LinePlan &plan, Sample *destination, const Sample *source) {
    if (plan.mostWhole - plan.fewestWhole <= 1) {
        switch (plan.fewestWhole) {
        case 0: ReducePlannedEven<Sample, Channels, Sum, 0>(plan, destination, source); return;
        case 1: ReducePlannedEven<Sample, Channels, Sum, 1>(plan, destination, source); return;
        case 2: ReducePlannedEven<Sample, Channels, Sum, 2>(plan, destination, source); return;
        case 3: ReducePlannedEven<Sample, Channels, Sum, 3>(plan, destination, source); return;
        default: break;
        }
    }
    ReducePlanned<Sample, Channels, Sum>(plan, destination, source);
}

void ReducePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    float sum = 0.0f;
    const float *p = source;
    for (int32_t k = 0; k < plan.D; ++k) {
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

}  // namespace

#if defined(KEP_HAVE_SSSE3_DISPATCH)
bool HaveEnlargeShuffles() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool HaveEnlargePairs() {
#if defined(KEP_HAVE_AVX2_DISPATCH)
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

void EnlargePlannedGrayBlocks(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              bool pairs) {
    uint32_t done = 0;
#if defined(KEP_HAVE_AVX2_DISPATCH)
    if (pairs && HaveEnlargePairs()) done = EnlargeBlockPairs(plan, destination, source);
#else
    static_cast<void>(pairs);
#endif
    LinePlan rest = plan;
    rest.blocks += done;
    rest.blockCount -= done;
    EnlargeBlocks(rest, destination + done * kBlockPixels, source);
    EnlargeGrayFrom(plan, destination, source, static_cast<int32_t>(plan.blockCount * kBlockPixels));
}
#else
bool HaveEnlargePairs() { return false; }

bool HaveEnlargeShuffles() { return false; }

void EnlargePlannedGrayBlocks(const LinePlan &plan, uint8_t *destination, const uint8_t *source, bool) {
    EnlargeGrayFrom(plan, destination, source, 0);
}
#endif

void EnlargePlannedGrayPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargePlanned<uint8_t, 1>(plan, destination, source);
}

// Positions, then the blocks: both 4-byte aligned, as the memory is.
size_t LinePlanBytes(int32_t D, int32_t S) {
    if (D < 1 || S < 1 || D > 0xFFFF || S > 0xFFFF) return 0;
    if (S < D)
        return S > 1 ? static_cast<size_t>(D - 1) * sizeof(uint32_t) + BlockCapacity(D) * sizeof(EnlargeBlock)
                     : 0;
    if (S > D) return static_cast<size_t>(D) * sizeof(ReduceStep);
    return 0;
}

void PrepareLinePlan(LinePlan *plan, void *memory, int32_t D, int32_t S) {
    *plan = LinePlan{};
    if (!memory || LinePlanBytes(D, S) == 0) return;
    plan->D = D;
    plan->S = S;
    if (S < D) {
        auto *positions = static_cast<uint32_t *>(memory);
        PreparePositions(positions, D, S);
        plan->positions = positions;
        auto *blocks = reinterpret_cast<EnlargeBlock *>(positions + (D - 1));
        plan->blockCount = PrepareBlocks(blocks, positions, D, S);
        plan->blocks = blocks;
    } else {
        auto *steps = static_cast<ReduceStep *>(memory);
        if (PrepareSteps(steps, D, S)) {
            plan->steps = steps;
            plan->fewestWhole = plan->mostWhole = steps[0].whole;
            for (int32_t k = 1; k < D; ++k) {
                plan->fewestWhole = std::min(plan->fewestWhole, steps[k].whole);
                plan->mostWhole = std::max(plan->mostWhole, steps[k].whole);
            }
        }
    }
}

void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels) {
    if (plan.positions) {
        switch (channels) {
        case 1:
            if (HaveEnlargeShuffles())
                EnlargePlannedGrayBlocks(plan, destination, source, true);
            else
                EnlargePlanned<uint8_t, 1>(plan, destination, source);
            break;
        case 3: EnlargePlanned<uint8_t, 3>(plan, destination, source); break;
        case 4: EnlargePlanned<uint8_t, 4>(plan, destination, source); break;
        default: break;
        }
    } else if (plan.steps) {
        switch (channels) {
        case 1: ReduceWithPlan<uint8_t, 1, uint32_t>(plan, destination, source); break;
        case 3: ReduceWithPlan<uint8_t, 3, uint32_t>(plan, destination, source); break;
        case 4: ReduceWithPlan<uint8_t, 4, uint32_t>(plan, destination, source); break;
        default: break;
        }
    }
}

// 64-bit sums, as in the one-shot reducer: more than 257 source pixels on
// one destination pixel take sum·255 past 32 bits.
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    if (plan.positions) EnlargePlanned<uint16_t, 1>(plan, destination, source);
    else if (plan.steps) ReduceWithPlan<uint16_t, 1, uint64_t>(plan, destination, source);
}

void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    if (plan.positions) EnlargePlannedFloat(plan, destination, source);
    else if (plan.steps) ReducePlannedFloat(plan, destination, source);
}

}  // namespace kep
