// Placeholder: nearest-neighbour line routines land here.
#include "kepxfm.h"

extern "C" {
KEPXFM_API void KEP_CALL KepScaleGray(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilevel(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleChunks(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleGray12(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleGray16(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFloat(float *, const float *, int32_t, int32_t) {}
}
