// The table of the float smooth enlargement's forms.  A row replaces the
// rows above it where the processor level allows it.  Beside each row, its
// speed over the row it replaces at its own level (lines of 4,096 source
// pixels, scripts/bench.sh kernels/enlarge-float).
//
//   EnlargeFloatWalkRow
//   EnlargeFloatForms / ChooseEnlargeFloat
//
// Measured and left out: the SSE2 neighbours four lanes wide with AVX, 0.8 ...
// 0.98x the SSE2 neighbours (the four 64-bit loads, not the arithmetic, bound
// both).

#include "kernels/enlarge/walk.h"
#include "kernels/enlarge/float.h"

namespace kep {

void EnlargeFloatWalkRow(const LinePlan &plan, float *destination, const float *source) {
    EnlargeFloatWalk(plan, destination, source);
}

namespace {

const EnlargeFloatForm kForms[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, EnlargeFloatWalkRow, ""},
#if defined(__SSE2__)
    {"neighbours_sse2", CpuLevel::kSse2, nullptr, EnlargeFloatNeighboursSse2, "1.2x at 1.1x ... 2x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"window_avx2", CpuLevel::kAvx2, nullptr, EnlargeFloatWindowAvx2, "1.45 ... 1.6x at 1.1x ... 2x"},
#endif
};

}  // namespace

const EnlargeFloatForm *EnlargeFloatForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const EnlargeFloatForm &ChooseEnlargeFloat(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kForms, plan, level);
}

}  // namespace kep
