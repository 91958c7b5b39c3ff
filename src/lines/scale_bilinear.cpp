// Placeholder: bilinear blends and line resamplers land here.
#include "kepxfm.h"

extern "C" {
KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *, const uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *, const uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *, const uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *, const float *, const float *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearGray(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearChunks(uint8_t *, const uint8_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearLineGray12(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearLineGray16(uint16_t *, const uint16_t *, int32_t, int32_t) {}
KEPXFM_API void KEP_CALL KepScaleBilinearLineFloat(float *, const float *, int32_t, int32_t) {}
}
