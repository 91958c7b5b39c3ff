// Placeholder: whole-factor line routines land here.
#include "kepxfm.h"

extern "C" {
KEPXFM_API void KEP_CALL KepScaleFactorBilevel(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFactorGray(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFactorChunks(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFactorGray12(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFactorGray16(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleFactorFloat(float *, const float *, int32_t, int32_t) {}
}
