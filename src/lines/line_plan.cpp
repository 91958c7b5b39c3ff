// Prepared line resampling.
//
//   PrepareLinePlan: the enlarger's positions or the reducer's steps
//   EnlargePlanned<Sample, Channels> / EnlargePlannedFloat: gather and blend
//   ReducePlanned<Sample, Channels, Sum> / ReducePlannedFloat: runs of sums
//   ResampleLinePlannedBytes / Words / Float
//
// The arithmetic is that of bilinear_enlarge.cpp and bilinear_reduce.cpp,
// step for step; only the walk's divisions and decisions, which depend on
// the counts alone, are taken out of the line loop.

#include "lines/line_plan.h"

#include <cstring>

namespace kep {
namespace {

// The enlarger's walk: pos = floor(i·(S - 1)·256 / (D - 1)) in 64 bits,
// below (S - 1)·256 < 2^24.
void PreparePositions(uint32_t *positions, int32_t D, int32_t S) {
    const uint64_t step = static_cast<uint64_t>(S - 1) * 256u, span = static_cast<uint64_t>(D - 1);
    uint64_t acc = 0;
    for (int32_t i = 0; i < D - 1; ++i, acc += step) positions[i] = static_cast<uint32_t>(acc / span);
}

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
        steps[k++] = ReduceStep{whole, w, wsum + w};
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

// floor(n / d) for 0 <= n < 2^53: the double quotient is correctly rounded,
// and a quotient that is not a whole number lies at least 1/d below the
// next one, more than half its spacing for such n, so it never rounds up
// to it; the divider takes doubles faster than 64-bit integers.
inline uint64_t Quotient(uint64_t n, uint32_t d) {
    return static_cast<uint64_t>(static_cast<double>(n) / static_cast<double>(d));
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
            *out++ = static_cast<Sample>(Quotient(static_cast<uint64_t>(sum[c]) * 255u, step.total));
            rest[c] = static_cast<Sum>(p[c]) - part;
        }
        p += Channels;
    }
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

size_t LinePlanBytes(int32_t D, int32_t S) {
    if (D < 1 || S < 1 || D > 0xFFFF || S > 0xFFFF) return 0;
    if (S < D) return S > 1 ? static_cast<size_t>(D - 1) * sizeof(uint32_t) : 0;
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
    } else {
        auto *steps = static_cast<ReduceStep *>(memory);
        if (PrepareSteps(steps, D, S)) plan->steps = steps;
    }
}

void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels) {
    if (plan.positions) {
        switch (channels) {
        case 1: EnlargePlanned<uint8_t, 1>(plan, destination, source); break;
        case 3: EnlargePlanned<uint8_t, 3>(plan, destination, source); break;
        case 4: EnlargePlanned<uint8_t, 4>(plan, destination, source); break;
        default: break;
        }
    } else if (plan.steps) {
        switch (channels) {
        case 1: ReducePlanned<uint8_t, 1, uint32_t>(plan, destination, source); break;
        case 3: ReducePlanned<uint8_t, 3, uint32_t>(plan, destination, source); break;
        case 4: ReducePlanned<uint8_t, 4, uint32_t>(plan, destination, source); break;
        default: break;
        }
    }
}

// 64-bit sums, as in the one-shot reducer: more than 257 source pixels on
// one destination pixel take sum·255 past 32 bits.
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    if (plan.positions) EnlargePlanned<uint16_t, 1>(plan, destination, source);
    else if (plan.steps) ReducePlanned<uint16_t, 1, uint64_t>(plan, destination, source);
}

void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    if (plan.positions) EnlargePlannedFloat(plan, destination, source);
    else if (plan.steps) ReducePlannedFloat(plan, destination, source);
}

}  // namespace kep
