// Placeholder: file conversion lands here.
#include "kepxfm.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepFileConvert(const void *, const char *, int32_t,
                                                      const void *, const char *, int32_t,
                                                      const ProgressInfo *) {
    return ERR_UNSUPPORTED;
}
