// Geometry over whole documents: every page, and every plane of a deep
// page moved by the same operation.
//
// Where an operation mixes neighbouring pixels (smooth resizing, rotation
// by other than quarter turns, distortion), colour is weighted by alpha:
// the colour planes are multiplied by alpha before and divided by it after,
// so that the colour of transparent pixels never bleeds into their
// neighbours.  Outside a rotated or distorted picture the alpha plane, like
// every plane of a new image, holds 0: transparent, unless a background
// is given: then it is opaque there, and the colour planes hold the
// background's colour (weighted, so the blend at the edge is the source
// over the background).
//
//   TransformDocument / ChannelOf / WeightByAlpha
#ifndef KEPXFM_TOOL_PLANES_H
#define KEPXFM_TOOL_PLANES_H

#include <string>

#include "batch.h"
#include "picture.h"

namespace tool {

// Replaces every page of `document` with `transform` of it.  `mixes`: the
// operation blends pixels.  0 or a negative code.
int32_t TransformDocument(Document &document, const Transform &transform, bool mixes,
                          const ProgressInfo *progress, const std::string &name, std::string &note);

// The channel plane `plane` of `page` holds.
Channel ChannelOf(const Page &page, size_t plane);

// Multiplies (forward) or divides (back) the colour planes of a deep page
// with alpha by its alpha plane, in 16-bit arithmetic with rounding; a
// colour over alpha 0 becomes 0.
void WeightByAlpha(Page &page, bool forward);

}  // namespace tool

#endif
