// Reading BMP files: every Windows info header (40, 52, 56, 108 and 124
// bytes), the OS/2 headers (12-byte core, 16- and 64-byte version 2), 1, 2,
// 4, 8, 16, 24 and 32 bits a pixel, uncompressed, BI_BITFIELDS,
// BI_ALPHABITFIELDS, BI_RLE8 and BI_RLE4.
//
// Contents:
//   Header           the fields that matter, whatever header the file has
//   ParseHeader      file header and info header, checked
//   ChooseMasks      channel masks of 16- and 32-bit pixels
//   ReadPalette      the colour table, checked against the file
//   BmpOpenRead      fills the record, the palette and the resolution
//   BmpReadLine      one line in file order
//
// What the caller gets:
//   1-bit files whose two colours are grays: class 0 (a set bit is white;
//   the file's bits are inverted when colour 0 is the brighter one);
//   other 1-, 2-, 4- and 8-bit files: class 2, one index a byte, with the
//   palette (256 entries, those the file lacks black);
//   16-, 24- and 32-bit files: class 3.  Channels narrower or wider than 8
//   bits are scaled to 0 ... 255 with rounding; alpha is not delivered,
//   except to full records: bit fields with an alpha mask (version 3 to 5
//   headers, BI_ALPHABITFIELDS) give class 8, alpha unassociated.
//   lineOrder 1 for bottom-up files (positive height), 0 for top-down.
//   Resolution (FflInfo 7) from biXPelsPerMeter / biYPelsPerMeter, each
//   held only when positive; OS/2 core headers hold none.  No texts.
//
// Refusals: FFL_ERR_DAMAGED for a file that is not a BMP, is truncated, or
// has sizes, counts, planes, offsets or masks that cannot be right;
// FFL_ERR_TOO_LARGE for a width or height beyond 65,535; FFL_ERR_UNSUPPORTED
// for embedded JPEG or PNG, OS/2 Huffman or RLE24, 64-bit pixels and
// top-down run-length files.

#include "bmp_format.h"

namespace ffl {

namespace {

enum class Layout { Bilevel, Indexed, Masked, Bgr24, Rle };

struct Header {
    uint32_t offBits = 0;
    uint32_t headerSize = 0;
    bool core = false;  // OS/2 1.x: 16-bit sizes, 3-byte colours
    bool os2v2 = false;
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0;
    int32_t xPpm = 0, yPpm = 0;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {};
    bool headerMasks = false;  // the header itself holds the masks
};

struct Channel {
    uint32_t shift = 0, width = 0;
};

struct Reader : ModuleState {
    Layout layout = Layout::Indexed;
    int32_t width = 0;
    uint32_t bits = 0;
    bool invert = false;
    Channel channels[3];
    Channel alpha;  // full records with an alpha mask: class 8
    bool hasAlpha = false;
    uint64_t stride = 0;    // bytes of one stored line
    uint64_t lastLine = 0;  // bytes the last line must have: its padding may be missing
    uint64_t linesLeft = 0;
    Bytes row;
    RleDecoder rle;
    std::unique_ptr<ByteReader> bytes;  // for run-length data
};

int32_t ParseHeader(Stream &stream, Header &h) {
    uint8_t file[18];
    if (!stream.readExact(file, sizeof file)) return FFL_ERR_DAMAGED;
    if (file[0] != 'B' || file[1] != 'M') return FFL_ERR_DAMAGED;
    // bfSize is often wrong in real files and is not needed.
    h.offBits = Le32(file + 10);
    h.headerSize = Le32(file + 14);
    switch (h.headerSize) {
    case 12: h.core = true; break;
    case 16:
    case 64: h.os2v2 = true; break;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: break;
    default: return FFL_ERR_DAMAGED;
    }
    // Fields a shorter header lacks read as zero.
    uint8_t info[124] = {};
    if (!stream.readExact(info + 4, h.headerSize - 4)) return FFL_ERR_DAMAGED;
    if (h.core) {
        h.width = Le16(info + 4);
        h.height = Le16(info + 6);
        h.planes = Le16(info + 8);
        h.bits = Le16(info + 10);
        return FFL_OK;
    }
    h.width = static_cast<int32_t>(Le32(info + 4));
    h.height = static_cast<int32_t>(Le32(info + 8));
    h.planes = Le16(info + 12);
    h.bits = Le16(info + 14);
    h.compression = Le32(info + 16);
    h.xPpm = static_cast<int32_t>(Le32(info + 24));
    h.yPpm = static_cast<int32_t>(Le32(info + 28));
    h.colorsUsed = Le32(info + 32);
    if (!h.os2v2 && h.headerSize >= 52) {
        for (int i = 0; i < 4; ++i) h.masks[i] = Le32(info + 40 + 4 * i);
        h.headerMasks = true;
    }
    return FFL_OK;
}

// Masks must be one run of set bits each; the channel's width and shift
// come from it.  A zero mask gives a channel that reads as 0.
bool MaskChannel(uint32_t mask, Channel &channel) {
    channel = {};
    if (mask == 0) return true;
    uint32_t shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    uint64_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;
    channel.shift = shift;
    while (run) {
        ++channel.width;
        run >>= 1;
    }
    return true;
}

int32_t ChooseMasks(Stream &stream, Header &h, Reader &r) {
    uint32_t masks[3];
    if (h.compression == kBmpBitfields || h.compression == kBmpAlphaBitfields) {
        if (!h.headerMasks) {
            // A 40-byte header is followed by its masks.
            uint8_t bytes[16];
            size_t count = h.compression == kBmpAlphaBitfields ? 16 : 12;
            if (!stream.readExact(bytes, count)) return FFL_ERR_DAMAGED;
            for (size_t i = 0; i < count / 4; ++i) h.masks[i] = Le32(bytes + 4 * i);
        }
        for (int i = 0; i < 3; ++i) masks[i] = h.masks[i];
        if (h.bits == 16 && ((masks[0] | masks[1] | masks[2]) >> 16)) return FFL_ERR_DAMAGED;
        if ((masks[0] | masks[1] | masks[2]) == 0) return FFL_ERR_DAMAGED;
    } else if (h.bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    for (int i = 0; i < 3; ++i)
        if (!MaskChannel(masks[i], r.channels[i])) return FFL_ERR_DAMAGED;
    // The alpha mask counts only with bit fields (a header's masks are
    // unused with BI_RGB) and only where it shares no bit with a colour.
    const bool bitfields = h.compression == kBmpBitfields || h.compression == kBmpAlphaBitfields;
    const uint32_t alpha = bitfields ? h.masks[3] : 0;
    if (alpha && !(alpha & (masks[0] | masks[1] | masks[2])) && (h.bits == 32 || !(alpha >> 16)) &&
        MaskChannel(alpha, r.alpha))
        r.hasAlpha = true;
    return FFL_OK;
}

// Checks the combination of bit count and compression.
int32_t CheckEncoding(const Header &h) {
    // Embedded streams say 0 bits a pixel; they are a variant, not damage.
    if (!h.os2v2 && (h.compression == kBmpJpeg || h.compression == kBmpPng)) return FFL_ERR_UNSUPPORTED;
    switch (h.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    case 64: return FFL_ERR_UNSUPPORTED;
    default: return FFL_ERR_DAMAGED;
    }
    if (h.os2v2 && (h.compression == 3 || h.compression == 4)) return FFL_ERR_UNSUPPORTED;
    switch (h.compression) {
    case kBmpRgb: return FFL_OK;
    case kBmpRle8: return h.bits == 8 ? FFL_OK : FFL_ERR_DAMAGED;
    case kBmpRle4: return h.bits == 4 ? FFL_OK : FFL_ERR_DAMAGED;
    case kBmpBitfields:
    case kBmpAlphaBitfields: return h.bits == 16 || h.bits == 32 ? FFL_OK : FFL_ERR_DAMAGED;
    case kBmpJpeg:
    case kBmpPng: return FFL_ERR_UNSUPPORTED;
    default: return FFL_ERR_DAMAGED;
    }
}

// The colour table, which starts where the stream stands.  Its length is
// the header's count (0: the full 2^bits), no more than 2^bits entries are
// used, and a table that would run into the pixels is cut at bfOffBits
// (OS/2 core files say their length only that way).
int32_t ReadPalette(Stream &stream, const Header &h, Session &session) {
    uint64_t entrySize = h.core ? 3 : 4;
    uint64_t start = stream.tell();
    uint64_t most = 1u << h.bits;
    uint64_t declared = h.colorsUsed ? h.colorsUsed : most;
    // A count beyond 2^bits is tolerated when the file really holds it; a
    // count that the file cannot hold is damage, not a table to read.
    if (declared > most && declared * entrySize > stream.size()) return FFL_ERR_DAMAGED;
    uint64_t room = h.offBits > start ? (h.offBits - start) / entrySize : 0;
    uint64_t count = declared < most ? declared : most;
    if (count > room) count = room;
    std::memset(session.palette, 0, sizeof session.palette);
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t bgr[4];
        if (!stream.readExact(bgr, entrySize)) return FFL_ERR_DAMAGED;
        session.palette[3 * i] = bgr[2];
        session.palette[3 * i + 1] = bgr[1];
        session.palette[3 * i + 2] = bgr[0];
    }
    session.hasPalette = true;
    return FFL_OK;
}

bool IsGray(const uint8_t *rgb) { return rgb[0] == rgb[1] && rgb[1] == rgb[2]; }

// A channel of `width` bits scaled to 0 ... 255, rounding to the nearest.
inline uint8_t Scale(uint32_t value, uint32_t width) {
    if (width == 0) return 0;
    if (width == 8) return static_cast<uint8_t>(value);
    uint64_t top = (uint64_t(1) << width) - 1;
    return static_cast<uint8_t>((value * uint64_t(255) + top / 2) / top);
}

}  // namespace

int32_t BmpOpenRead(Session &s) {
    Header h;
    int32_t status = ParseHeader(s.stream, h);
    if (status != FFL_OK) return status;
    if (h.planes != 1) return FFL_ERR_DAMAGED;
    if ((status = CheckEncoding(h)) != FFL_OK) return status;
    bool topDown = h.height < 0;
    int64_t height = topDown ? -h.height : h.height;
    if (h.width <= 0 || height == 0) return FFL_ERR_DAMAGED;
    if (h.width > 65535 || height > 65535) return FFL_ERR_TOO_LARGE;
    bool rle = h.compression == kBmpRle8 || h.compression == kBmpRle4;
    // Run-length data are bottom-up by definition.
    if (rle && topDown) return FFL_ERR_UNSUPPORTED;

    auto *r = MakeState<Reader>(s);
    if (!r) return FFL_ERR_MEMORY;
    r->width = static_cast<int32_t>(h.width);
    r->bits = h.bits;
    if ((h.bits == 16 || h.bits == 32) && (status = ChooseMasks(s.stream, h, *r)) != FFL_OK) return status;
    if (h.bits <= 8 && (status = ReadPalette(s.stream, h, s)) != FFL_OK) return status;
    if (h.offBits < s.stream.tell() || h.offBits >= s.stream.size()) return FFL_ERR_DAMAGED;

    FflRecord &record = *s.record;
    record.width = r->width;
    record.height = static_cast<int32_t>(height);
    record.lineOrder = topDown ? 0 : 1;
    record.bitsPerSample = 8;
    r->stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
    r->lastLine = (uint64_t(h.width) * h.bits + 7) / 8;
    if (rle) {
        r->layout = Layout::Rle;
        record.colorClass = 2;
        r->rle.width = r->width;
        r->rle.fourBit = h.compression == kBmpRle4;
        r->bytes.reset(new (std::nothrow) ByteReader(s.stream));
        if (!r->bytes) return FFL_ERR_MEMORY;
    } else {
        // All lines but the last need their padding.
        if (h.offBits + r->stride * uint64_t(height - 1) + r->lastLine > s.stream.size())
            return FFL_ERR_DAMAGED;
        if (h.bits == 1 && IsGray(s.palette) && IsGray(s.palette + 3)) {
            r->layout = Layout::Bilevel;
            record.colorClass = 0;
            record.bitsPerSample = 1;
            r->invert = s.palette[0] > s.palette[3];
            s.hasPalette = false;
        } else if (h.bits <= 8) {
            r->layout = Layout::Indexed;
            record.colorClass = 2;
        } else {
            r->layout = h.bits == 24 ? Layout::Bgr24 : Layout::Masked;
            record.colorClass = 3;
            r->hasAlpha = r->hasAlpha && s.full;
            if (r->hasAlpha) {
                record.colorClass = FFL_CLASS_RGBA;
                s.alphaAssociated = 0;
            }
        }
    }
    if (!r->row.allocate(static_cast<size_t>(rle ? h.width : r->stride))) return FFL_ERR_MEMORY;
    if (!s.stream.seek(h.offBits)) return FFL_ERR_DAMAGED;
    r->linesLeft = static_cast<uint64_t>(height);
    if (!h.core && h.xPpm > 0) {
        s.hasResolution[0] = true;
        s.resolution[0] = BmpDpiFromPpm(h.xPpm);
    }
    if (!h.core && h.yPpm > 0) {
        s.hasResolution[1] = true;
        s.resolution[1] = BmpDpiFromPpm(h.yPpm);
    }
    return FFL_OK;
}

int32_t BmpReadLine(Session &s, void *buffer) {
    auto &r = *StateAs<Reader>(s);
    auto *out = static_cast<uint8_t *>(buffer);
    uint8_t *row = r.row.get();
    if (r.layout == Layout::Rle) {
        int32_t status = RleDecodeLine(r.rle, *r.bytes, out);
        --r.linesLeft;
        return status;
    }
    // The last line may lack its padding; the others were checked at open.
    uint64_t want = --r.linesLeft == 0 ? r.lastLine : r.stride;
    if (!s.stream.readExact(row, static_cast<size_t>(want))) return FFL_ERR_DAMAGED;
    const int32_t width = r.width;
    switch (r.layout) {
    case Layout::Bilevel: {
        size_t bytes = (static_cast<size_t>(width) + 7) / 8;
        for (size_t i = 0; i < bytes; ++i) out[i] = r.invert ? uint8_t(~row[i]) : row[i];
        if (width & 7) out[bytes - 1] &= uint8_t(0xFFu << (8 - (width & 7)));
        break;
    }
    case Layout::Indexed: {
        const uint32_t bits = r.bits, perByte = 8 / bits, mask = (1u << bits) - 1;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t shift = 8 - bits * (x % perByte + 1);
            out[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
        }
        break;
    }
    case Layout::Bgr24:
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
        break;
    case Layout::Masked: {
        const bool wide = r.bits == 32;
        const int32_t step = r.hasAlpha ? 4 : 3;
        auto channel = [](uint32_t pixel, const Channel &ch) {
            uint32_t value = ch.width ? (pixel >> ch.shift) & ((uint64_t(1) << ch.width) - 1) : 0;
            return Scale(value, ch.width);
        };
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = wide ? Le32(row + 4 * x) : Le16(row + 2 * x);
            for (int c = 0; c < 3; ++c) out[step * x + c] = channel(pixel, r.channels[c]);
            if (r.hasAlpha) out[step * x + 3] = channel(pixel, r.alpha);
        }
        break;
    }
    case Layout::Rle: break;
    }
    return FFL_OK;
}

}  // namespace ffl
