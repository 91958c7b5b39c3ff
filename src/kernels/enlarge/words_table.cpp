// The table of the 16-bit smooth enlargement's forms.  A row replaces the
// rows above it where the processor level allows it.  Beside each row, its
// speed over the row it replaces at its own level (lines of 4,096 source
// pixels, scripts/bench.sh kernels/enlarge-gray16).
//
//   EnlargeWordsWalk
//   EnlargeWordsForms / ChooseEnlargeWords
//
// Measured and left out: the neighbours of eight pixels by an AVX2 gather,
// 1.0 ... 1.2x the SSE2 neighbours, 0.4x the window that replaced it.

#include "kernels/enlarge/walk.h"
#include "kernels/enlarge/words.h"

namespace kep {

void EnlargeWordsWalk(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    EnlargeWalk<uint16_t, 1>(plan, destination, source);
}

namespace {

const EnlargeWordsForm kForms[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, EnlargeWordsWalk, ""},
#if defined(__SSE2__)
    {"neighbours_sse2", CpuLevel::kSse2, nullptr, EnlargeWordsNeighboursSse2, "1.8 ... 2.3x at 1.1x ... 2x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"window_avx2", CpuLevel::kAvx2, nullptr, EnlargeWordsWindowAvx2, "2.6 ... 2.7x at 1.1x ... 2x"},
#endif
};

}  // namespace

const EnlargeWordsForm *EnlargeWordsForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const EnlargeWordsForm &ChooseEnlargeWords(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kForms, plan, level);
}

}  // namespace kep
