// The orientation and scaling engine behind KepOrient and KepScale.
#ifndef KEPXFM_ENGINE_ENGINE_H
#define KEPXFM_ENGINE_ENGINE_H

#include <cstdint>

#include "kepbase.h"

namespace kep {

// The request that KepOrient and KepScale hand to the engine.
struct TransformJob {
    int32_t operation;   // orientation code, or 20 for resizing
    int32_t width;       // source size (attribute 20)
    int32_t height;
    int32_t pixelType;   // attribute 1
    int32_t xResolution; // attribute 9, copied to the destination
    int32_t yResolution;
    int32_t newWidth;    // operation 20 only
    int32_t newHeight;
    int32_t method;      // operation 20 only: 0 nearest, else smooth
};

enum : int32_t { kOperationResize = 20, kOperationCopy = 21 };

// Runs the job on the source rectangle left ... right x top ... bottom and
// returns the destination handle or a negative code.
int32_t OrientScaleEngine(int32_t source, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, const TransformJob *job, const ProgressInfo *progress);

}  // namespace kep

#endif
