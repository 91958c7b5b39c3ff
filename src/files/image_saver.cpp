// Placeholder: saving lands here.
#include "kepxfm.h"

extern "C" {
KEPXFM_API int32_t KEP_CALL KepSaveImage(const char *, int32_t, const char *, const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
KEPXFM_API int32_t KEP_CALL KepSaveMemoryImage(void *, int32_t, const char *, const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
}
