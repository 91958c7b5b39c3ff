// The plain enlargement walk over a plan's positions, for any sample type
// and channel count, and the float one: the forms every faster enlargement
// must match bit for bit.
//
//   EnlargeWalk<Sample, Channels>: integer samples, a + ((b - a) frac >> 8)
//   EnlargeFloatWalk: float samples, the difference in double precision
//
// Each writes destination pixels from ... D - 2 and the last, which is the
// source's last pixel; `from` lets a faster form leave it the tail.  The
// arithmetic is that of bilinear_enlarge.cpp, step for step.
#ifndef KEPXFM_KERNELS_ENLARGE_WALK_H
#define KEPXFM_KERNELS_ENLARGE_WALK_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lines/line_plan.h"

namespace kep {

template <typename Sample, int Channels>
void EnlargeWalk(const LinePlan &plan, Sample *destination, const Sample *source, int32_t from = 0) {
    const int32_t D = plan.D;
    for (int32_t i = from; i < D - 1; ++i) {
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

inline void EnlargeFloatWalk(const LinePlan &plan, float *destination, const float *source,
                             int32_t from = 0) {
    const int32_t D = plan.D;
    for (int32_t i = from; i < D - 1; ++i) {
        const uint32_t pos = plan.positions[i];
        const double frac = static_cast<double>(pos & 0xFFu);
        const size_t idx = pos >> 8;
        const double a = source[idx];
        const double b = source[idx + 1];
        const float t = static_cast<float>((b - a) * frac / 256.0);
        // A NaN step is the result, as in bilinear_enlarge.cpp: the sum of two
        // NaNs keeps the payload of whichever operand comes first.
        destination[i] = std::isnan(t) ? t : static_cast<float>(a + static_cast<double>(t));
    }
    std::memcpy(destination + (D - 1), source + (plan.S - 1), sizeof(float));
}

}  // namespace kep

#endif
