// What the two smooth drivers share besides ResampleSourceLine: the size
// check, the length of one resampled line and the plan of the horizontal
// step.
#ifndef KEPXFM_ENGINE_SMOOTH_LINES_H
#define KEPXFM_ENGINE_SMOOTH_LINES_H

#include <cstddef>
#include <cstdint>

#include "interfaces/resources.h"
#include "kepxfm.h"
#include "lines/line_plan.h"

namespace kep {

// Sizes are 16-bit and never 0; the engine passes nothing else, and a
// direct caller that does gets ERR_BAD_PARAMETER before any work.
inline bool SmoothSizesValid(int32_t W, int32_t H, int32_t Wd, int32_t Hd) {
    auto valid = [](int32_t size) { return size >= 1 && size <= 0xFFFF; };
    return valid(W) && valid(H) && valid(Wd) && valid(Hd);
}

// Bytes of one source line resampled to Wd pixels, as the tables hold it:
// bilevel lines unpacked to a byte a pixel, type 7 as four bytes; at most
// the tables' 4 x Wd.
inline size_t ResampledLineBytes(int32_t pixelType, int32_t Wd) {
    static const size_t kBytes[8] = {1, 1, 1, 3, 2, 4, 2, 4};
    const size_t bytes = pixelType >= 0 && pixelType < 8 ? kBytes[pixelType] : 0;
    return bytes * static_cast<size_t>(Wd);
}

// The plan layout of a store pixel type as ResampleSourceLine takes it:
// palette indices as 8-bit samples, gray12 as 16-bit ones, type 7 as four
// 8-bit channels.
inline LineLayout LineLayoutOf(int32_t pixelType) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: return LineLayout::kBilevel;
    case KEP_TYPE_RGB: return LineLayout::kRgb;
    case KEP_TYPE_QUAD: return LineLayout::kQuad;
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: return LineLayout::kGray16;
    case KEP_TYPE_FLOAT: return LineLayout::kFloat;
    default: return LineLayout::kGray8;
    }
}

// The plan that brings every source line of a pixel type from W to Wd
// pixels, made once per image, with the tables of that type's layout only,
// from the process heap.  Without the memory the plan stays empty and the
// lines take the one-shot routines, which give the same bytes, so a short
// heap costs time, never a result.
class PlannedColumns {
public:
    PlannedColumns(int32_t W, int32_t Wd, int32_t pixelType) {
        const LineLayout layout = LineLayoutOf(pixelType);
        const size_t bytes = LinePlanBytes(Wd, W, layout);
        if (bytes != 0 && memory_.allocate(bytes)) PrepareLinePlan(&plan_, memory_.get(), Wd, W, layout);
    }
    const LinePlan *plan() const { return &plan_; }

private:
    HeapBuffer memory_;
    LinePlan plan_;
};

}  // namespace kep

#endif
