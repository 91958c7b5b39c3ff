// The BMP module's parts: reading (bmp_read.cpp, with its run-length
// decoder in bmp_rle.cpp), writing (bmp_write.cpp) and the module table
// (bmp_module.cpp).
#ifndef KEPFFL_MODULES_BMP_FORMAT_H
#define KEPFFL_MODULES_BMP_FORMAT_H

#include <cstdint>

#include "bytes.h"
#include "module.h"

namespace ffl {

// Compression codes of the info header.
enum : uint32_t {
    kBmpRgb = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitfields = 3,
    kBmpJpeg = 4,
    kBmpPng = 5,
    kBmpAlphaBitfields = 6
};

// Resolution: files hold pixels per metre, the library dots per inch.  The
// two conversions are the family's, so that a resolution survives a load and
// a save unchanged: every dpi from 0 to 54,000,000 gives itself back.
inline int32_t BmpDpiFromPpm(int32_t ppm) {
    return static_cast<int32_t>((int64_t(ppm) * 254 + 5000) / 10000);
}
inline int32_t BmpPpmFromDpi(int32_t dpi) {
    if (dpi <= 0) return 0;
    int64_t ppm = (int64_t(dpi) * 10000 + 127) / 254;
    return ppm > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ppm);
}

// Run-length decoding, one line per call, in file order (bottom line first).
struct RleDecoder {
    int32_t width = 0;
    bool fourBit = false;
    int32_t blankLines = 0;  // lines a delta skipped, still to deliver
    int32_t resumeX = 0;     // where the line after a delta starts
    bool ended = false;      // end of bitmap seen: the rest is index 0
};
// The next line's `width` palette indices into `line`.  FFL_OK, or
// FFL_ERR_DAMAGED when the data ends before the line is complete.
int32_t RleDecodeLine(RleDecoder &rle, ByteReader &in, uint8_t *line);

int32_t BmpOpenRead(Session &session);
int32_t BmpReadLine(Session &session, void *buffer);
int32_t BmpOpenWrite(Session &session);
int32_t BmpWriteLine(Session &session, const void *buffer);

}  // namespace ffl

#endif
