// Reading PNM files: PBM, PGM and PPM in their plain (P1, P2, P3) and raw
// (P4, P5, P6) forms, and gray PFM (Pf).
//
// Contents:
//   Header parsing   SkipSpace, ReadNumber, ReadScale, ParseHeader
//   Sample scaling   ScaleTo
//   PnmOpenRead      fills the record
//   PnmReadLine      one line: ReadSamples, then the class's layout
//
// What the caller gets:
//   PBM: class 0.  A 1 in the file is black, a set bit in the line white,
//        so the bits are inverted.
//   PGM: class 1.  maxval 255: 8 bits as stored; maxval 4095: 12 bits as
//        stored (the library's 12-bit words, what it writes for them);
//        maxval 65535: 16 bits as stored; any other maxval up to 255 is
//        scaled to 0 ... 255, any other above 255 to 0 ... 65535 (rounded
//        to the nearest), so that the image looks as the file means it.
//   PPM: class 3, 8 bits a channel; a maxval other than 255 (16-bit PPM
//        included) is scaled to 0 ... 255, since colour lines hold bytes.
//        Full records: a maxval above 255 gives class 3 at 16 bits, 65535
//        as stored and others scaled to 0 ... 65535.
//   Pf:  class 1, 32-bit floats as stored (the scale's sign gives the byte
//        order; its size is not applied), lineOrder 1 (bottom line first).
//   Colour PFM (PF) is refused with FFL_ERR_UNSUPPORTED: no colour class
//   holds float samples, and reducing them to bytes would guess a range.
// The formats hold no resolution and no texts (FFL_NOT_HELD); comments are
// skipped.  Other lines orders are 0.
//
// Refusals: FFL_ERR_DAMAGED for a bad magic number, a malformed header, a
// maxval of 0 or above 65535, a sample above maxval and data that end too
// soon; FFL_ERR_TOO_LARGE for a width or height beyond 65,535.

#include <charconv>

#include "pnm_format.h"

namespace ffl {

namespace {

enum class Kind { Bitmap, Gray, Color, Float };

struct Reader : ModuleState {
    explicit Reader(Stream &stream) : in(stream) {}
    ByteReader in;
    Kind kind = Kind::Gray;
    bool plain = false;
    bool bigEndian = false;  // float samples
    int32_t width = 0;
    uint32_t maxval = 255;
    uint32_t outTop = 255;                // the largest delivered sample: 255, 4095 or 65535
    uint64_t rowBytes = 0;                // raw forms: bytes of one stored line
    Bytes row;                            // a raw line as stored
    std::unique_ptr<uint32_t[]> samples;  // a PGM or PPM line's samples
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (from '#' to the end of the line).
void SkipSpace(ByteReader &in) {
    uint8_t c;
    while (in.peek(c)) {
        if (IsSpace(c)) {
            in.next(c);
        } else if (c == '#') {
            while (in.next(c) && c != '\n' && c != '\r') {}
        } else {
            break;
        }
    }
}

// A decimal number.  Values beyond `limit` come back as limit + 1, however
// many digits the file has, so that no count can wrap.
bool ReadNumber(ByteReader &in, uint64_t limit, uint64_t &value) {
    SkipSpace(in);
    uint8_t c;
    if (!in.peek(c) || c < '0' || c > '9') return false;
    value = 0;
    while (in.peek(c) && c >= '0' && c <= '9') {
        in.next(c);
        value = value * 10 + (c - '0');
        if (value > limit) value = limit + 1;
    }
    return true;
}

// The PFM scale: a decimal real number.
bool ReadScale(ByteReader &in, double &scale) {
    SkipSpace(in);
    char text[64];
    size_t n = 0;
    uint8_t c;
    while (in.peek(c) && !IsSpace(c)) {
        if (n == sizeof text) return false;
        in.next(c);
        text[n++] = static_cast<char>(c);
    }
    auto result = std::from_chars(text, text + n, scale);
    return n > 0 && result.ec == std::errc() && result.ptr == text + n;
}

int32_t ParseHeader(Reader &r, FflRecord &record, bool full) {
    uint8_t magic[2];
    if (!r.in.read(magic, 2) || magic[0] != 'P') return FFL_ERR_DAMAGED;
    switch (magic[1]) {
    case '1': r.kind = Kind::Bitmap, r.plain = true; break;
    case '2': r.kind = Kind::Gray, r.plain = true; break;
    case '3': r.kind = Kind::Color, r.plain = true; break;
    case '4': r.kind = Kind::Bitmap; break;
    case '5': r.kind = Kind::Gray; break;
    case '6': r.kind = Kind::Color; break;
    case 'f': r.kind = Kind::Float; break;
    case 'F': return FFL_ERR_UNSUPPORTED;
    default: return FFL_ERR_DAMAGED;
    }
    uint64_t width, height, maxval = 1;
    if (!ReadNumber(r.in, 65535, width) || !ReadNumber(r.in, 65535, height)) return FFL_ERR_DAMAGED;
    if (width == 0 || height == 0) return FFL_ERR_DAMAGED;
    if (width > 65535 || height > 65535) return FFL_ERR_TOO_LARGE;
    if (r.kind == Kind::Gray || r.kind == Kind::Color) {
        if (!ReadNumber(r.in, 65535, maxval) || maxval == 0 || maxval > 65535) return FFL_ERR_DAMAGED;
    } else if (r.kind == Kind::Float) {
        double scale;
        if (!ReadScale(r.in, scale) || !(scale != 0.0)) return FFL_ERR_DAMAGED;
        r.bigEndian = scale > 0.0;
    }
    // Exactly one white-space byte ends the header.
    uint8_t c;
    if (!r.in.next(c) || !IsSpace(c)) return FFL_ERR_DAMAGED;

    r.width = static_cast<int32_t>(width);
    r.maxval = static_cast<uint32_t>(maxval);
    record.width = r.width;
    record.height = static_cast<int32_t>(height);
    record.lineOrder = 0;
    uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    switch (r.kind) {
    case Kind::Bitmap:
        record.colorClass = 0, record.bitsPerSample = 1;
        r.rowBytes = (width + 7) / 8;
        break;
    case Kind::Gray:
        record.colorClass = 1;
        record.bitsPerSample = maxval <= 255 ? 8 : maxval == 4095 ? 12 : 16;
        r.outTop = maxval <= 255 ? 255 : maxval == 4095 ? 4095 : 65535;
        r.rowBytes = width * sampleBytes;
        break;
    case Kind::Color:
        // Full records hold 16-bit colour: a maxval above 255 is delivered
        // on 0 ... 65535.
        record.colorClass = 3, record.bitsPerSample = full && maxval > 255 ? 16 : 8;
        r.outTop = record.bitsPerSample == 16 ? 65535 : 255;
        r.rowBytes = 3 * width * sampleBytes;
        break;
    case Kind::Float:
        record.colorClass = 1, record.bitsPerSample = 32;
        record.lineOrder = 1;
        r.rowBytes = 4 * width;
        break;
    }
    return FFL_OK;
}

// A sample of 0 ... maxval on the delivered scale 0 ... top, rounded to the
// nearest (halves up); samples already on that scale pass unchanged.
inline uint32_t ScaleTo(uint32_t value, uint32_t maxval, uint32_t top) {
    if (maxval == top) return value;
    return static_cast<uint32_t>((uint64_t(value) * top + maxval / 2) / maxval);
}

// `count` samples of a PGM or PPM line, each checked against maxval.
int32_t ReadSamples(Reader &r, uint32_t *samples, size_t count) {
    if (r.plain) {
        for (size_t i = 0; i < count; ++i) {
            uint64_t v;
            if (!ReadNumber(r.in, 65535, v) || v > r.maxval) return FFL_ERR_DAMAGED;
            samples[i] = static_cast<uint32_t>(v);
        }
        return FFL_OK;
    }
    uint8_t *row = r.row.get();
    if (!r.in.read(row, static_cast<size_t>(r.rowBytes))) return FFL_ERR_DAMAGED;
    bool wide = r.maxval > 255;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = wide ? Be16(row + 2 * i) : row[i];
        if (v > r.maxval) return FFL_ERR_DAMAGED;
        samples[i] = v;
    }
    return FFL_OK;
}

int32_t ReadBitmapLine(Reader &r, uint8_t *out) {
    size_t bytes = (static_cast<size_t>(r.width) + 7) / 8;
    if (r.plain) {
        std::memset(out, 0, bytes);
        for (int32_t x = 0; x < r.width; ++x) {
            SkipSpace(r.in);
            uint8_t c;
            if (!r.in.next(c) || (c != '0' && c != '1')) return FFL_ERR_DAMAGED;
            if (c == '0') out[x >> 3] |= uint8_t(0x80u >> (x & 7));
        }
        return FFL_OK;
    }
    if (!r.in.read(out, bytes)) return FFL_ERR_DAMAGED;
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(~out[i]);
    if (r.width & 7) out[bytes - 1] &= uint8_t(0xFFu << (8 - (r.width & 7)));
    return FFL_OK;
}

}  // namespace

int32_t PnmOpenRead(Session &s) {
    auto *r = MakeState<Reader>(s, s.stream);
    if (!r) return FFL_ERR_MEMORY;
    int32_t status = ParseHeader(*r, *s.record, s.full);
    if (status != FFL_OK) return status;
    // Raw data must all be there; plain data are checked as they are read.
    if (!r->plain) {
        uint64_t at = r->in.position(), size = s.stream.size();
        if (at > size || (size - at) / r->rowBytes < uint64_t(s.record->height)) return FFL_ERR_DAMAGED;
    }
    uint64_t samples = uint64_t(r->width) * (r->kind == Kind::Color ? 3 : 1);
    r->samples.reset(new (std::nothrow) uint32_t[samples]);
    if (!r->row.allocate(static_cast<size_t>(r->rowBytes)) || !r->samples) return FFL_ERR_MEMORY;
    return FFL_OK;
}

int32_t PnmReadLine(Session &s, void *buffer) {
    auto &r = *StateAs<Reader>(s);
    auto *out = static_cast<uint8_t *>(buffer);
    const size_t width = static_cast<size_t>(r.width);
    switch (r.kind) {
    case Kind::Bitmap: return ReadBitmapLine(r, out);
    case Kind::Float: {
        uint8_t *row = r.row.get();
        if (!r.in.read(row, static_cast<size_t>(r.rowBytes))) return FFL_ERR_DAMAGED;
        for (size_t x = 0; x < width; ++x) {
            uint32_t bits = r.bigEndian ? Be32(row + 4 * x) : Le32(row + 4 * x);
            std::memcpy(out + 4 * x, &bits, 4);
        }
        return FFL_OK;
    }
    case Kind::Gray:
    case Kind::Color: break;
    }
    size_t count = width * (r.kind == Kind::Color ? 3 : 1);
    uint32_t *samples = r.samples.get();
    int32_t status = ReadSamples(r, samples, count);
    if (status != FFL_OK) return status;
    if (r.outTop > 255) {
        for (size_t i = 0; i < count; ++i) {
            auto word = static_cast<uint16_t>(ScaleTo(samples[i], r.maxval, r.outTop));
            std::memcpy(out + 2 * i, &word, 2);  // host order
        }
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(ScaleTo(samples[i], r.maxval, 255));
    }
    return FFL_OK;
}

}  // namespace ffl
