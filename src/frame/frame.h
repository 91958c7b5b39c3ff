// The library frame: destination creation shared by every geometry operation.
#ifndef KEPXFM_FRAME_FRAME_H
#define KEPXFM_FRAME_FRAME_H

#include <cstdint>

namespace kep {

// A new image of width x height with the pixel type in the low byte of
// typeAndFlags (OR'ed with the store's creation flags), an empty file name,
// the given resolution values copied unchanged and, for palette images, the
// 768-byte palette.  Returns the handle, or -999 when the store refuses.
int32_t CreateDerivedImage(int32_t width, int32_t height, int32_t typeAndFlags, int32_t xResolution,
                           int32_t yResolution, const uint8_t *palette);

// The store's creation flags for images derived from `source`.
int32_t DerivedImageFlags(int32_t source);

}  // namespace kep

#endif
