// The tables of the 8-bit smooth enlargements' forms, one per channel
// count.  A row replaces the rows above it where the processor level allows
// it and the plan fits it.  Beside each row, its speed over the row it
// replaces at its own level (lines of 4,096 source pixels,
// scripts/bench.sh kernels/enlarge-).
//
//   EnlargeBytesWalk<Channels>
//   EnlargeGrayForms / EnlargeRgbForms / EnlargeQuadForms
//   ChooseEnlargeGray / ChooseEnlargeRgb / ChooseEnlargeQuad

#include "kernels/enlarge/bytes.h"
#include "kernels/enlarge/walk.h"

namespace kep {

template <int Channels>
void EnlargeBytesWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargeWalk<uint8_t, Channels>(plan, destination, source);
}
template void EnlargeBytesWalk<1>(const LinePlan &, uint8_t *, const uint8_t *);
template void EnlargeBytesWalk<3>(const LinePlan &, uint8_t *, const uint8_t *);
template void EnlargeBytesWalk<4>(const LinePlan &, uint8_t *, const uint8_t *);

namespace {

bool GrayBlocks(const LinePlan &plan) { return plan.blocks != nullptr && plan.blockCount > 0; }
bool RgbBlocks(const LinePlan &plan) { return plan.rgbEnlarge != nullptr && plan.rgbEnlargeCount > 0; }

const EnlargeBytesForm kGray[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, EnlargeBytesWalk<1>, ""},
#if defined(KEP_X86_DISPATCH)
    {"blocks_ssse3", CpuLevel::kSsse3, GrayBlocks, EnlargeGrayBlocksSsse3,
     "3x at 1.1x, 10 ... 13x at 1.5x, 2x"},
    {"blocks_avx2", CpuLevel::kAvx2, GrayBlocks, EnlargeGrayBlocksAvx2, "3.7x at 1.1x, 1.3x at 1.5x, 2x"},
#endif
};

const EnlargeBytesForm kRgb[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, EnlargeBytesWalk<3>, ""},
#if defined(KEP_X86_DISPATCH)
    {"blocks_ssse3", CpuLevel::kSsse3, RgbBlocks, EnlargeRgbBlocksSsse3, "6.2 ... 6.6x at 1.1x ... 2x"},
    {"blocks_avx2", CpuLevel::kAvx2, RgbBlocks, EnlargeRgbBlocksAvx2, "1.7 ... 1.8x at 1.1x ... 2x"},
#endif
};

const EnlargeBytesForm kQuad[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, EnlargeBytesWalk<4>, ""},
};

template <size_t N>
const EnlargeBytesForm *Rows(const EnlargeBytesForm (&table)[N], size_t *count) {
    *count = N;
    return table;
}

}  // namespace

const EnlargeBytesForm *EnlargeGrayForms(size_t *count) { return Rows(kGray, count); }
const EnlargeBytesForm *EnlargeRgbForms(size_t *count) { return Rows(kRgb, count); }
const EnlargeBytesForm *EnlargeQuadForms(size_t *count) { return Rows(kQuad, count); }

const EnlargeBytesForm &ChooseEnlargeGray(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kGray, plan, level);
}
const EnlargeBytesForm &ChooseEnlargeRgb(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kRgb, plan, level);
}
const EnlargeBytesForm &ChooseEnlargeQuad(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kQuad, plan, level);
}

}  // namespace kep
