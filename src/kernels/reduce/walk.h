// The plain reduction walk over a plan's steps, for any sample type and
// channel count: the form every faster reduction must match bit for bit.
//
//   ReducePlanned<Sample, Channels, Sum>: any plan with steps
//   ReducePlannedEven<Sample, Channels, Sum, Fewest>: steps of Fewest or
//     Fewest + 1 whole pixels
//   ReduceWithPlan<Sample, Channels, Sum>: the even form where it fits
//
// The arithmetic is that of bilinear_reduce.cpp, step for step; only the
// walk's divisions and decisions, which depend on the counts alone, are
// taken out of the line loop.
#ifndef KEPXFM_KERNELS_REDUCE_WALK_H
#define KEPXFM_KERNELS_REDUCE_WALK_H

#include <cstddef>
#include <cstdint>

#include "lines/line_plan.h"

namespace kep {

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
            *out++ = static_cast<Sample>(
                ExactQuotient(static_cast<int64_t>(sum[c]) * 255, step.total, step.inverse));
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
            *out++ = static_cast<Sample>(
                ExactQuotient(static_cast<int64_t>(sum[c]) * 255, step.total, step.inverse));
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

}  // namespace kep

#endif
