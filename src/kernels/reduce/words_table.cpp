// The table of the 16-bit smooth reduction's forms.  A row replaces the
// rows above it where the processor level allows it and the plan fits it.
// Beside each row, its speed over the row it replaces at its own level
// (lines of 4,096 samples, scripts/bench.sh kernels/reduce-gray16).
//
//   ReduceWordsForms / ChooseReduceWords
//
// Measured and left out: the walk's even forms (walk.h), 0.92 ... 1.04x
// the walk, and the running sums with SSE2 quotients, 0.41 ... 1.07x.

#include "kernels/reduce/words.h"

namespace kep {
namespace {

// The running sums pay while a step holds few whole pixels: 1.2x the walk
// at three, 1.0x at four or five, 0.7x at ten, 0.4x at fifty, where the
// walk's adds in order beat the gathers of the sums.
bool FewWholePixels(const LinePlan &plan) { return plan.wordPrefix != nullptr && plan.mostWhole <= 3; }
bool Blocks(const LinePlan &plan) { return plan.wordBlocks.count > 0; }

const ReduceWordsForm kForms[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceWordsWalk, ""},
#if defined(KEP_X86_DISPATCH)
    {"sums_avx2", CpuLevel::kAvx2, FewWholePixels, ReduceWordsSumsAvx2, "1.2x at 0.3x"},
    {"blocks_ssse3", CpuLevel::kSsse3, Blocks, ReduceWordsBlocksSsse3, "2.8x at 0.37x, 2.7x at 0.5x"},
    {"blocks_avx2", CpuLevel::kAvx2, Blocks, ReduceWordsBlocksAvx2, "2.1x at 0.37x and 0.5x"},
#endif
};

}  // namespace

const ReduceWordsForm *ReduceWordsForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const ReduceWordsForm &ChooseReduceWords(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kForms, plan, level);
}

}  // namespace kep
