// The warp's blends of gray8, rgb and bilevel spans: their tables of forms,
// the routines the rows name, and the blend a call chooses for its layout.
//
//   SpanBlendRoutine / SpanBlendForm: a row of any layout's table
//   Gray8BlendForms / RgbBlendForms / BilevelBlendForms: the tables
//   ChooseSpanBlend: a call's blend for its pixel type, named under
//     KEP_DEBUG_KERNELS=1 (float's table: float_blend.h)
//   BlendGray8SpanPlain / BlendRgbSpanPlain / BlendBilevelSpanPlain: one
//     pixel at a time (ResampleSpanKept)
//   BlendGray8SpanSse2 / BlendRgbSpanSse2 / BlendBilevelSpanSse2: eight
//     pixels at a time (groups_sse2.h)
//
// Every routine writes a span as ResampleSpanKept writes it for its pixel
// type, to the same bits, and asks the store for the same lines in the same
// order, so a refused line ends it at the same pixel with the same pixels
// written.  The pixel type's other pixels of a bilevel line stay as they
// were.
#ifndef KEPXFM_KERNELS_WARP_GROUP_BLEND_H
#define KEPXFM_KERNELS_WARP_GROUP_BLEND_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "warp/source_lines.h"
#include "warp/span_resample.h"

namespace kep {

// destination addresses pixel xs (bilevel: the line); pixels xs down to xe
// from entries; 1, or 0 when the store refuses a line.  The float blend's
// routines have the same type (FloatBlendRoutine).
using SpanBlendRoutine = int32_t (*)(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                                     const SpanSource &source, SourceLines &lines);

// The plan is the source: a row may need a source rectangle of some width.
using SpanBlendForm = KernelForm<SpanSource, SpanBlendRoutine>;

const SpanBlendForm *Gray8BlendForms(size_t *count);
const SpanBlendForm *RgbBlendForms(size_t *count);
const SpanBlendForm *BilevelBlendForms(size_t *count);

// The blend of a call's spans of pixelType from `source` at `level`, named
// on standard error under KEP_DEBUG_KERNELS=1 with the source and
// destination widths; null for the pixel types that have no table
// (ResampleSpan blends them).
SpanBlendRoutine ChooseSpanBlend(int32_t pixelType, const SpanSource &source, CpuLevel level,
                                 long sourceWidth, long destinationWidth);

int32_t BlendGray8SpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                            const SpanSource &source, SourceLines &lines);
int32_t BlendRgbSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          const SpanSource &source, SourceLines &lines);
int32_t BlendBilevelSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                              const SpanSource &source, SourceLines &lines);
int32_t BlendGray8SpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                           const SpanSource &source, SourceLines &lines);
int32_t BlendRgbSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                         const SpanSource &source, SourceLines &lines);
int32_t BlendBilevelSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                             const SpanSource &source, SourceLines &lines);

}  // namespace kep

#endif
