// The table of the float smooth reduction's forms.  A row replaces the rows
// above it where the processor level allows it and the plan fits it.
// Beside each row, its speed over the row it replaces at its own level
// (lines of 4,096 pixels, scripts/bench.sh kernels/reduce-float).
//
//   ReduceFloatForms / ChooseReduceFloat

#include "kernels/reduce/float.h"

namespace kep {
namespace {

// Steps of a fixed run of whole pixels, Fewest or Fewest + 1.
bool EvenRuns(const LinePlan &plan) {
    return plan.splitAt != nullptr && plan.mostWhole - plan.fewestWhole <= 1 && plan.fewestWhole <= 3;
}
bool Rounds(const LinePlan &plan) { return plan.floatRounds != nullptr; }

const ReduceFloatForm kForms[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceFloatWalk, ""},
#if defined(__SSE2__)
    {"lanes_sse2", CpuLevel::kSse2, EvenRuns, ReduceFloatLanesSse2, "1.3x at 0.5x, 1.4x at 0.9x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"lanes_avx", CpuLevel::kAvx, EvenRuns, ReduceFloatLanesAvx,
     "1.3x at 0.37x ... 0.9x (0.8 ... 1.9x run to run)"},
    {"blocks_avx2", CpuLevel::kAvx2, Rounds, ReduceFloatBlocksAvx2, "1.5 ... 1.9x at 0.37x ... 0.9x"},
#endif
};

}  // namespace

const ReduceFloatForm *ReduceFloatForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const ReduceFloatForm &ChooseReduceFloat(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kForms, plan, level);
}

}  // namespace kep
