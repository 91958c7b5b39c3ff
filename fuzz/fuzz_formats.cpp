// Every format module's reader through the file-format library itself, below
// the loader: the attribute queries with buffers exactly as large as the
// answers, then every line into a buffer exactly one line long.  The first
// byte picks the module; the rest is the file.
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
    case 3: return 3 * w;
    case 5: return 4 * w;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *kFormats[] = {"FLTBMP32.DLL", "FLTPNG32.DLL", "FLTTIF32.DLL",
                                     "FLTGIF32.DLL", "FLTJPG32.DLL", "FLTPNM32.DLL",
                                     "FLTWEB32.DLL", "FLTHEI32.DLL", "FLTAVI32.DLL"};
    if (size < 1) return 0;
    Exact bytes(size - 1);
    if (size > 1) std::memcpy(bytes.p, data + 1, size - 1);
    FflMemoryImage memory{};
    memory.data = bytes.p;
    memory.size = size - 1;
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = kFormats[data[0] % 9];
    if (FflOpen(&record, &descriptor, FFL_READ_MEMORY) != FFL_OK) return 0;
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

    // Every line of every plane, but not more than a few tens of megabytes in
    // all, which a file of this size could not honestly describe anyway.
    const size_t lineBytes = LineBytes(record);
    const int32_t planes = record.colorClass == 4 || record.colorClass == 6 ? 3 : 1;
    Exact line(lineBytes);
    size_t budget = 64u << 20;
    for (int64_t k = 0; k < int64_t{record.height} * planes && budget >= lineBytes; ++k) {
        budget -= lineBytes;
        if (FflReadLine(&record, line.p, 1) != FFL_OK) break;
    }
    FflClose(&record);
    return 0;
}
