// Writing PNM files.
//
// Contents:
//   Writer         what a write keeps between lines
//   HeaderText     the header for the record's class and sample size
//   PnmOpenWrite   checks the class and sample size, sets lineOrder
//   PnmWriteLine   one line
//
// What is written, by colour class and sample size:
//   0, 1 bit     raw PBM (P4); set bits (white) become 0s (a 1 is black);
//   1, 8 bits    raw PGM (P5), maxval 255;
//   1, 12 bits   raw PGM, maxval 4095: the 12-bit words as they are, so
//                that the file reads back as 12 bits (words above 4095
//                are written as 4095, the brightest the file can hold);
//   1, 16 bits   raw PGM, maxval 65535, big-endian as the format wants;
//   1, 32 bits   gray PFM (Pf), little-endian floats (scale -1), bottom
//                line first (lineOrder 1) as the format wants;
//   2, 8 bits    raw PPM (P6) through the palette of FflInfo 2 (a gray
//                ramp when none was given): PNM has no palettes;
//   3, 8 bits    raw PPM, maxval 255;
//   3, 16 bits   (full records) raw PPM, maxval 65535, big-endian.
// Others: FFL_ERR_UNSUPPORTED.  Resolution and texts have no place in the
// format: FFL_NOT_SUPPORTED.  Other line orders are 0.

#include <cstdio>

#include "pnm_format.h"

namespace ffl {

namespace {

struct Writer : ModuleState {
    int32_t width = 0, height = 0, colorClass = 0, bits = 0;
    uint64_t rowBytes = 0;
    bool headerDone = false;
    Bytes row;
};

int HeaderText(const Writer &w, char *text, size_t size) {
    switch (w.colorClass) {
    case 0: return std::snprintf(text, size, "P4\n%d %d\n", w.width, w.height);
    case 1:
        if (w.bits == 32) return std::snprintf(text, size, "Pf\n%d %d\n-1.0\n", w.width, w.height);
        return std::snprintf(text, size, "P5\n%d %d\n%d\n", w.width, w.height,
                             w.bits == 8    ? 255
                             : w.bits == 12 ? 4095
                                            : 65535);
    default:
        return std::snprintf(text, size, "P6\n%d %d\n%d\n", w.width, w.height, w.bits == 16 ? 65535 : 255);
    }
}

}  // namespace

int32_t PnmOpenWrite(Session &s) {
    FflRecord &record = *s.record;
    const int32_t cls = record.colorClass, bits = record.bitsPerSample;
    uint64_t width = static_cast<uint64_t>(record.width), rowBytes;
    if (cls == 0 && bits == 1) rowBytes = (width + 7) / 8;
    else if (cls == 1 && bits == 8) rowBytes = width;
    else if (cls == 1 && (bits == 12 || bits == 16)) rowBytes = 2 * width;
    else if (cls == 1 && bits == 32) rowBytes = 4 * width;
    else if ((cls == 2 || cls == 3) && bits == 8) rowBytes = 3 * width;
    else if (cls == 3 && bits == 16 && s.full) rowBytes = 6 * width;
    else return FFL_ERR_UNSUPPORTED;
    auto *w = MakeState<Writer>(s);
    if (!w) return FFL_ERR_MEMORY;
    w->width = record.width;
    w->height = record.height;
    w->colorClass = cls;
    w->bits = bits;
    w->rowBytes = rowBytes;
    if (!w->row.allocate(static_cast<size_t>(rowBytes))) return FFL_ERR_MEMORY;
    record.lineOrder = cls == 1 && bits == 32 ? 1 : 0;
    return FFL_OK;
}

int32_t PnmWriteLine(Session &s, const void *buffer) {
    auto &w = *StateAs<Writer>(s);
    if (!w.headerDone) {
        char text[64];
        int n = HeaderText(w, text, sizeof text);
        if (n <= 0 || !s.stream.write(text, static_cast<size_t>(n))) return FFL_ERR_WRITE;
        w.headerDone = true;
    }
    const auto *in = static_cast<const uint8_t *>(buffer);
    uint8_t *row = w.row.get();
    const size_t width = static_cast<size_t>(w.width);
    switch (w.colorClass) {
    case 0: {
        size_t bytes = static_cast<size_t>(w.rowBytes);
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~in[i]);
        // Padding bits are zero so that equal images give equal files.
        if (width & 7) row[bytes - 1] &= uint8_t(0xFFu << (8 - (width & 7)));
        break;
    }
    case 1:
        if (w.bits == 8) {
            std::memcpy(row, in, width);
        } else if (w.bits == 32) {
            for (size_t x = 0; x < width; ++x) {
                uint32_t bits;
                std::memcpy(&bits, in + 4 * x, 4);
                PutLe32(row + 4 * x, bits);
            }
        } else {
            const uint32_t top = w.bits == 12 ? 4095 : 65535;
            for (size_t x = 0; x < width; ++x) {
                uint16_t word;
                std::memcpy(&word, in + 2 * x, 2);
                PutBe16(row + 2 * x, word > top ? top : word);
            }
        }
        break;
    case 2:
        for (size_t x = 0; x < width; ++x) {
            uint8_t index = in[x];
            for (int c = 0; c < 3; ++c) row[3 * x + c] = s.hasPalette ? s.palette[3 * index + c] : index;
        }
        break;
    default:
        if (w.bits == 16) {
            for (size_t i = 0; i < 3 * width; ++i) {
                uint16_t word;
                std::memcpy(&word, in + 2 * i, 2);
                PutBe16(row + 2 * i, word);
            }
        } else {
            std::memcpy(row, in, 3 * width);
        }
        break;
    }
    return s.stream.write(row, static_cast<size_t>(w.rowBytes)) ? FFL_OK : FFL_ERR_WRITE;
}

}  // namespace ffl
