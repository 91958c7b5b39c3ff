// Small helpers shared by the modules that sit on outside codec libraries
// (png, tiff, gif, jpeg).
//
// Contents:
//   HeapBlock              an owned block from the process heap
//   MultiplySize           overflow-checked size products
//   kHostLittleEndian      byte order of 16-bit words in lines
//   ScaleToBits            widening and narrowing of integer samples
//   DotsPerInchFromMetres, MetresFromDotsPerInch   resolution units
//   FitsDeflateRatio       plausibility of a buffer against the file behind it
//   WriterCloseStatus      what closing a writer reports before finishing the file
//   CloseWholeFileWriter   closing writers that make their file at the end
//   TakesPicture, PictureChannels, PutPictureLine   writers whose encoder takes a
//                          whole RGB or RGBA picture (WebP, HEIF, AVIF)
#ifndef KEPFFL_CODEC_SUPPORT_H
#define KEPFFL_CODEC_SUPPORT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kepkrn.h"
#include "module.h"

namespace ffl {

// A block from the process heap, so that fault injection reaches the
// modules' large buffers; freed when the owner goes.
class HeapBlock {
public:
    HeapBlock() = default;
    ~HeapBlock() { KrnHeapFree(data_); }
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;

    bool allocate(size_t bytes) {
        KrnHeapFree(data_);
        data_ = static_cast<uint8_t *>(KrnHeapAlloc(bytes));
        size_ = data_ ? bytes : 0;
        return data_ != nullptr;
    }
    void reset() {
        KrnHeapFree(data_);
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t *get() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// a × b into *out; false when the product does not fit a size_t.
inline bool MultiplySize(uint64_t a, uint64_t b, size_t *out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = static_cast<size_t>(a * b);
    return true;
}

inline constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

// An unsigned sample of `from` bits (1 to 32) as a sample of `to` bits.
// Narrowing keeps the top bits, so that data widened by repeating its bits
// (v × 257 for 8 to 16) comes back exactly; widening stretches the range with
// rounding, so that the largest value stays the largest (a 4-bit 15 is 255).
inline uint32_t ScaleToBits(uint32_t value, int from, int to) {
    if (from == to) return value;
    if (from > to) return value >> (from - to);
    uint64_t fromMax = (uint64_t{1} << from) - 1, toMax = (uint64_t{1} << to) - 1;
    return static_cast<uint32_t>((value * toMax + fromMax / 2) / fromMax);
}

// Pixels per metre to dots per inch, rounded to the nearest (the inverse of
// MetresFromDotsPerInch for every value the store can hold).
inline int32_t DotsPerInchFromMetres(uint32_t perMetre) {
    return static_cast<int32_t>((uint64_t{perMetre} * 254 + 5000) / 10000);
}

// Dots per inch to pixels per metre, with the store's rounding, so that a
// value written here reads back as the same dots per inch.
inline uint32_t MetresFromDotsPerInch(int32_t dpi) {
    if (dpi <= 0) return 0;
    return static_cast<uint32_t>((uint64_t(dpi) * 10000 + 127) / 254);
}

// Deflate cannot expand its input by more than 1032 : 1, so a file whose
// remaining `compressedBytes` would have to inflate to more than `rawBytes`
// cannot hold that image: refusing it keeps a few bytes of header from
// asking for gigabytes of buffer.
inline bool FitsDeflateRatio(uint64_t rawBytes, uint64_t compressedBytes) {
    constexpr uint64_t kMaxRatio = 1032, kSlack = 1 << 16;
    return rawBytes <= compressedBytes * kMaxRatio + kSlack;
}

// A file missing lines is not a complete image, and a writer that failed
// keeps its failure; only a writer that has neither may finish its file.
inline int32_t WriterCloseStatus(const Session &s, bool started, int32_t failure) {
    // The count of lines the session was opened (or its page started) with:
    // the caller may have changed the record since.
    if (!started || s.linesDone < s.lines) return FFL_ERR_STATE;
    return failure;
}

// Closes a session whose module state is a `State` (with a `failure`) and
// whose writer makes its file only when every line has come: `finish`
// makes it then.
template <typename State>
int32_t CloseWholeFileWriter(Session &s, int32_t (*finish)(Session &, State *)) {
    auto *st = StateAs<State>(s);
    if (!st || !s.writing) return FFL_OK;
    int32_t status = WriterCloseStatus(s, s.linesDone > 0, st->failure);
    return status == FFL_OK ? finish(s, st) : status;
}

// Writers whose encoder takes a whole RGB or RGBA picture: whether one
// takes the record: bilevel, gray, palette and RGB at their plain sizes, in
// full records gray+alpha and RGBA of 8 bits and, where `deep`, RGB and RGBA
// of 16 (*wide then set).
inline bool TakesPicture(const Session &s, bool deep, bool *wide = nullptr) {
    const FflRecord &r = *s.record;
    bool narrow = (r.colorClass == 0 && r.bitsPerSample == 1) ||
                  (r.colorClass >= 1 && r.colorClass <= 3 && r.bitsPerSample == 8) ||
                  (s.full && (r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA) &&
                   r.bitsPerSample == 8);
    bool sixteen = deep && s.full && (r.colorClass == 3 || r.colorClass == FFL_CLASS_RGBA) &&
                   r.bitsPerSample == 16;
    if (wide) *wide = sixteen;
    return narrow || sixteen;
}

// Samples a pixel of the picture a class is held as: RGBA with alpha, else RGB.
inline int PictureChannels(int32_t colorClass) {
    return colorClass == FFL_CLASS_GRAY_ALPHA || colorClass == FFL_CLASS_RGBA ? 4 : 3;
}

// One line of the record into a picture row of `channels` (3 or 4) samples
// a pixel: bilevel, gray and palette (the session's) as RGB, alpha opaque
// where the class has none; RGB and RGBA in their own layout (16-bit ones
// too) copied as they are.
inline void PutPictureLine(const Session &s, const uint8_t *in, uint8_t *out, int channels) {
    const FflRecord &r = *s.record;
    const size_t n = size_t(channels), width = size_t(r.width);
    if (PictureChannels(r.colorClass) == channels && (r.colorClass == 3 || r.colorClass == FFL_CLASS_RGBA)) {
        std::memcpy(out, in, width * n * (r.bitsPerSample == 16 ? 2 : 1));
        return;
    }
    for (size_t x = 0; x < width; ++x, out += n) {
        uint8_t alpha = 255;
        switch (r.colorClass) {
        case 0: out[0] = out[1] = out[2] = (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
        case 1: out[0] = out[1] = out[2] = in[x]; break;
        case 2: std::memcpy(out, s.palette + 3 * size_t(in[x]), 3); break;
        case 3: std::memcpy(out, in + 3 * x, 3); break;
        case FFL_CLASS_GRAY_ALPHA: out[0] = out[1] = out[2] = in[2 * x], alpha = in[2 * x + 1]; break;
        default: std::memcpy(out, in + 4 * x, 3), alpha = in[4 * x + 3]; break;
        }
        if (n == 4) out[3] = alpha;
    }
}

}  // namespace ffl

#endif
