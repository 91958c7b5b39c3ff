// Placeholder until the format modules land: every open fails.
#include "kepffl.h"

extern "C" {
// Opening answers FFL_ERR_FORMAT and touches neither the record nor the source, so no record is
// ever open and the calls needing one answer FFL_ERR_STATE.
int32_t KEP_CALL FflOpen(FflRecord *, const void *, int32_t) { return FFL_ERR_FORMAT; }
int32_t KEP_CALL FflClose(FflRecord *) { return FFL_ERR_STATE; }
int32_t KEP_CALL FflReadLine(FflRecord *, void *, int32_t) { return FFL_ERR_STATE; }
int32_t KEP_CALL FflWriteLine(FflRecord *, const void *, int32_t) { return FFL_ERR_STATE; }
int32_t KEP_CALL FflInfo(FflRecord *, int32_t, int32_t, int32_t, void *) { return FFL_ERR_STATE; }
void KEP_CALL FflFreeMemory(FflMemoryImage *) {}
}
