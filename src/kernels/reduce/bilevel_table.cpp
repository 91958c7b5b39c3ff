// The table of the bilevel smooth reduction's forms.  A row replaces the
// rows above it where the processor level allows it and the plan fits it.
// Beside each row, its speed over the row it replaces at its own level
// (lines of 4,096 pixels, scripts/bench.sh kernels/reduce-bilevel).
//
//   ReduceBitsUnpacked
//   ReduceBitsForms / ChooseReduceBits

#include "engine/bilevel_lines.h"
#include "kernels/reduce/bilevel.h"

namespace kep {

// UnpackBilevelLine gives CnvUnpackBits' bytes, eight pixels a step; the
// 8-bit form is the one the plan chose for its unpacked lines.
void ReduceBitsUnpacked(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                        uint8_t *scratch) {
    UnpackBilevelLine(scratch, source, static_cast<uint32_t>(skip + plan.S));
    plan.reduceGray(plan, destination, scratch + skip);
}

namespace {

// The running sums from the bits: 0.57x the unpacked walk at fifty whole
// pixels a step (0.02x), where a bound on the steps would help (not yet
// measured between ten and fifty).
bool RunningSums(const LinePlan &plan) { return plan.prefix != nullptr; }
// Where the unpacked line goes by byte blocks, unpacking first is quicker
// than the running sums from the bits.
bool GrayBlocks(const LinePlan &plan) { return plan.grayBlocks.count > 0; }
bool BitBlocks(const LinePlan &plan) { return plan.bitBlocks.count > 0; }

const ReduceBitsForm kForms[] = {
    {"unpacked_plain", CpuLevel::kSse2, nullptr, ReduceBitsUnpacked, ""},
#if defined(__SSE2__)
    {"sums_sse2", CpuLevel::kSse2, RunningSums, ReduceBitSumsSse2, "2x at 0.5x ... 0.9x, 1.3x at 0.1x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"sums_avx2", CpuLevel::kAvx2, RunningSums, ReduceBitSumsAvx2, "1.3 ... 3.5x at 0.1x ... 0.3x"},
    {"unpacked_ssse3", CpuLevel::kSsse3, GrayBlocks, ReduceBitsUnpacked, "2.4 ... 3.2x at 0.37x ... 0.9x"},
    {"blocks_ssse3", CpuLevel::kSsse3, BitBlocks, ReduceBitBlocksSsse3, "1.6 ... 2.1x at 0.37x ... 0.9x"},
    {"blocks_avx2", CpuLevel::kAvx2, BitBlocks, ReduceBitBlocksAvx2, "1.7 ... 2.3x at 0.37x ... 0.9x"},
#endif
};

}  // namespace

const ReduceBitsForm *ReduceBitsForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const ReduceBitsForm &ChooseReduceBits(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kForms, plan, level);
}

}  // namespace kep
