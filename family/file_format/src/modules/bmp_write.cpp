// Writing BMP files.
//
// Contents:
//   Writer          what a write keeps between lines
//   WriteHeader     file header, info header and colour table
//   BmpOpenWrite    checks the record's class and sample size
//   BmpWriteLine    one line, bottom line first
//
// What is written, by colour class:
//   0 (1 bit)   1-bit, palette {black, white}: a set bit is white, as in
//               the library's lines, so bits go out as they come;
//   1 (8 bits)  8-bit indices with a 256-entry gray palette;
//   2 (8 bits)  8-bit indices with the palette given by FflInfo 2 (a gray
//               ramp when none was given);
//   3 (8 bits)  24-bit blue, green, red;
//   8 (8 bits, full records)  32-bit BI_BITFIELDS with an alpha mask in a
//               version 5 header (unassociated alpha, as the format has it).
// Any other class or sample size: FFL_ERR_UNSUPPORTED at open.  The file is
// uncompressed and bottom-up (lineOrder 1), the form every reader knows.
// Resolution (FflInfo 7, dpi) goes to biXPelsPerMeter / biYPelsPerMeter;
// none given is written as 0.  Texts have no place: FFL_NOT_SUPPORTED.
//
// FflInfo 0x4401 (index 16), which the family's saver sends to this module
// before any other attribute, asks for the 124-byte version 5 info header
// declaring the sRGB colour space, so that colour-managed readers show the
// pixels as they were meant; without it the 40-byte header is written.  The
// pixels are the same either way.
//
// Files larger than 4 GiB cannot say their own size: FFL_ERR_TOO_LARGE.

#include "bmp_format.h"

namespace ffl {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kV5HeaderBytes = 124;
constexpr uint32_t kSrgb = 0x73524742;  // 'sRGB'
constexpr uint32_t kIntentImages = 4;   // LCS_GM_IMAGES: perceptual

struct Writer : ModuleState {
    int32_t width = 0, height = 0, colorClass = 0;
    uint32_t bits = 0, colors = 0;
    uint64_t stride = 0;
    bool headerDone = false;
    Bytes row;
};

bool WriteHeader(Session &s, Writer &w) {
    const bool alpha = w.colorClass == FFL_CLASS_RGBA;
    const uint32_t infoBytes = s.bmpOption || alpha ? kV5HeaderBytes : kInfoHeaderBytes;
    const uint32_t offBits = kFileHeaderBytes + infoBytes + 4 * w.colors;
    const uint64_t imageBytes = w.stride * uint64_t(w.height);
    uint8_t header[kFileHeaderBytes + kV5HeaderBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<uint32_t>(offBits + imageBytes));
    PutLe32(header + 10, offBits);
    uint8_t *info = header + kFileHeaderBytes;
    PutLe32(info, infoBytes);
    PutLe32(info + 4, static_cast<uint32_t>(w.width));
    PutLe32(info + 8, static_cast<uint32_t>(w.height));  // positive: bottom-up
    PutLe16(info + 12, 1);
    PutLe16(info + 14, w.bits);
    PutLe32(info + 16, alpha ? kBmpBitfields : kBmpRgb);
    PutLe32(info + 20, static_cast<uint32_t>(imageBytes));
    PutLe32(info + 24, static_cast<uint32_t>(s.hasResolution[0] ? BmpPpmFromDpi(s.resolution[0]) : 0));
    PutLe32(info + 28, static_cast<uint32_t>(s.hasResolution[1] ? BmpPpmFromDpi(s.resolution[1]) : 0));
    PutLe32(info + 32, w.colors);
    if (alpha) {
        PutLe32(info + 40, 0x00FF0000);
        PutLe32(info + 44, 0x0000FF00);
        PutLe32(info + 48, 0x000000FF);
        PutLe32(info + 52, 0xFF000000);
    }
    if (infoBytes == kV5HeaderBytes) {
        // Masks (unused with BI_RGB), colour space, end points and gamma
        // (unused with sRGB) stay zero; then the intent, no profile.
        PutLe32(info + 56, kSrgb);
        PutLe32(info + 108, kIntentImages);
    }
    if (!s.stream.write(header, kFileHeaderBytes + infoBytes)) return false;

    uint8_t table[4 * 256] = {};
    for (uint32_t i = 0; i < w.colors; ++i) {
        uint8_t *entry = table + 4 * i;
        if (w.colorClass == 0) {
            uint8_t level = i ? 255 : 0;  // {black, white}
            entry[0] = entry[1] = entry[2] = level;
        } else if (w.colorClass == 2 && s.hasPalette) {
            entry[0] = s.palette[3 * i + 2];
            entry[1] = s.palette[3 * i + 1];
            entry[2] = s.palette[3 * i];
        } else {
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        }
    }
    return s.stream.write(table, 4 * w.colors);
}

}  // namespace

int32_t BmpOpenWrite(Session &s) {
    FflRecord &record = *s.record;
    uint32_t bits;
    switch (record.colorClass) {
    case 0:
        if (record.bitsPerSample != 1) return FFL_ERR_UNSUPPORTED;
        bits = 1;
        break;
    case 1:
    case 2:
        if (record.bitsPerSample != 8) return FFL_ERR_UNSUPPORTED;
        bits = 8;
        break;
    case 3:
        if (record.bitsPerSample != 8) return FFL_ERR_UNSUPPORTED;
        bits = 24;
        break;
    case FFL_CLASS_RGBA:
        if (record.bitsPerSample != 8 || !s.full) return FFL_ERR_UNSUPPORTED;
        bits = 32;
        break;
    default: return FFL_ERR_UNSUPPORTED;
    }
    auto *w = MakeState<Writer>(s);
    if (!w) return FFL_ERR_MEMORY;
    w->width = record.width;
    w->height = record.height;
    w->colorClass = record.colorClass;
    w->bits = bits;
    w->colors = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    w->stride = (uint64_t(w->width) * bits + 31) / 32 * 4;
    uint64_t fileBytes = kFileHeaderBytes + kV5HeaderBytes + 4 * w->colors + w->stride * uint64_t(w->height);
    if (fileBytes > UINT32_MAX) return FFL_ERR_TOO_LARGE;
    if (!w->row.allocate(static_cast<size_t>(w->stride))) return FFL_ERR_MEMORY;
    record.lineOrder = 1;
    return FFL_OK;
}

int32_t BmpWriteLine(Session &s, const void *buffer) {
    auto &w = *StateAs<Writer>(s);
    if (!w.headerDone) {
        if (!WriteHeader(s, w)) return FFL_ERR_WRITE;
        w.headerDone = true;
    }
    const auto *in = static_cast<const uint8_t *>(buffer);
    uint8_t *row = w.row.get();
    const int32_t width = w.width;
    switch (w.colorClass) {
    case 0: {
        size_t bytes = (static_cast<size_t>(width) + 7) / 8;
        std::memcpy(row, in, bytes);
        // Padding bits are zero so that equal images give equal files.
        if (width & 7) row[bytes - 1] &= uint8_t(0xFFu << (8 - (width & 7)));
        break;
    }
    case 1:
    case 2: std::memcpy(row, in, static_cast<size_t>(width)); break;
    case FFL_CLASS_RGBA:
        for (int32_t x = 0; x < width; ++x) {
            row[4 * x] = in[4 * x + 2];
            row[4 * x + 1] = in[4 * x + 1];
            row[4 * x + 2] = in[4 * x];
            row[4 * x + 3] = in[4 * x + 3];
        }
        break;
    default:
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        break;
    }
    return s.stream.write(row, static_cast<size_t>(w.stride)) ? FFL_OK : FFL_ERR_WRITE;
}

}  // namespace ffl
