// Strip columns into destination lines (the contract is in strip_columns.h).
//
//   WriteStripColumnsPlain, WriteBilevelStripColumnsPlain: pixel by pixel
//   Transpose8x8Bytes and the SSE2 kernels: 8 x 8 bytes, 4 x 8 words,
//     2 x 4 longs at a time
//   Transpose8x8Bits: 8 x 8 bilevel pixels in a 64-bit word
//   WriteStripColumnsSse2, WriteBilevelStripColumns
//
// A transposing code sweeps every destination line once per strip and
// leaves only a few pixels in each, so what costs is the number of memory
// operations per destination line: the kernels read a few bytes of several
// strip rows at once, exchange them in registers, and store each
// destination line's share with one move.  Whatever does not fill a whole
// kernel (the last lines of a call, the last rows of a strip) takes the
// plain path, which is therefore exercised on every image.

#include "engine/strip_columns.h"

#include <bit>
#include <cstring>

#include "engine/bilevel_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {

namespace {

// The column of row j, and the lowest column of rows j ... j + count - 1.
inline ptrdiff_t ColumnOf(const StripColumns &s, uint32_t j) {
    return static_cast<ptrdiff_t>(s.column0) + static_cast<ptrdiff_t>(s.step) * j;
}
inline ptrdiff_t LowestColumn(const StripColumns &s, uint32_t j, uint32_t count) {
    return s.step > 0 ? ColumnOf(s, j) : ColumnOf(s, j + count - 1);
}

// Rows j0 ... j0 + count - 1, lines first + i0 ... first + i0 + lines - 1,
// one pixel at a time.
void PlainBlock(size_t pixelBytes, uint8_t *const *out, uint32_t i0, uint32_t lines, uint32_t first,
                const StripColumns &s, uint32_t j0, uint32_t count) {
    for (uint32_t i = i0; i < i0 + lines; ++i) {
        const size_t offset = (static_cast<size_t>(first) + i) * pixelBytes;
        for (uint32_t j = j0; j < j0 + count; ++j)
            std::memcpy(out[i] + ColumnOf(s, j) * static_cast<ptrdiff_t>(pixelBytes), s.row[j] + offset,
                        pixelBytes);
    }
}

// The same with the pixel size known, so that each move is one or two
// instructions instead of a call.
template <size_t N>
void SizedBlock(uint8_t *const *out, uint32_t i0, uint32_t lines, uint32_t first, const StripColumns &s,
                uint32_t j0, uint32_t count) {
    for (uint32_t i = i0; i < i0 + lines; ++i) {
        const size_t offset = (static_cast<size_t>(first) + i) * N;
        uint8_t *line = out[i];
        for (uint32_t j = j0; j < j0 + count; ++j)
            std::memcpy(line + ColumnOf(s, j) * static_cast<ptrdiff_t>(N), s.row[j] + offset, N);
    }
}

// 3-byte pixels, one destination line at a time in ascending columns: each
// pixel is read as the four bytes ending with it and stored as four bytes
// starting with it, whose last byte the next pixel's store then replaces;
// the line's last pixel of the call is stored as exactly three bytes.  A
// pixel at a row's very start (no byte before it) takes the plain move, as
// does every pixel where words are not stored lowest byte first.
template <>
void SizedBlock<3>(uint8_t *const *out, uint32_t i0, uint32_t lines, uint32_t first, const StripColumns &s,
                   uint32_t j0, uint32_t count) {
    if (count == 0) return;
    const ptrdiff_t lowest = LowestColumn(s, j0, count);
    for (uint32_t i = i0; i < i0 + lines; ++i) {
        const size_t offset = (static_cast<size_t>(first) + i) * 3;
        uint8_t *line = out[i] + lowest * 3;
        if (offset == 0 || std::endian::native != std::endian::little) {
            for (uint32_t j = j0; j < j0 + count; ++j) std::memcpy(out[i] + ColumnOf(s, j) * 3, s.row[j], 3);
            continue;
        }
        for (uint32_t t = 0; t + 1 < count; ++t) {
            const uint32_t j = s.step > 0 ? j0 + t : j0 + count - 1 - t;
            uint32_t v;
            std::memcpy(&v, s.row[j] + offset - 1, 4);
            v >>= 8;
            std::memcpy(line + 3 * static_cast<size_t>(t), &v, 4);
        }
        const uint32_t j = s.step > 0 ? j0 + count - 1 : j0;
        std::memcpy(line + 3 * static_cast<size_t>(count - 1), s.row[j] + offset, 3);
    }
}

void PlainBilevelBlock(uint8_t *const *out, uint32_t i0, uint32_t lines, uint32_t first,
                       const StripColumns &s, uint32_t j0, uint32_t count) {
    for (uint32_t i = i0; i < i0 + lines; ++i)
        for (uint32_t j = j0; j < j0 + count; ++j)
            SetBilevelPixel(out[i], static_cast<uint32_t>(ColumnOf(s, j)),
                            GetBilevelPixel(s.row[j], first + i));
}

// The top `count` bits of `bits` into a packed line from bit `column` on;
// the other bits of the line stay, and no byte past the last bit is touched.
inline void PutBits(uint8_t *line, size_t column, uint32_t bits, uint32_t count) {
    const uint32_t shift = static_cast<uint32_t>(column & 7);
    const uint32_t mask = ((0xFFFFu << (16 - count)) & 0xFFFFu) >> shift;
    const uint32_t value = ((bits << 8) & 0xFFFFu) >> shift & mask;
    uint8_t *byte = line + (column >> 3);
    byte[0] = static_cast<uint8_t>((byte[0] & ~(mask >> 8)) | (value >> 8));
    if (mask & 0xFFu) byte[1] = static_cast<uint8_t>((byte[1] & ~mask) | value);
}

// Eight pixels of a packed row from bit `bit` on, the first in the top bit.
// The byte after the one holding `bit` is read only when the eight pixels
// reach into it.
inline uint32_t EightBits(const uint8_t *row, size_t bit) {
    const uint8_t *byte = row + (bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    if (shift == 0) return byte[0];
    return ((static_cast<uint32_t>(byte[0]) << shift) | (byte[1] >> (8 - shift))) & 0xFFu;
}

// An 8 x 8 bit matrix, row r in byte r and column c in bit c, transposed:
// bit c of byte r goes to bit r of byte c.
inline uint64_t Transpose8x8Bits(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// Up to 8 rows into 8 lines.  The row at the t-th lowest column goes into
// byte 7 - t, so that after the transpose byte 7 - k holds line k's pixels
// with the lowest column in its top bit, as a packed line wants them.
void BilevelKernel(uint8_t *const *out, uint32_t i0, uint32_t first, const StripColumns &s, uint32_t j0,
                   uint32_t count) {
    uint64_t x = 0;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t j = s.step > 0 ? j0 + t : j0 + count - 1 - t;
        x |= static_cast<uint64_t>(EightBits(s.row[j], static_cast<size_t>(first) + i0)) << (8 * (7 - t));
    }
    x = Transpose8x8Bits(x);
    const size_t column = static_cast<size_t>(LowestColumn(s, j0, count));
    for (uint32_t k = 0; k < 8; ++k)
        PutBits(out[i0 + k], column, static_cast<uint32_t>(x >> (8 * (7 - k))) & 0xFFu, count);
}

#if defined(__SSE2__)

// The strip row that goes to the t-th lowest of the columns of rows
// j0 ... j0 + count - 1.
inline const uint8_t *RowAtColumn(const StripColumns &s, uint32_t j0, uint32_t count, uint32_t t) {
    return s.row[s.step > 0 ? j0 + t : j0 + count - 1 - t];
}

inline __m128i Load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i Load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void StoreLow8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
inline void StoreHigh8(uint8_t *p, __m128i v) { StoreLow8(p, _mm_unpackhi_epi64(v, v)); }

// a[t] holds 8 bytes (columns of a row, in its low half); on return c[k]
// holds, in its low and high halves, byte 2k and byte 2k + 1 of every a[t],
// t = 0 ... 7 in ascending byte order.
inline void Transpose8x8Bytes(const __m128i a[8], __m128i c[4]) {
    const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
    const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    c[0] = _mm_unpacklo_epi32(u0, u2);
    c[1] = _mm_unpackhi_epi32(u0, u2);
    c[2] = _mm_unpacklo_epi32(u1, u3);
    c[3] = _mm_unpackhi_epi32(u1, u3);
}

// 1-byte pixels: 8 rows into 8 lines.
void Kernel1(uint8_t *const *out, uint32_t i0, uint32_t first, const StripColumns &s, uint32_t j0) {
    __m128i a[8], c[4];
    for (uint32_t t = 0; t < 8; ++t) a[t] = Load8(RowAtColumn(s, j0, 8, t) + first + i0);
    Transpose8x8Bytes(a, c);
    const ptrdiff_t column = LowestColumn(s, j0, 8);
    for (uint32_t k = 0; k < 4; ++k) {
        StoreLow8(out[i0 + 2 * k] + column, c[k]);
        StoreHigh8(out[i0 + 2 * k + 1] + column, c[k]);
    }
}

// 2-byte pixels: 4 rows into 8 lines, 8 bytes a line.
void Kernel2(uint8_t *const *out, uint32_t i0, uint32_t first, const StripColumns &s, uint32_t j0) {
    const size_t offset = 2 * (static_cast<size_t>(first) + i0);
    const __m128i a0 = Load16(RowAtColumn(s, j0, 4, 0) + offset),
                  a1 = Load16(RowAtColumn(s, j0, 4, 1) + offset);
    const __m128i a2 = Load16(RowAtColumn(s, j0, 4, 2) + offset),
                  a3 = Load16(RowAtColumn(s, j0, 4, 3) + offset);
    const __m128i t0 = _mm_unpacklo_epi16(a0, a1), t1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i t2 = _mm_unpacklo_epi16(a2, a3), t3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2), _mm_unpacklo_epi32(t1, t3),
                          _mm_unpackhi_epi32(t1, t3)};
    const ptrdiff_t column = 2 * LowestColumn(s, j0, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        StoreLow8(out[i0 + 2 * k] + column, c[k]);
        StoreHigh8(out[i0 + 2 * k + 1] + column, c[k]);
    }
}

// 3-byte pixels: every row into 5 lines.  One load takes a row's 5 pixels
// (with the byte before them, so that no byte after them is read); each
// pixel then leaves as four bytes, the fourth replaced by the next column's
// store, and the last column as exactly three.  Needs a byte before pixel
// first + i0.
void Kernel3(uint8_t *const *out, uint32_t i0, uint32_t first, const StripColumns &s) {
    const size_t offset = 3 * (static_cast<size_t>(first) + i0) - 1;
    uint8_t *const line[5] = {out[i0], out[i0 + 1], out[i0 + 2], out[i0 + 3], out[i0 + 4]};
    const size_t lowest = 3 * static_cast<size_t>(LowestColumn(s, 0, s.rows));
    auto store4 = [](uint8_t *to, uint32_t v) { std::memcpy(to, &v, 4); };
    for (uint32_t t = 0; t + 1 < s.rows; ++t) {
        const __m128i a = Load16(RowAtColumn(s, 0, s.rows, t) + offset);
        const size_t column = lowest + 3 * static_cast<size_t>(t);
        store4(line[0] + column, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 1))));
        store4(line[1] + column, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 4))));
        store4(line[2] + column, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 7))));
        store4(line[3] + column, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 10))));
        store4(line[4] + column, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 12))) >> 8);
    }
    const uint8_t *last = RowAtColumn(s, 0, s.rows, s.rows - 1) + offset + 1;
    const size_t column = lowest + 3 * static_cast<size_t>(s.rows - 1);
    for (uint32_t k = 0; k < 5; ++k) std::memcpy(line[k] + column, last + 3 * k, 3);
}

// 4-byte pixels: 2 rows into 4 lines, 8 bytes a line.
void Kernel4(uint8_t *const *out, uint32_t i0, uint32_t first, const StripColumns &s, uint32_t j0) {
    const size_t offset = 4 * (static_cast<size_t>(first) + i0);
    const __m128i a0 = Load16(RowAtColumn(s, j0, 2, 0) + offset),
                  a1 = Load16(RowAtColumn(s, j0, 2, 1) + offset);
    const __m128i c0 = _mm_unpacklo_epi32(a0, a1), c1 = _mm_unpackhi_epi32(a0, a1);
    const ptrdiff_t column = 4 * LowestColumn(s, j0, 2);
    StoreLow8(out[i0] + column, c0);
    StoreHigh8(out[i0 + 1] + column, c0);
    StoreLow8(out[i0 + 2] + column, c1);
    StoreHigh8(out[i0 + 3] + column, c1);
}

#endif  // __SSE2__

// A size the pixel moves of which are known at compile time.
void SizedBlockOf(size_t pixelBytes, uint8_t *const *out, uint32_t i0, uint32_t lines, uint32_t first,
                  const StripColumns &s, uint32_t j0, uint32_t count) {
    switch (pixelBytes) {
    case 1: SizedBlock<1>(out, i0, lines, first, s, j0, count); break;
    case 2: SizedBlock<2>(out, i0, lines, first, s, j0, count); break;
    case 3: SizedBlock<3>(out, i0, lines, first, s, j0, count); break;
    default: SizedBlock<4>(out, i0, lines, first, s, j0, count); break;
    }
}

}  // namespace

void WriteStripColumnsPlain(size_t pixelBytes, uint8_t *const *out, uint32_t lines, uint32_t first,
                            const StripColumns &strip) {
    PlainBlock(pixelBytes, out, 0, lines, first, strip, 0, strip.rows);
}

void WriteBilevelStripColumnsPlain(uint8_t *const *out, uint32_t lines, uint32_t first,
                                   const StripColumns &strip) {
    PlainBilevelBlock(out, 0, lines, first, strip, 0, strip.rows);
}

void WriteStripColumnsSse2(size_t pixelBytes, uint8_t *const *out, uint32_t lines, uint32_t first,
                           const StripColumns &strip) {
#if defined(__SSE2__)
    using Kernel = void (*)(uint8_t *const *, uint32_t, uint32_t, const StripColumns &, uint32_t);
    Kernel kernel = nullptr;
    uint32_t kernelRows = 0, kernelLines = 0;
    switch (pixelBytes) {
    case 1:
        kernel = Kernel1;
        kernelRows = 8;
        kernelLines = 8;
        break;
    case 2:
        kernel = Kernel2;
        kernelRows = 4;
        kernelLines = 8;
        break;
    case 4:
        kernel = Kernel4;
        kernelRows = 2;
        kernelLines = 4;
        break;
    default: {
        // 3-byte pixels: groups of five lines, the row start by the plain move.
        uint32_t i0 = 0;
        if (first == 0) {
            SizedBlock<3>(out, 0, 1, first, strip, 0, strip.rows);
            i0 = 1;
        }
        for (; i0 + 5 <= lines; i0 += 5) Kernel3(out, i0, first, strip);
        SizedBlock<3>(out, i0, lines - i0, first, strip, 0, strip.rows);
        return;
    }
    }
    if (kernel) {
        const uint32_t wholeRows = strip.rows - strip.rows % kernelRows;
        const uint32_t wholeLines = lines - lines % kernelLines;
        for (uint32_t i0 = 0; i0 < wholeLines; i0 += kernelLines)
            for (uint32_t j0 = 0; j0 < wholeRows; j0 += kernelRows) kernel(out, i0, first, strip, j0);
        SizedBlockOf(pixelBytes, out, 0, wholeLines, first, strip, wholeRows, strip.rows - wholeRows);
        SizedBlockOf(pixelBytes, out, wholeLines, lines - wholeLines, first, strip, 0, strip.rows);
        return;
    }
#endif
    SizedBlockOf(pixelBytes, out, 0, lines, first, strip, 0, strip.rows);
}

void WriteBilevelStripColumns(uint8_t *const *out, uint32_t lines, uint32_t first,
                              const StripColumns &strip) {
    const uint32_t wholeLines = lines - lines % 8;
    for (uint32_t i0 = 0; i0 < wholeLines; i0 += 8)
        for (uint32_t j0 = 0; j0 < strip.rows; j0 += 8) {
            const uint32_t count = strip.rows - j0 < 8 ? strip.rows - j0 : 8;
            BilevelKernel(out, i0, first, strip, j0, count);
        }
    PlainBilevelBlock(out, wholeLines, lines - wholeLines, first, strip, 0, strip.rows);
}

}  // namespace kep
