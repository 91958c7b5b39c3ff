// Rotation's internal routines, shared with its tests.
//
//   TurnCorners:   where the source rectangle's corners and the pivot land
//   RotateByAngle: the turn of a validated request through the warp
#ifndef KEPXFM_WARP_ROTATE_H
#define KEPXFM_WARP_ROTATE_H

#include <cstdint>

#include "kepbase.h"
#include "warp/quad.h"
#include "warp/quad_warp.h"

namespace kep {

// The corners of rect (left, top, right, bottom) and the pivot of pivotCode
// (1 ... 9) turned by `tenths` about that pivot, each coordinate rounded
// half away from zero, then shifted so that the corners' smallest x and y
// are 0.  Where rect sits in its frame makes no difference.  *d receives the corners in Quad order, *pivot the pivot.
void TurnCorners(const int32_t rect[4], int32_t pivotCode, int32_t tenths, Quad *d, Point *pivot);

// Turns the source rectangle left, top, right, bottom of `image` by
// job->angle about the pivot of `pivotCode`, into a new image just large
// enough for the turned corners (cut off beyond 65,535 x 32,000), and fills
// job->destWidth and destHeight.  Writes the pivot's destination position
// once the corners are known.  Returns the new handle, or -989, -995 (no
// destination) and the warp's codes.
int32_t RotateByAngle(int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t pivotCode, WarpJob *job, int32_t *pivotPosition, const ProgressInfo *progress);

}  // namespace kep

#endif
