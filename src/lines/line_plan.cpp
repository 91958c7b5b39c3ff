// The planner of line resampling: what a plan holds and which forms it
// takes.  The forms themselves are rows of the tables in kernels/enlarge/
// and kernels/reduce/, a file per layout and processor level.
//
//   PrepareLinePlan: the enlarger's positions or the reducer's steps, the
//     tables of the plan's layout and the choice of its forms
//   PrepareBlocks: the positions as 16-pixel shuffles
//   ColumnsOf / PrepareColumns: a reduction's columns, for its layout
//   ResampleLinePlannedBytes / Words / Float: the forms the plan chose
//
// The arithmetic is that of bilinear_enlarge.cpp and bilinear_reduce.cpp,
// step for step; only the walk's divisions and decisions, which depend on
// the counts alone, are taken out of the line loop.

#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"
#include "kernels/enlarge/bytes.h"
#include "kernels/enlarge/float.h"
#include "kernels/enlarge/words.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "kernels/reduce/float.h"
#include "kernels/reduce/words.h"

#include <algorithm>

namespace kep {
namespace {

// The enlarger's walk: pos = floor(i·(S - 1)·256 / (D - 1)) in 64 bits,
// below (S - 1)·256 < 2^24.
void PreparePositions(uint32_t *positions, int32_t D, int32_t S) {
    const uint64_t step = static_cast<uint64_t>(S - 1) * 256u, span = static_cast<uint64_t>(D - 1);
    uint64_t acc = 0;
    for (int32_t i = 0; i < D - 1; ++i, acc += step) positions[i] = static_cast<uint32_t>(acc / span);
}

// Full blocks of destination pixels 0 ... D - 2 whose 16 positions lie
// within 16 source pixels of the first and whose window, 17 pixels from
// there for the right-hand neighbours, lies inside the line.  Enlarging,
// 16 positions always span less than 16 pixels, so blocks stop only near
// the line's end.
uint32_t PrepareBlocks(EnlargeBlock *blocks, const uint32_t *positions, int32_t D, int32_t S) {
    uint32_t count = 0;
    for (uint32_t i = 0; i + kEnlargeBlockPixels <= static_cast<uint32_t>(D - 1); i += kEnlargeBlockPixels) {
        const uint32_t base = positions[i] >> 8;
        if ((positions[i + kEnlargeBlockPixels - 1] >> 8) - base >= kEnlargeBlockPixels) break;
        if (base + kEnlargeBlockPixels + 1 > static_cast<uint32_t>(S)) break;
        EnlargeBlock &block = blocks[count++];
        for (uint32_t t = 0; t < kEnlargeBlockPixels; ++t) {
            block.order[t] = static_cast<uint8_t>((positions[i + t] >> 8) - base);
            block.weights[t] = static_cast<int16_t>(2 * (positions[i + t] & 0xFFu));
        }
        block.base = base;
    }
    return count;
}

size_t BlockCapacity(int32_t D) { return static_cast<size_t>(D - 1) / kEnlargeBlockPixels; }

// The reducer's walk without the samples.  False when it does not close
// exactly D pixels at the last source pixel, which it always does for S > D;
// the caller then keeps to the one-shot routine.
bool PrepareSteps(ReduceStep *steps, int32_t D, int32_t S) {
    int32_t acc = D, k = 0;
    uint32_t whole = 0, wsum = 0;
    for (int32_t j = 0; j < S; ++j, acc += D) {
        if (acc < S) {
            ++whole;
            wsum += 255;
            continue;
        }
        acc -= S;
        const uint32_t w = static_cast<uint32_t>(D - acc) * 255u / static_cast<uint32_t>(D);
        if (k >= D) return false;
        steps[k++] = ReduceStep{whole, w, wsum + w, 1.0 / static_cast<double>(wsum + w)};
        whole = 0;
        wsum = 255u - w;
    }
    return k == D && whole == 0;
}

}  // namespace

namespace {

// Where the columns of a reduction's plan lie in its memory: after the
// steps, each 16-byte aligned from the start; the running sums get 8
// entries beyond S + 1 so that whole 16-byte stores stay inside.
struct ColumnLayout {
    size_t splitAt, splitWeight, total, inverse, partScale, averageScale, prefix, wordPrefix, grayBlocks,
        rgbBlocks, bitBlocks, wordBlocks, floatRounds, end;
};
// What a layout's forms use beyond the steps and the split columns.
struct LayoutNeeds {
    bool prefix, wordPrefix, grayBlocks, rgbBlocks, bitBlocks, wordBlocks, floatColumns;
};
LayoutNeeds NeedsOf(LineLayout layout) {
    switch (layout) {
    // Bilevel lines are reduced from their bits or unpacked and reduced
    // as 8-bit lines.
    case LineLayout::kBilevel: return {true, false, true, false, true, false, false};
    case LineLayout::kGray8: return {true, false, true, false, false, false, false};
    case LineLayout::kRgb: return {false, false, false, true, false, false, false};
    case LineLayout::kQuad: return {false, false, false, false, false, false, false};
    case LineLayout::kGray16: return {false, true, false, false, false, true, false};
    case LineLayout::kFloat: return {false, false, false, false, false, false, true};
    case LineLayout::kEvery: break;
    }
    return {true, true, true, true, true, true, true};
}

ColumnLayout ColumnsOf(int32_t D, int32_t S, LineLayout of) {
    auto up = [](size_t at) { return (at + 15) & ~size_t{15}; };
    const LayoutNeeds needs = NeedsOf(of);
    const size_t d = static_cast<size_t>(D), s1 = static_cast<size_t>(S) + 1 + 8;
    ColumnLayout layout;
    layout.splitAt = up(d * sizeof(ReduceStep));
    layout.splitWeight = up(layout.splitAt + d * sizeof(uint32_t));
    layout.total = up(layout.splitWeight + d * sizeof(int32_t));
    layout.inverse = up(layout.total + d * sizeof(float));
    layout.partScale = up(layout.inverse + d * sizeof(float));
    layout.averageScale = up(layout.partScale + (needs.floatColumns ? d * sizeof(double) : 0));
    layout.prefix = up(layout.averageScale + (needs.floatColumns ? d * sizeof(double) : 0));
    layout.wordPrefix = up(layout.prefix + (needs.prefix ? s1 * sizeof(uint16_t) : 0));
    layout.grayBlocks = up(layout.wordPrefix + (needs.wordPrefix ? s1 * sizeof(uint32_t) : 0));
    layout.rgbBlocks = up(layout.grayBlocks + (needs.grayBlocks ? ByteBlocksBytes(D, 1) : 0));
    layout.bitBlocks = up(layout.rgbBlocks + (needs.rgbBlocks ? ByteBlocksBytes(D, 3) : 0));
    layout.wordBlocks = up(layout.bitBlocks + (needs.bitBlocks ? BitBlocksBytes(D) : 0));
    layout.floatRounds = up(layout.wordBlocks + (needs.wordBlocks ? WordBlocksBytes(D) : 0));
    layout.end = layout.floatRounds + (needs.floatColumns ? FloatRoundsBytes(D) : 0);
    return layout;
}

// Running sums modulo 2^16 give every destination pixel's sum exactly while
// that sum stays below 2^16: at most 255 x (255 + 2) for 8-bit samples.
constexpr uint32_t kMostWholeForPrefix = 255;

void PrepareColumns(LinePlan *plan, uint8_t *memory) {
    const ColumnLayout layout = ColumnsOf(plan->D, plan->S, plan->layout);
    const LayoutNeeds needs = NeedsOf(plan->layout);
    auto *splitAt = reinterpret_cast<uint32_t *>(memory + layout.splitAt);
    auto *splitWeight = reinterpret_cast<int32_t *>(memory + layout.splitWeight);
    auto *total = reinterpret_cast<float *>(memory + layout.total);
    auto *inverse = reinterpret_cast<float *>(memory + layout.inverse);
    auto *partScale = needs.floatColumns ? reinterpret_cast<double *>(memory + layout.partScale) : nullptr;
    auto *averageScale = needs.floatColumns ? reinterpret_cast<double *>(memory + layout.averageScale)
                                            : nullptr;
    uint32_t at = 0;
    for (int32_t k = 0; k < plan->D; ++k) {
        const ReduceStep &step = plan->steps[k];
        at += step.whole;
        splitAt[k] = at++;
        splitWeight[k] = static_cast<int32_t>(step.weight);
        total[k] = static_cast<float>(step.total);
        inverse[k] = 1.0f / static_cast<float>(step.total);
        if (!needs.floatColumns) continue;
        partScale[k] = static_cast<double>(step.weight) / 255.0;
        averageScale[k] = 255.0 / static_cast<double>(step.total);
    }
    plan->splitAt = splitAt;
    plan->splitWeight = splitWeight;
    plan->total = total;
    plan->inverse = inverse;
    plan->partScale = partScale;
    plan->averageScale = averageScale;
    if (needs.prefix) plan->prefix = reinterpret_cast<uint16_t *>(memory + layout.prefix);
    if (needs.wordPrefix) plan->wordPrefix = reinterpret_cast<uint32_t *>(memory + layout.wordPrefix);
    if (needs.grayBlocks) PrepareByteBlocks(&plan->grayBlocks, *plan, 1, memory + layout.grayBlocks);
    if (needs.rgbBlocks) PrepareByteBlocks(&plan->rgbBlocks, *plan, 3, memory + layout.rgbBlocks);
    if (needs.bitBlocks) PrepareBitBlocks(&plan->bitBlocks, *plan, memory + layout.bitBlocks);
    if (needs.wordBlocks) PrepareWordBlocks(&plan->wordBlocks, *plan, memory + layout.wordBlocks);
    if (needs.floatColumns)
        PrepareFloatRounds(plan, reinterpret_cast<int32_t *>(memory + layout.floatRounds));
}

// The enlargement blocks of 8-bit lines (bilevel lines are enlarged
// unpacked) and of 3-byte ones; other layouts gather by the positions.
bool HasGrayEnlargeBlocks(LineLayout layout) {
    return layout == LineLayout::kEvery || layout == LineLayout::kGray8 || layout == LineLayout::kBilevel;
}
bool HasRgbEnlargeBlocks(LineLayout layout) {
    return layout == LineLayout::kEvery || layout == LineLayout::kRgb;
}

}  // namespace

const char *LineLayoutName(LineLayout layout) {
    switch (layout) {
    case LineLayout::kBilevel: return "bilevel";
    case LineLayout::kGray8: return "gray8";
    case LineLayout::kRgb: return "rgb";
    case LineLayout::kQuad: return "quad";
    case LineLayout::kGray16: return "gray16";
    case LineLayout::kFloat: return "float";
    case LineLayout::kEvery: break;
    }
    return "every";
}

// Enlargements: positions, then the blocks of the layout, both 4-byte
// aligned, as the memory is.  Reductions: the steps and the columns of the
// layout (ColumnsOf).
namespace {

// The enlargement forms of the plan's layout (bilevel lines are enlarged
// unpacked, as 8-bit lines), chosen once for the plan's whole life.
// Whether a plan of `layout` serves lines of `serves` (a kEvery plan serves
// all), and the taking of a table's choice into the plan: named under
// KEP_DEBUG_KERNELS=1 for plans of one layout.
bool Serves(LineLayout layout, LineLayout serves) { return layout == LineLayout::kEvery || layout == serves; }

template <typename Routine, typename Form>
void Take(Routine *field, const Form &form, const char *operation, const LinePlan &plan, CpuLevel level) {
    *field = form.run;
    if (plan.layout != LineLayout::kEvery)
        ReportForm(operation, LineLayoutName(plan.layout), plan.S, plan.D, form.name, level);
}

void ChooseEnlargeForms(LinePlan *plan) {
    const CpuLevel level = CpuLevelInUse();
    const LineLayout layout = plan->layout;
    if (Serves(layout, LineLayout::kGray8) || layout == LineLayout::kBilevel)
        Take(&plan->enlargeGray, ChooseEnlargeGray(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kRgb))
        Take(&plan->enlargeRgb, ChooseEnlargeRgb(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kQuad))
        Take(&plan->enlargeQuad, ChooseEnlargeQuad(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kGray16))
        Take(&plan->enlargeWords, ChooseEnlargeWords(*plan, level), "enlarge", *plan, level);
    if (Serves(layout, LineLayout::kFloat))
        Take(&plan->enlargeFloat, ChooseEnlargeFloat(*plan, level), "enlarge", *plan, level);
}

}  // namespace

size_t LinePlanBytes(int32_t D, int32_t S, LineLayout layout) {
    if (D < 1 || S < 1 || D > 0xFFFF || S > 0xFFFF) return 0;
    if (S < D)
        return S > 1 ? static_cast<size_t>(D - 1) * sizeof(uint32_t) +
                           (HasGrayEnlargeBlocks(layout) ? BlockCapacity(D) * sizeof(EnlargeBlock) : 0) +
                           (HasRgbEnlargeBlocks(layout) ? RgbBlockCapacity(D) * sizeof(RgbBlockPair) : 0)
                     : 0;
    if (S > D) return ColumnsOf(D, S, layout).end;
    return 0;
}

void PrepareLinePlan(LinePlan *plan, void *memory, int32_t D, int32_t S, LineLayout layout) {
    *plan = LinePlan{};
    if (!memory || LinePlanBytes(D, S, layout) == 0) return;
    plan->D = D;
    plan->S = S;
    plan->layout = layout;
    if (S < D) {
        auto *positions = static_cast<uint32_t *>(memory);
        PreparePositions(positions, D, S);
        plan->positions = positions;
        auto *blocks = reinterpret_cast<EnlargeBlock *>(positions + (D - 1));
        if (HasGrayEnlargeBlocks(layout)) {
            plan->blockCount = PrepareBlocks(blocks, positions, D, S);
            plan->blocks = blocks;
        }
        if (HasRgbEnlargeBlocks(layout)) {
            auto *rgbBlocks =
                reinterpret_cast<RgbBlockPair *>(blocks + (plan->blocks ? BlockCapacity(D) : 0));
            plan->rgbEnlargeCount = PrepareRgbBlocks(rgbBlocks, positions, D, S);
            plan->rgbEnlarge = rgbBlocks;
        }
        ChooseEnlargeForms(plan);
        return;
    }
    auto *steps = static_cast<ReduceStep *>(memory);
    if (!PrepareSteps(steps, D, S)) return;
    plan->steps = steps;
    plan->fewestWhole = plan->mostWhole = steps[0].whole;
    for (int32_t k = 1; k < D; ++k) {
        plan->fewestWhole = std::min(plan->fewestWhole, steps[k].whole);
        plan->mostWhole = std::max(plan->mostWhole, steps[k].whole);
    }
    if (plan->mostWhole <= kMostWholeForPrefix) PrepareColumns(plan, static_cast<uint8_t *>(memory));
    // The forms of the tables, chosen once for the plan's whole life.
    // Bilevel lines that are not reduced from their bits are unpacked and
    // reduced as 8-bit lines, so their 8-bit form is taken first.
    const CpuLevel level = CpuLevelInUse();
    if (Serves(layout, LineLayout::kGray8) || layout == LineLayout::kBilevel)
        Take(&plan->reduceGray, ChooseReduceGray(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kRgb))
        Take(&plan->reduceRgb, ChooseReduceRgb(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kQuad))
        Take(&plan->reduceQuad, ChooseReduceQuad(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kBilevel))
        Take(&plan->reduceBits, ChooseReduceBits(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kFloat))
        Take(&plan->reduceFloat, ChooseReduceFloat(*plan, level), "reduce", *plan, level);
    if (Serves(layout, LineLayout::kGray16))
        Take(&plan->reduceWords, ChooseReduceWords(*plan, level), "reduce", *plan, level);
}

void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels) {
    if (plan.positions) {
        const BytesLineRoutine enlarge = channels == 1   ? plan.enlargeGray
                                         : channels == 3 ? plan.enlargeRgb
                                         : channels == 4 ? plan.enlargeQuad
                                                         : nullptr;
        if (enlarge) enlarge(plan, destination, source);
    } else if (plan.steps) {
        const BytesLineRoutine reduce = channels == 1   ? plan.reduceGray
                                        : channels == 3 ? plan.reduceRgb
                                        : channels == 4 ? plan.reduceQuad
                                                        : nullptr;
        if (reduce) reduce(plan, destination, source);
    }
}

// 64-bit sums, as in the one-shot reducer: more than 257 source pixels on
// one destination pixel take sum·255 past 32 bits.
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    if (plan.positions && plan.enlargeWords) plan.enlargeWords(plan, destination, source);
    else if (plan.reduceWords) plan.reduceWords(plan, destination, source);
}

void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source) {
    if (plan.positions && plan.enlargeFloat) plan.enlargeFloat(plan, destination, source);
    else if (plan.reduceFloat) plan.reduceFloat(plan, destination, source);
}

}  // namespace kep
