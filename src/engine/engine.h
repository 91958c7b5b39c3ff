// The orientation and scaling engine behind KepOrient and KepScale.
#ifndef KEPXFM_ENGINE_ENGINE_H
#define KEPXFM_ENGINE_ENGINE_H

#include <cstdint>

#include "kepbase.h"

namespace kep {

// The request that KepOrient and KepScale hand to the engine.
struct TransformJob {
    int32_t operation;  // orientation code, or 20 for resizing
    int32_t width;      // source size (attribute 20)
    int32_t height;
    int32_t pixelType;    // attribute 1
    int32_t xResolution;  // attribute 9, copied to the destination
    int32_t yResolution;
    int32_t newWidth;  // operation 20 only
    int32_t newHeight;
    int32_t method;  // operation 20 only: 0 nearest, else smooth
};

enum : int32_t { kOperationResize = 20, kOperationCopy = 21 };

// Runs the job on the source rectangle left ... right x top ... bottom
// (inclusive) and returns the new image's handle, or:
//   -985 a code that names no operation, or an empty rectangle or size;
//   -984 a pixel type outside 0 ... 7, which has no line layout to move;
//   -999 no buffer or no destination image;  -998 no access or no line;
//   -1000 a step call answered 1; or a smooth driver's own negative code.
// Refusals and set-up failures come before the start call and make no
// report; from the start call on, the end call always follows.
int32_t OrientScaleEngine(int32_t source, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          const TransformJob *job, const ProgressInfo *progress);

}  // namespace kep

#endif
