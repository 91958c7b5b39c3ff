// Placeholder: distortion lands here.
#include "kepxfm.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepDistort(int32_t, const int32_t *, const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
