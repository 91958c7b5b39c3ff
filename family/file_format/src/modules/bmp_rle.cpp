// Run-length decoding of 4- and 8-bit BMP pixel data (BI_RLE4, BI_RLE8).
//
// Contents:
//   Put             one pixel, only when inside the line
//   RleDecodeLine   one line of indices
//
// The data are untrusted: a run or a literal may claim more pixels than the
// line has, and a delta may point past the line or the image.  Pixels that
// fall outside the line are dropped (their bytes are still consumed), and a
// delta past the last line simply ends the bitmap.  Every code takes at
// least two bytes of a finite file, so decoding always ends.

#include "bmp_format.h"

namespace ffl {

namespace {

inline void Put(uint8_t *line, int64_t &x, int32_t width, uint8_t index) {
    if (x < width) line[x] = index;
    ++x;
}

}  // namespace

int32_t RleDecodeLine(RleDecoder &rle, ByteReader &in, uint8_t *line) {
    std::memset(line, 0, static_cast<size_t>(rle.width));
    if (rle.ended) return FFL_OK;
    if (rle.blankLines > 0) {
        --rle.blankLines;
        return FFL_OK;
    }
    // x may run past the width while codes go on; it is 64-bit so that no
    // run of runs can wrap it.
    int64_t x = rle.resumeX;
    rle.resumeX = 0;
    for (;;) {
        uint8_t count, value;
        if (!in.next(count) || !in.next(value)) {
            // Data that stop right after a complete line are taken as the
            // end of the bitmap; anything shorter is a damaged file.
            if (x >= rle.width) {
                rle.ended = true;
                return FFL_OK;
            }
            return FFL_ERR_DAMAGED;
        }
        if (count > 0) {
            // A run: one index, or two alternating nibbles.
            for (int i = 0; i < count; ++i) {
                uint8_t index = rle.fourBit ? ((i & 1) ? value & 0x0F : value >> 4) : value;
                Put(line, x, rle.width, index);
            }
            continue;
        }
        if (value == 0) return FFL_OK;  // end of line
        if (value == 1) {               // end of bitmap
            rle.ended = true;
            return FFL_OK;
        }
        if (value == 2) {  // delta: right dx, down dy lines
            uint8_t dx, dy;
            if (!in.next(dx) || !in.next(dy)) return FFL_ERR_DAMAGED;
            x += dx;
            if (dy == 0) continue;
            rle.blankLines = dy - 1;
            rle.resumeX = x < rle.width ? static_cast<int32_t>(x) : rle.width;
            return FFL_OK;
        }
        // A literal of `value` indices, padded to a 16-bit boundary.
        int bytes = rle.fourBit ? (value + 1) / 2 : value;
        for (int i = 0; i < bytes; ++i) {
            uint8_t byte;
            if (!in.next(byte)) return FFL_ERR_DAMAGED;
            if (rle.fourBit) {
                Put(line, x, rle.width, byte >> 4);
                if (2 * i + 1 < value) Put(line, x, rle.width, byte & 0x0F);
            } else {
                Put(line, x, rle.width, byte);
            }
        }
        uint8_t pad;
        if ((bytes & 1) && !in.next(pad)) return FFL_ERR_DAMAGED;
    }
}

}  // namespace ffl
