// Placeholder: loading lands here.
#include "kepxfm.h"

extern "C" {
KEPXFM_API int32_t KEP_CALL KepLoadImage(const char *, const char *, const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
KEPXFM_API int32_t KEP_CALL KepLoadMemoryImage(void *, const char *, const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
}
