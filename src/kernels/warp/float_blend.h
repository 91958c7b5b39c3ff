// The warp's blend of float pixels: the table of forms and the routines the
// rows name.
//
//   FloatBlendForms / ChooseFloatBlend: the table and a call's choice
//   BlendFloatSpanPlain: one pixel at a time (warp/span_resample.cpp)
//   BlendFloatSpanSse2: two pixels at a time
//
// Every routine writes a span as ResampleSpanKept writes it for float
// pixels, to the same bits, and asks the store for the same lines in the
// same order (the kept line pair moves pixel by pixel, before each pixel's
// samples are read), so a refused line ends it at the same pixel.
#ifndef KEPXFM_KERNELS_WARP_FLOAT_BLEND_H
#define KEPXFM_KERNELS_WARP_FLOAT_BLEND_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "warp/source_lines.h"
#include "warp/span_resample.h"

namespace kep {

// destination addresses pixel xs; pixels xs down to xe from entries.
using FloatBlendRoutine = int32_t (*)(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                                      const SpanSource &source, SourceLines &lines);

// Any span fits every row: the plan is the source.
using FloatBlendForm = KernelForm<SpanSource, FloatBlendRoutine>;

const FloatBlendForm *FloatBlendForms(size_t *count);
const FloatBlendForm &ChooseFloatBlend(const SpanSource &source, CpuLevel level);

int32_t BlendFloatSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                            const SpanSource &source, SourceLines &lines);
int32_t BlendFloatSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                           const SpanSource &source, SourceLines &lines);

}  // namespace kep

#endif
