// Every format module's reader through the file-format library itself, below
// the loader: the attribute queries with buffers exactly as large as the
// answers, then every line into a buffer exactly one line long.  The first
// byte picks the module and whether the record is a full one (every
// attribute block, every page); the rest is the file.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kepffl.h"

namespace {

// Bytes in one line call, as the header states them per class.
size_t LineBytes(const FflRecord &r) {
    const size_t w = static_cast<size_t>(r.width);
    switch (r.colorClass) {
    case 0: return (w + 7) / 8;
    case 1: return r.bitsPerSample == 32 ? 4 * w : r.bitsPerSample > 8 ? 2 * w : w;
    case 3: return r.bitsPerSample == 16 ? 6 * w : 3 * w;
    case 5: return 4 * w;
    case FFL_CLASS_GRAY_ALPHA: return r.bitsPerSample == 16 ? 4 * w : 2 * w;
    case FFL_CLASS_RGBA: return r.bitsPerSample == 16 ? 8 * w : 4 * w;
    default: return w;
    }
}

// A heap block of exactly n bytes, so that AddressSanitizer sees any byte
// written beyond it.
struct Exact {
    explicit Exact(size_t n) : p(static_cast<uint8_t *>(std::malloc(n ? n : 1))) {}
    ~Exact() { std::free(p); }
    uint8_t *p;
};

// A full record's blocks, each into a buffer exactly its announced size.
void ReadBlocks(FflRecord &record) {
    int32_t texts = 0;
    FflInfo(&record, FFL_INFO_TEXT_COUNT, 0, 0, &texts);
    for (int32_t code : {FFL_INFO_ICC, FFL_INFO_EXIF, FFL_INFO_XMP, FFL_INFO_DROPPED, FFL_INFO_TEXT_ENTRY}) {
        for (int32_t index = 0; index < (code == FFL_INFO_TEXT_ENTRY ? texts : 1); ++index) {
            int32_t size = 0;
            if (FflInfo(&record, code | FFL_INFO_LENGTH, index, 0, &size) != FFL_OK) continue;
            if (size < 0) __builtin_trap();
            Exact block(static_cast<size_t>(size));
            FflInfo(&record, code, index, size, block.p);
        }
    }
    FflResolution resolution{};
    FflFrame frame{};
    int32_t word = 0;
    FflInfo(&record, FFL_INFO_RESOLUTION_STORED, 0, 0, &resolution);
    FflInfo(&record, FFL_INFO_FRAME, 0, 0, &frame);
    for (int32_t code : {FFL_INFO_ORIENTATION, FFL_INFO_ALPHA_ASSOCIATED, FFL_INFO_LOOP_COUNT})
        FflInfo(&record, code, 0, 0, &word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *kFormats[] = {"FLTBMP32.DLL", "FLTPNG32.DLL", "FLTTIF32.DLL",
                                     "FLTGIF32.DLL", "FLTJPG32.DLL", "FLTPNM32.DLL"};
    if (size < 1) return 0;
    Exact bytes(size - 1);
    if (size > 1) std::memcpy(bytes.p, data + 1, size - 1);
    FflMemoryImage memory{};
    memory.data = bytes.p;
    memory.size = size - 1;
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = kFormats[data[0] % 6];
    const bool full = (data[0] / 6) % 2 == 1;
    if (FflOpen(&record, &descriptor, FFL_READ_MEMORY | (full ? FFL_MODE_FULL : 0)) != FFL_OK) return 0;
    // Sizes beyond 16 bits are refused, never passed on.
    if (record.width < 0 || record.width > 65535 || record.height < 0 || record.height > 65535)
        __builtin_trap();

    uint8_t palette[768];
    int32_t resolution = 0;
    FflInfo(&record, FFL_INFO_PALETTE, 0, 0, palette);
    FflInfo(&record, FFL_INFO_RESOLUTION, 1, 0, &resolution);
    FflInfo(&record, FFL_INFO_RESOLUTION, 2, 0, &resolution);
    for (int32_t code : {FFL_INFO_TEXT4, FFL_INFO_TEXT6, FFL_INFO_TEXT8, FFL_INFO_TEXT9}) {
        int32_t length = 0;
        if (FflInfo(&record, code | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) continue;
        Exact text((static_cast<uint32_t>(length) & 0xFFFF) + 1);
        FflInfo(&record, code, 0, 0, text.p);
    }

    // Every line of every plane (of the first few pages), but not more than
    // a few tens of megabytes in all, which a file of this size could not
    // honestly describe anyway.
    int32_t pages = 1;
    if (full) FflInfo(&record, FFL_INFO_PAGE_COUNT, 0, 0, &pages);
    size_t budget = 64u << 20;
    for (int32_t page = 0; page < pages && page < 4; ++page) {
        if (page > 0 && FflInfo(&record, FFL_INFO_PAGE, page, 0, nullptr) != FFL_OK) break;
        if (record.width < 1 || record.width > 65535 || record.height < 1 || record.height > 65535)
            __builtin_trap();
        if (full) ReadBlocks(record);
        const size_t lineBytes = LineBytes(record);
        const int32_t planes = record.colorClass == 4 || record.colorClass == 6 ? 3 : 1;
        Exact line(lineBytes);
        for (int64_t k = 0; k < int64_t{record.height} * planes && budget >= lineBytes; ++k) {
            budget -= lineBytes;
            if (FflReadLine(&record, line.p, 1) != FFL_OK) break;
        }
    }
    FflClose(&record);
    return 0;
}
