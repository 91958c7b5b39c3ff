// The two-line blends that take SSE2: 16 bytes of each line a step (64
// pixels of the bilevel blend), the rest by the plain rows.  (The plain
// byte and float loops, which the compiler vectorises itself, leave
// 16-byte steps of our own nothing to gain: lines_table.cpp.)
//
//   Load / Store / FullProducts / BlendedTopBits
//   BlendGray16Sse2 / BlendBilevelSse2
//
// Each step loads a block of both lines before it stores the block, which
// keeps the plain loop's result when the destination is one of the lines.

#include "kernels/blend/lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace kep {
namespace {

inline __m128i Load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void Store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// The full 32-bit products of unsigned 16-bit lanes.
inline void FullProducts(__m128i a, __m128i g, __m128i *lo, __m128i *hi) {
    const __m128i low = _mm_mullo_epi16(a, g), high = _mm_mulhi_epu16(a, g);
    *lo = _mm_unpacklo_epi16(low, high);
    *hi = _mm_unpackhi_epi16(low, high);
}

// Sixteen blended pixels as the top bits of a byte mask.  The blend is the
// sum a (256 - f) + b f (below 2^16) shifted down by 8, so it is above 127
// exactly when the sum's bit 15 is set; read as signed, such sums are the
// negative ones, and the signed pack keeps the sign in each byte's top bit.
inline uint32_t BlendedTopBits(const uint8_t *first, const uint8_t *second, __m128i f, __m128i g) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Load(first), b = Load(second);
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}

}  // namespace

// floor((a (256 - f) + b f) / 256) = a + floor((b - a) f / 256), as a 256 is
// a whole multiple of 256, in 32 bits; the results, below 2^16, are packed
// with a bias because the only pack of SSE2 is signed.
void BlendGray16Sse2(uint16_t *destination, const uint16_t *first, const uint16_t *second, size_t count,
                     uint32_t fraction) {
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
    const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(-32768));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = Load(first + i), b = Load(second + i);
        __m128i alo, ahi, blo, bhi;
        FullProducts(a, g, &alo, &ahi);
        FullProducts(b, f, &blo, &bhi);
        const __m128i lo = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(alo, blo), 8), bias32);
        const __m128i hi = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(ahi, bhi), 8), bias32);
        Store(destination + i, _mm_xor_si128(_mm_packs_epi32(lo, hi), bias16));
    }
    BlendGray16Plain(destination + i, first + i, second + i, count - i, fraction);
}

void BlendBilevelSse2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                      uint32_t fraction) {
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
    const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const uint64_t word = uint64_t{BlendedTopBits(first + i, second + i, f, g)} |
                              uint64_t{BlendedTopBits(first + i + 16, second + i + 16, f, g)} << 16 |
                              uint64_t{BlendedTopBits(first + i + 32, second + i + 32, f, g)} << 32 |
                              uint64_t{BlendedTopBits(first + i + 48, second + i + 48, f, g)} << 48;
        const uint64_t bytes = ReverseBitsInBytes(word);
        std::memcpy(destination + i / 8, &bytes, 8);
    }
    BlendBilevelPlain(destination + i / 8, first + i, second + i, count - i, fraction);
}

}  // namespace kep

#endif
