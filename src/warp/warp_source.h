// What rotation and distortion read from their source into the job.
#ifndef KEPXFM_WARP_WARP_SOURCE_H
#define KEPXFM_WARP_WARP_SOURCE_H

#include <cstdint>

#include "warp/quad_warp.h"

namespace kep {

// Pixel type, resolution, size, pixel rectangle and valid rectangle of
// `image`, and the frame size already read (attribute 17).
void FillWarpSource(int32_t image, const uint16_t frame[2], WarpJob &job);

}  // namespace kep

#endif
