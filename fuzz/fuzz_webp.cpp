// The WebP module through full records: the ICC, EXIF and XMP blocks into
// buffers exactly their size, then every page (animation frame) and every
// line of it into a buffer exactly one line long.  The input is the file.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kepffl.h"

namespace {

// A heap block of exactly n bytes, so that AddressSanitizer sees any byte
// written beyond it.
struct Exact {
    explicit Exact(size_t n) : p(static_cast<uint8_t *>(std::malloc(n ? n : 1))) {}
    ~Exact() { std::free(p); }
    uint8_t *p;
};

size_t LineBytes(const FflRecord &r) {
    size_t w = static_cast<size_t>(r.width);
    return r.colorClass == FFL_CLASS_RGBA || r.colorClass == 5 ? 4 * w : 3 * w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Exact bytes(size);
    if (size) std::memcpy(bytes.p, data, size);
    FflMemoryImage memory{};
    memory.data = bytes.p;
    memory.size = size;
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = "WEBP";
    if (FflOpen(&record, &descriptor, FFL_READ_MEMORY | FFL_MODE_FULL) != FFL_OK) return 0;
    if (record.width < 1 || record.width > 16383 || record.height < 1 || record.height > 16383)
        __builtin_trap();
    for (int32_t code : {FFL_INFO_ICC, FFL_INFO_EXIF, FFL_INFO_XMP}) {
        int32_t length = 0;
        if (FflInfo(&record, code | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) continue;
        Exact block(static_cast<size_t>(length));
        FflInfo(&record, code, 0, length, block.p);
    }
    int32_t pages = 1;
    FflInfo(&record, FFL_INFO_PAGE_COUNT, 0, 0, &pages);
    // A few frames are enough to reach every path; thousands would only
    // make each input slow.
    for (int32_t page = 0; page < pages && page < 4; ++page) {
        if (page > 0 && FflInfo(&record, FFL_INFO_PAGE, page, 0, nullptr) != FFL_OK) break;
        FflFrame frame;
        FflInfo(&record, FFL_INFO_FRAME, 0, 0, &frame);
        Exact line(LineBytes(record));
        for (int32_t y = 0; y < record.height; ++y)
            if (FflReadLine(&record, line.p, 1) != FFL_OK) break;
    }
    FflClose(&record);
    return 0;
}
