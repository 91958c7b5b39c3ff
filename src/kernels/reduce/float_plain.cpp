// The plain walk of the float reduction.
//
//   ReducePlannedFloatFrom / ReduceFloatWalk

#include "kernels/reduce/float.h"
#include "kernels/reduce/float_lanes.h"

namespace kep {

void ReducePlannedFloatFrom(const LinePlan &plan, float *destination, const float *p, int32_t from,
                            float sum) {
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        for (uint32_t n = 0; n < step.whole; ++n, ++p)
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(*p));
        const double value = *p++;
        const float part = static_cast<float>(static_cast<double>(step.weight) * value / 255.0);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(part));
        const float weight = static_cast<float>(step.total);
        destination[k] = static_cast<float>(static_cast<double>(sum) * 255.0 / static_cast<double>(weight));
        sum = static_cast<float>(value - static_cast<double>(part));
    }
}

void ReduceFloatWalk(const LinePlan &plan, float *destination, const float *source) {
    ReducePlannedFloatFrom(plan, destination, source, 0, 0.0f);
}

}  // namespace kep
