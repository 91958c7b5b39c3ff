// Placeholder: rotation lands here.
#include "kepxfm.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepRotate(int32_t, int32_t, int32_t, int32_t *,
                                                 const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
