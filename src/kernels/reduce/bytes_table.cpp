// The tables of the 8-bit smooth reductions' forms, one per channel count.
// A row replaces the rows above it where the processor level allows it and
// the plan fits it.  Beside each row, its speed over the row it replaces at
// its own level (lines of 4,096 pixels, scripts/bench.sh kernels/reduce-;
// for an SSSE3 row, with KEP_CPU_LEVEL=ssse3, where the AVX2 rows above it
// are not there).
//
//   ReduceGrayForms / ReduceRgbForms / ReduceQuadForms
//   ChooseReduceGray / ChooseReduceRgb / ChooseReduceQuad

#include "kernels/reduce/bytes.h"

namespace kep {
namespace {

bool Even(const LinePlan &plan, uint32_t fewest) {
    return plan.mostWhole - plan.fewestWhole <= 1 && plan.fewestWhole == fewest;
}
bool EvenOne(const LinePlan &plan) { return Even(plan, 1); }
bool EvenTwo(const LinePlan &plan) { return Even(plan, 2); }
bool EvenThree(const LinePlan &plan) { return Even(plan, 3); }
// The running sums with AVX2 quotients pay while a step holds at most two
// whole pixels: 1.7x the walk at 0.9x, 1.4x at 0.5x, 1.1x at 0.37x, 0.9x at
// 0.3x, 0.6x at 0.02x (as first measured, beside SSE code slowed by the
// AVX2 blocks; see bytes_avx2.cpp).
bool FewWholePixels(const LinePlan &plan) { return plan.prefix != nullptr && plan.mostWhole <= 2; }
bool GrayBlocks(const LinePlan &plan) { return plan.grayBlocks.count > 0; }
bool RgbBlocks(const LinePlan &plan) { return plan.rgbBlocks.count > 0; }

// Measured and left out (the gains over the row each would replace):
//   even0 for 1 and 4 channels (0.80 ... 0.94x the walk), even1 for 4
//     (0.37 ... 0.54x), every even form for 3 channels (0.73 ... 1.18x);
//   the running sums with SSE2 quotients (0.42 ... 2.3x from run to run:
//     their speed follows where the lines lie in memory);
//   3-byte lines split into channels and reduced from running sums, at
//     SSE2, SSSE3 and AVX2 (0.3 ... 1.2x the walk).
const ReduceBytesForm kGray[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceBytesWalk<1>, ""},
    {"even1_plain", CpuLevel::kSse2, EvenOne, ReduceBytesEven<1, 1>, "1.1x at 0.37x and 0.5x"},
    {"even2_plain", CpuLevel::kSse2, EvenTwo, ReduceBytesEven<1, 2>, "1.1x at 0.3x"},
    {"even3_plain", CpuLevel::kSse2, EvenThree, ReduceBytesEven<1, 3>, "1.2x at 0.22x"},
#if defined(KEP_X86_DISPATCH)
    {"sums_avx2", CpuLevel::kAvx2, FewWholePixels, ReduceGraySumsAvx2,
     "2.6 ... 4x at 0.9x ... 0.5x, 1.8 ... 3.2x at 0.37x"},
    {"blocks_ssse3", CpuLevel::kSsse3, GrayBlocks, ReduceGrayBlocksSsse3, "3.7 ... 9x at 0.9x ... 0.37x"},
    {"blocks_avx2", CpuLevel::kAvx2, GrayBlocks, ReduceGrayBlocksAvx2, "1.4 ... 1.8x at 0.9x ... 0.37x"},
#endif
};

const ReduceBytesForm kRgb[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceBytesWalk<3>, ""},
#if defined(KEP_X86_DISPATCH)
    {"blocks_ssse3", CpuLevel::kSsse3, RgbBlocks, ReduceRgbBlocksSsse3, "4.6 ... 9x at 0.9x ... 0.37x"},
    {"blocks_avx2", CpuLevel::kAvx2, RgbBlocks, ReduceRgbBlocksAvx2, "1.5 ... 1.6x at 0.9x ... 0.37x"},
#endif
};

const ReduceBytesForm kQuad[] = {
    {"walk_plain", CpuLevel::kSse2, nullptr, ReduceBytesWalk<4>, ""},
    {"even2_plain", CpuLevel::kSse2, EvenTwo, ReduceBytesEven<4, 2>, "1.4x at 0.3x"},
    {"even3_plain", CpuLevel::kSse2, EvenThree, ReduceBytesEven<4, 3>, "1.5x at 0.22x"},
};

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
const ReduceBytesForm &ChooseReduceRgb(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kRgb, plan, level);
}
const ReduceBytesForm &ChooseReduceQuad(const LinePlan &plan, CpuLevel level) {
    return ChooseForm(kQuad, plan, level);
}

}  // namespace kep
