// The plain walk of the float reduction.
//
//   WalkFloatRange / ReducePlannedFloatFrom / ReduceFloatWalk

#include "kernels/reduce/float.h"
#include "kernels/reduce/float_lanes.h"

namespace kep {

// Destination pixels from ... to - 1 by the walk of bilinear_reduce.cpp,
// from source pixel `p` with the rest `*sum` of the split pixel before;
// returns where the walk stands and leaves the rest in *sum.
const float *WalkFloatRange(const LinePlan &plan, float *destination, const float *p, int32_t from,
                            int32_t to, float *sum) {
    float s = *sum;
    for (int32_t k = from; k < to; ++k) {
        const ReduceStep &step = plan.steps[k];
        for (uint32_t n = 0; n < step.whole; ++n, ++p)
            s = static_cast<float>(static_cast<double>(s) + static_cast<double>(*p));
        const double value = *p++;
        const float part = static_cast<float>(static_cast<double>(step.weight) * value / 255.0);
        s = static_cast<float>(static_cast<double>(s) + static_cast<double>(part));
        const float weight = static_cast<float>(step.total);
        destination[k] = static_cast<float>(static_cast<double>(s) * 255.0 / static_cast<double>(weight));
        s = static_cast<float>(value - static_cast<double>(part));
    }
    *sum = s;
    return p;
}

void ReducePlannedFloatFrom(const LinePlan &plan, float *destination, const float *p, int32_t from,
                            float sum) {
    WalkFloatRange(plan, destination, p, from, plan.D, &sum);
}

void ReduceFloatWalk(const LinePlan &plan, float *destination, const float *source) {
    ReducePlannedFloatFrom(plan, destination, source, 0, 0.0f);
}

}  // namespace kep
