// The table of the 16-bit smooth reduction's forms.  A row replaces the
// rows above it where the processor level allows it and the plan fits it;
// the gain is the row's speed over the row it replaces, measured on the
// line benchmarks (scripts/bench.sh kernels/reduce-words).
//
// The walk's even forms (walk.h), which the 8-bit and 4-byte reductions
// take, have no row: every plan they fit (at most four whole pixels a
// step) has the running sums, whose SSE2 form every target runs.
//
//   ReduceWordsForms / ChooseReduceWords

#include "kernels/reduce/words.h"

namespace kep {
namespace {

bool RunningSums(const LinePlan &plan) { return plan.prefixWide != nullptr; }
bool Blocks(const LinePlan &plan) { return plan.wordBlocks.count > 0; }

const ReduceWordsForm kForms[] = {
    {"walk", CpuLevel::kSse2, nullptr, ReduceWordsWalk, ""},
#if defined(__SSE2__)
    {"sums_sse2", CpuLevel::kSse2, RunningSums, ReduceWordsSumsSse2, ""},
#endif
#if defined(KEP_X86_DISPATCH)
    {"sums_avx2", CpuLevel::kAvx2, RunningSums, ReduceWordsSumsAvx2, ""},
    {"blocks_ssse3", CpuLevel::kSsse3, Blocks, ReduceWordsBlocksSsse3, ""},
    {"blocks_avx2", CpuLevel::kAvx2, Blocks, ReduceWordsBlocksAvx2, ""},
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
