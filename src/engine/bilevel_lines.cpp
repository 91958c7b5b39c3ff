// Packed bilevel lines for mirror, flip and half turn, and their unpacking
// and packing for smooth resizing (the contract is in bilevel_lines.h).
//
//   BigEndianWord / StoreBigEndian: 64 pixels at a time, first in the top bit
//   ReverseBitsInBytes: eight bytes' bit orders turned round at once
//   CopyBilevelLine, MirrorBilevelLine, UnpackBilevelLine, PackBilevelLine
//   The plain forms, through the conversion library

#include "engine/bilevel_lines.h"
#include "engine/bilevel_pixels.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/line_reversal.h"
#include "kepcnv.h"

namespace kep {

namespace {

// Each source byte as eight unpacked pixels, in memory order.
std::array<uint64_t, 256> MakeUnpackedBytes() {
    std::array<uint64_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint8_t bytes[8];
        for (uint32_t b = 0; b < 8; ++b) bytes[b] = (v & (0x80u >> b)) ? 255 : 0;
        std::memcpy(&table[v], bytes, 8);
    }
    return table;
}
const std::array<uint64_t, 256> kUnpackedBytes = MakeUnpackedBytes();

// 8 bytes as one number whose top bit is the first byte's top bit: one
// load and a byte swap.
inline uint64_t BigEndianWord(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}
inline void StoreBigEndian(uint8_t *bytes, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, 8);
}

// The bits of each byte turned round, the bytes left in place.
inline uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Clears the bits past pixel W - 1 in the last of the (W + 7) / 8 bytes.
inline void ClearTail(uint8_t *destination, uint32_t W) {
    if (W % 8) destination[(W - 1) / 8] &= static_cast<uint8_t>(0xFF00u >> (W % 8));
}

// The 8 source pixels from bit position `start` (which may lie before the
// line: those pixels read as clear) as one byte, first pixel in the top bit.
// `last` is the index of the last byte that may be read.
inline uint32_t SourceByte(const uint8_t *source, int64_t start, int64_t last) {
    const int64_t index = start >> 3;  // floor, also for negative positions
    const uint32_t shift = static_cast<uint32_t>(start & 7);
    const uint32_t high = index >= 0 ? source[index] : 0u;
    const uint32_t low = shift && index + 1 >= 0 && index + 1 <= last ? source[index + 1] : 0u;
    return ((high << shift) | (low >> (8 - shift))) & 0xFFu;
}

}  // namespace

void CopyBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W) {
    if (W == 0) return;
    const uint32_t bytes = (W + 7) / 8;
    const int64_t last = (static_cast<int64_t>(p) + W - 1) / 8;
    if (p == 0) {
        std::memcpy(destination, source, bytes);
    } else {
        // Whole words while the byte after each is still part of the line.
        uint32_t k = 0;
        for (; k + 8 <= static_cast<uint64_t>(last); k += 8)
            StoreBigEndian(destination + k, (BigEndianWord(source + k) << p) | (source[k + 8] >> (8 - p)));
        for (; k < bytes; ++k)
            destination[k] = static_cast<uint8_t>(SourceByte(source, int64_t{k} * 8 + p, last));
    }
    ClearTail(destination, W);
}

// Destination byte k holds the source pixels from position p + W - 8 - 8k
// on, in the reverse order; 8 destination bytes are one reversed word.
void MirrorBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W) {
    if (W == 0) return;
    const uint32_t bytes = (W + 7) / 8;
    const int64_t last = (static_cast<int64_t>(p) + W - 1) / 8;
    const int64_t first = static_cast<int64_t>(p) + W - 8;  // start of byte 0's pixels
    const uint32_t shift = static_cast<uint32_t>(first & 7);
    uint32_t k = 0;
    for (; k + 8 <= bytes && first - 8 * int64_t{k} - 56 >= 0; k += 8) {
        const int64_t index = (first - 8 * int64_t{k} - 56) >> 3;
        uint64_t word = BigEndianWord(source + index);
        if (shift) word = (word << shift) | (source[index + 8] >> (8 - shift));
        // Storing the word reversed big-endian first is storing it
        // little-endian with each byte's bits reversed: the two byte swaps
        // cancel.
        uint64_t reversed = ReverseBitsInBytes(word);
        if constexpr (std::endian::native == std::endian::big) reversed = __builtin_bswap64(reversed);
        std::memcpy(destination + k, &reversed, 8);
    }
    for (; k < bytes; ++k) destination[k] = kReversedBytes[SourceByte(source, first - 8 * int64_t{k}, last)];
    ClearTail(destination, W);
}

// Sixteen pixels a vector where SSE2 is there: each source byte spread over
// eight lanes, each lane testing its own bit; the table takes the rest.
void UnpackBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t count) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i bit = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    auto unpack = [&bit](uint8_t *to, __m128i twoBytes) {  // the pair in lanes 0 ... 7 and 8 ... 15
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_cmpeq_epi8(_mm_and_si128(twoBytes, bit), bit));
    };
    for (; i + 64 <= count; i += 64) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + i / 8));
        const __m128i doubled = _mm_unpacklo_epi8(bytes, bytes);
        const __m128i low = _mm_unpacklo_epi16(doubled, doubled), high = _mm_unpackhi_epi16(doubled, doubled);
        unpack(destination + i, _mm_unpacklo_epi32(low, low));
        unpack(destination + i + 16, _mm_unpackhi_epi32(low, low));
        unpack(destination + i + 32, _mm_unpacklo_epi32(high, high));
        unpack(destination + i + 48, _mm_unpackhi_epi32(high, high));
    }
    for (; i + 16 <= count; i += 16) {
        __m128i v = _mm_cvtsi32_si128(source[i / 8] | source[i / 8 + 1] << 8);
        v = _mm_unpacklo_epi8(v, v);
        v = _mm_unpacklo_epi16(v, v);
        unpack(destination + i, _mm_unpacklo_epi32(v, v));
    }
#endif
    for (; i + 8 <= count; i += 8) std::memcpy(destination + i, &kUnpackedBytes[source[i / 8]], 8);
    for (; i < count; ++i) destination[i] = (source[i / 8] & (0x80u >> (i % 8))) ? 255 : 0;
}

void PackBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t count, uint8_t threshold) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // x > threshold as x == max(x, threshold + 1); the sign bits of the
    // comparison come out with the first pixel in bit 0, so each byte of
    // them is turned round.  Nothing exceeds 255.
    if (threshold < 255) {
        const __m128i above = _mm_set1_epi8(static_cast<char>(threshold + 1));
        for (; i + 16 <= count; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
            const uint32_t set =
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v)));
            destination[i / 8] = kReversedBytes[set & 0xFFu];
            destination[i / 8 + 1] = kReversedBytes[set >> 8];
        }
    }
#endif
    for (; i < count; i += 8) {
        uint32_t byte = 0;
        for (uint32_t b = 0; b < 8 && i + b < count; ++b)
            byte |= (source[i + b] > threshold ? 0x80u : 0u) >> b;
        destination[i / 8] = static_cast<uint8_t>(byte);
    }
}

// Packing threshold for unpacked lines, which hold only 0 and 255.
constexpr int32_t kPackThreshold = 127;

void CopyBilevelLinePlain(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W,
                          uint8_t *scratch) {
    CnvUnpackBits(scratch, source, static_cast<int32_t>(p + W), 0);
    CnvPackBits(destination, scratch + p, static_cast<int32_t>(W), kPackThreshold, 0);
}

void MirrorBilevelLinePlain(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W,
                            uint8_t *scratch) {
    CnvUnpackBits(scratch, source, static_cast<int32_t>(p + W), 0);
    ReverseGray8(scratch + p, W);
    CnvPackBits(destination, scratch + p, static_cast<int32_t>(W), kPackThreshold, 0);
}

}  // namespace kep
