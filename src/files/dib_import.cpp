// Placeholder: bitmap import lands here.
#include "kepxfm.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepCreateImageFromDib(void *) { return ERR_UNSUPPORTED; }
