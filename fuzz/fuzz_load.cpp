// Every format module's reader, through KepLoadMemoryImage.  The first byte
// picks the module; the rest is the file.
#include <cstdlib>

#include "fuzz_input.h"
#include "kepffl.h"
#include "kepxfm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *kFormats[] = {"FLTBMP32.DLL", "FLTPNG32.DLL", "FLTTIF32.DLL",
                                     "FLTGIF32.DLL", "FLTJPG32.DLL", "FLTPNM32.DLL"};
    if (size < 1) return 0;
    ImgSetMemoryLimit(64u << 20);
    FflMemoryImage memory{};
    // A copy of exactly the file's bytes, so that a read past them is caught.
    auto *bytes = static_cast<uint8_t *>(std::malloc(size - 1 ? size - 1 : 1));
    if (size > 1) std::memcpy(bytes, data + 1, size - 1);
    memory.data = bytes;
    memory.size = size - 1;
    int32_t image = KepLoadMemoryImage(&memory, kFormats[data[0] % 6], nullptr);
    if (image >= 0) {
        // Whatever loads must also save.
        FflMemoryImage out{};
        KepSaveMemoryImage(&out, image, "FLTPNG32.DLL", nullptr);
        FflFreeMemory(&out);
        ImgDestroy(image);
    }
    std::free(bytes);
    return 0;
}
