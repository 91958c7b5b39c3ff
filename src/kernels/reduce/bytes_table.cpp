// The tables of the 8-bit smooth reductions' forms, one per channel count.
// A row replaces the rows above it where the processor level allows it and
// the plan fits it.  Beside each row, its speed over the row it replaces at
// its own level (lines of 4,096 pixels, scripts/bench.sh kernels/reduce-).
//
//   ReduceGrayForms / ReduceRgbForms / ReduceQuadForms
//   ChooseReduceGray / ChooseReduceRgb / ChooseReduceQuad

#include "kernels/reduce/bytes.h"

namespace kep {
namespace {

bool Even(const LinePlan &plan, uint32_t fewest) {
    return plan.mostWhole - plan.fewestWhole <= 1 && plan.fewestWhole == fewest;
}
bool EvenZero(const LinePlan &plan) { return Even(plan, 0); }
bool EvenOne(const LinePlan &plan) { return Even(plan, 1); }
bool EvenTwo(const LinePlan &plan) { return Even(plan, 2); }
bool EvenThree(const LinePlan &plan) { return Even(plan, 3); }
bool RunningSums(const LinePlan &plan) { return plan.prefix != nullptr; }
bool ChannelSums(const LinePlan &plan) { return plan.prefix != nullptr && plan.planes != nullptr; }
bool GrayBlocks(const LinePlan &plan) { return plan.grayBlocks.count > 0; }
bool RgbBlocks(const LinePlan &plan) { return plan.chunkBlocks.count > 0; }

#define KEP_WALK_ROWS(channels)                                                    \
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceBytesWalk<channels>, ""},        \
    {"even0_plain", CpuLevel::kSse2, EvenZero, ReduceBytesEven<channels, 0>, ""},   \
    {"even1_plain", CpuLevel::kSse2, EvenOne, ReduceBytesEven<channels, 1>, ""},    \
    {"even2_plain", CpuLevel::kSse2, EvenTwo, ReduceBytesEven<channels, 2>, ""},    \
    {"even3_plain", CpuLevel::kSse2, EvenThree, ReduceBytesEven<channels, 3>, ""}

const ReduceBytesForm kGray[] = {
    KEP_WALK_ROWS(1),
#if defined(__SSE2__)
    {"sums_sse2", CpuLevel::kSse2, RunningSums, ReduceGraySumsSse2, ""},
#endif
#if defined(KEP_X86_DISPATCH)
    {"sums_avx2", CpuLevel::kAvx2, RunningSums, ReduceGraySumsAvx2, ""},
    {"blocks_ssse3", CpuLevel::kSsse3, GrayBlocks, ReduceGrayBlocksSsse3, ""},
    {"blocks_avx2", CpuLevel::kAvx2, GrayBlocks, ReduceGrayBlocksAvx2, ""},
#endif
};

const ReduceBytesForm kRgb[] = {
    KEP_WALK_ROWS(3),
#if defined(__SSE2__)
    {"channels_sse2", CpuLevel::kSse2, ChannelSums, ReduceRgbChannelsSse2, ""},
#endif
#if defined(KEP_X86_DISPATCH)
    {"channels_ssse3", CpuLevel::kSsse3, ChannelSums, ReduceRgbChannelsSsse3, ""},
    {"channels_avx2", CpuLevel::kAvx2, ChannelSums, ReduceRgbChannelsAvx2, ""},
    {"blocks_ssse3", CpuLevel::kSsse3, RgbBlocks, ReduceRgbBlocksSsse3, ""},
    {"blocks_avx2", CpuLevel::kAvx2, RgbBlocks, ReduceRgbBlocksAvx2, ""},
#endif
};

const ReduceBytesForm kQuad[] = {KEP_WALK_ROWS(4)};

#undef KEP_WALK_ROWS

template <size_t N>
const ReduceBytesForm *Rows(const ReduceBytesForm (&table)[N], size_t *count) {
    *count = N;
    return table;
}

}  // namespace

const ReduceBytesForm *ReduceGrayForms(size_t *count) { return Rows(kGray, count); }
const ReduceBytesForm *ReduceRgbForms(size_t *count) { return Rows(kRgb, count); }
const ReduceBytesForm *ReduceQuadForms(size_t *count) { return Rows(kQuad, count); }

const ReduceBytesForm &ChooseReduceGray(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kGray, plan, level);
}
const ReduceBytesForm &ChooseReduceRgb(const LinePlan &plan, CpuLevel level) { return ChooseForm(kRgb, plan, level); }
const ReduceBytesForm &ChooseReduceQuad(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kQuad, plan, level);
}

}  // namespace kep
