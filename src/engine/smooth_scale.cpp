// Placeholder: the smooth-resize drivers land here.
#include "engine/smooth_drivers.h"
#include "kepxfm.h"

namespace kep {
// Returns the same code for every input and never calls progress, so the destination, scratch line
// and both tables keep their contents.
int32_t BilinearScaleImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t *,
                           uint8_t *, uint8_t *, ProgressCallback, int32_t) {
    return ERR_UNSUPPORTED;
}
// Neither sizes nor pointers are examined: a width of 0 or a null table gives the same result as
// valid arguments.
int32_t AreaAverageScaleImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              uint8_t *, uint8_t *, uint8_t *, ProgressCallback, int32_t) {
    return ERR_UNSUPPORTED;
}
void ResampleSourceLine(int32_t, const uint8_t *, int32_t, uint8_t *, int32_t, uint8_t *, int32_t) {}
}  // namespace kep
