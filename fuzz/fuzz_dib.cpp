// KepCreateImageFromDib on arbitrary blocks.
#include <cstring>

#include "fuzz_input.h"
#include "kepkrn.h"
#include "kepxfm.h"

// Copies the input into a global block of the same size for KepCreateImageFromDib to read, with
// image memory limited to 64 MB. A handle still locked after the call traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImgSetMemoryLimit(64u << 20);
    KrnGlobalHandle handle = KrnGlobalAlloc(0, size);
    if (!handle) return 0;
    void *block = KrnGlobalLock(handle);
    if (size) std::memcpy(block, data, size);
    KrnGlobalUnlock(handle);
    int32_t image = KepCreateImageFromDib(handle);
    if (image >= 0) ImgDestroy(image);
    if (KrnGlobalLockCount(handle) != 0) __builtin_trap();  // left locked
    KrnGlobalFree(handle);
    return 0;
}
