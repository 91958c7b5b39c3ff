/*
 * A C caller of every DLL of the family through its headers, linked the way
 * a Windows application links: against an import library by name (the GNU
 * lib<DLL>.dll.a or the MSVC <DLL>.lib), never by ordinal.  On 32 bits the
 * headers' callee-pops convention makes every reference decorated
 * (_ImgCreate@16), which the import library must resolve to the DLL's
 * undecorated export.
 *
 * Built twice by tests/windows/CMakeLists.txt: with the GNU toolchain and its
 * C runtime, and with an MSVC-compatible compiler and linker and no C
 * runtime at all (KEP_NO_CRT: the entry point below, nothing but the DLLs and
 * the system's ExitProcess).  Exits 0 when every check holds, otherwise the
 * number of the first failing check.
 */
#include "kepcnv.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

static int Run(void) {
    /* KEPKRN32 */
    if (KrnStrCmp("gray", "grey") >= 0) return 1;
    unsigned char *block = (unsigned char *)KrnHeapAlloc(64);
    if (!block) return 2;
    KrnHeapFree(block);

    /* KEPCNV32: eight gray samples packed into one byte at threshold 128. */
    uint8_t samples[8] = {0, 255, 0, 255, 255, 0, 0, 255};
    uint8_t packed[1] = {0};
    CnvPackBits(packed, samples, 8, 128, 0);
    if (packed[0] != 0x59 && packed[0] != 0xa6) return 3;

    /* KEPIMG32: a 4 x 2 gray image, samples 0 ... 7. */
    int32_t image = ImgCreate(4, 2, KEP_TYPE_GRAY8, 0);
    if (image < 0) return 4;
    for (int32_t y = 0; y < 2; ++y) {
        uint8_t *line = ImgLine(image, y);
        if (!line) return 5;
        for (int32_t x = 0; x < 4; ++x) line[x] = (uint8_t)(4 * y + x);
    }

    /* KEPXFM32: mirrored, saved as PNG in memory (KEPFFL32 and its codec),
     * loaded back. */
    int32_t mirrored = KepOrient(image, KEP_ORIENT_MIRROR, 0);
    if (mirrored < 0) return 6;
    FflMemoryImage memory = {0, 0, 0, 0, 0, 0, 0};
    if (KepSaveMemoryImage(&memory, mirrored, "PNG", 0) != 0) return 7;
    if (!memory.data || memory.size < 8 || memory.data[1] != 'P') return 8;
    int32_t loaded = KepLoadMemoryImage(&memory, "PNG", 0);
    if (loaded < 0) return 9;
    for (int32_t y = 0; y < 2; ++y) {
        const uint8_t *line = ImgLine(loaded, y);
        if (!line) return 10;
        for (int32_t x = 0; x < 4; ++x)
            if (line[x] != 4 * y + 3 - x) return 11;
    }
    FflFreeMemory(&memory);
    ImgDestroy(loaded);
    ImgDestroy(mirrored);
    ImgDestroy(image);
    if (ImgImagesAlive() != 0) return 12;
    return 0;
}

#ifdef KEP_NO_CRT
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall Start(void) { ExitProcess((unsigned int)Run()); }
#else
int main(void) { return Run(); }
#endif
