// Whole-image copy: CnvCopyImage.

#include <cstring>

#include "kepcnv.h"
#include "kepimg.h"

namespace {

// Without a callback the answer is 0, which the line loop in CnvCopyImage takes as "go on", so
// callers need no null check of their own.
int32_t report(const ProgressInfo *progress, int32_t kind, int32_t a, int32_t b, int32_t c) {
    return progress && progress->callback ? progress->callback(kind, a, b, c) : 0;
}

// Copies the attributes that describe an image beyond its pixels.
void copyAttributes(int32_t from, int32_t to, int32_t type) {
    // Each pair is the code that reads a text, then the code that sets it.
    static const int32_t kTexts[][2] = {{3, 4}, {5, 6}, {7, 8}, {13, 14}, {15, 16}};
    for (const auto &pair : kTexts) {
        int32_t length = 0;
        ImgGetInfo(from, pair[0] | IMG_INFO_LENGTH, 0, 0, &length);
        // Only the low 16 bits count as the length; an empty text is not set on the copy.
        if ((length & 0xFFFF) == 0) continue;
        char text[65536];
        ImgGetInfo(from, pair[0], 0, 0, text);
        ImgSetInfo(to, pair[1], 0, 0, text);
    }
    for (int32_t axis = 1; axis <= 2; ++axis) {
        int32_t resolution = 0;
        ImgGetInfo(from, IMG_INFO_RESOLUTION, axis, 0, &resolution);
        ImgSetInfo(to, IMG_INFO_SET_RESOLUTION, axis, resolution, nullptr);
    }
    // One buffer serves three attributes in turn, so each must be stored before the next read
    // overwrites it.
    uint8_t block[IMG_MAP_BYTES];
    ImgGetInfo(from, IMG_INFO_PALETTE, 0, 0, block);
    if (type == 2) ImgSetInfo(to, IMG_INFO_SET_PALETTE, 0, 0, block);
    ImgGetInfo(from, IMG_INFO_MAP, 0, 0, block);
    ImgSetInfo(to, IMG_INFO_SET_MAP, 0, 0, block);
    ImgGetInfo(from, IMG_INFO_FLOAT_RECORD, 0, 0, block);
    ImgSetInfo(to, IMG_INFO_SET_FLOAT_RECORD, 0, 0, block);
    int32_t transformed = 0;
    ImgGetInfo(from, IMG_INFO_TRANSFORMED, 0, 0, &transformed);
    if (transformed) ImgSetInfo(to, IMG_INFO_TRANSFORMED, 0, 0, nullptr);
}

// `type` must already be checked as 0 ... 7, since it indexes the table. A width of 10 gives 2
// bytes for type 0 and 30 for type 3.
size_t lineBytes(int32_t type, int32_t width) {
    static const int32_t kBytes[] = {0, 1, 1, 3, 2, 4, 2, 4};
    return type == 0 ? static_cast<size_t>(width + 7) / 8
                     : static_cast<size_t>(width) * static_cast<size_t>(kBytes[type]);
}

}  // namespace

extern "C" int32_t KEP_CALL CnvCopyImage(int32_t image, int32_t type, const ProgressInfo *progress) {
    int32_t actualType = -1;
    if (ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &actualType) < 0) return -989;
    if (actualType != type || type < 0 || type > 7) return -985;
    uint16_t size[2];
    int32_t rect[4];
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    int32_t width = size[0], height = size[1];
    // A bilevel rectangle can begin inside a byte: a left edge of 13 gives offset 5, and
    // CnvAlignBits then shifts each line back to the top bit.
    int32_t offset = type == 0 ? (rect[0] & 7) : 0;

    int32_t flags = ImgQueryMode(image) ? IMG_FLAG_ALIGNED : 0;
    int32_t copy = ImgCreate(width, height, type | flags, 0);
    if (copy < 0) return -999;
    copyAttributes(image, copy, type);
    int32_t access = ImgOpen(copy, IMG_READ_WRITE, nullptr);
    // ImgOpen signals failure with 0, whereas ImgCreate uses negative values.
    if (!access) {
        ImgDestroy(copy);
        return -998;
    }
    report(progress, 0, 0, 0, progress ? progress->userValue : 0);
    report(progress, 2, 0, height - 1, 0);
    int32_t result = 0;
    size_t bytes = lineBytes(type, width);
    for (int32_t y = 0; y < height && result == 0; ++y) {
        // Only an answer of exactly 1 cancels; the answers to the other reports are ignored.
        if (report(progress, 4, y, 0, 0) == 1) {
            result = -1000;
            break;
        }
        const uint8_t *from = ImgLine(image, y);
        uint8_t *to = ImgLine(access, y);
        if (!from || !to) {
            result = -998;
            break;
        }
        if (offset) CnvAlignBits(to, from, width, offset);
        else std::memcpy(to, from, bytes);
    }
    // Success, cancellation and a missing line all arrive here, so the access is closed and the
    // end reported before a partial copy is destroyed.
    ImgClose(access);
    report(progress, 1, 0, 0, 0);
    if (result != 0) {
        ImgDestroy(copy);
        return result;
    }
    return copy;
}
