// The two-line blends that take SSE2: 16 bytes of each line a step (64
// pixels of the bilevel blend), the rest by the plain rows.
//
//   Load / Store / FullProducts / BlendedTopBits / BlendedPair
//   BlendBytesSse2 / BlendGray16Sse2 / BlendFloatSse2 / BlendBilevelSse2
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

// floor((a (256 - f) + b f) / 256) in 16-bit lanes: both products and their
// sum fit 16 unsigned bits for 8-bit samples.
void BlendBytesSse2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                    uint32_t fraction) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
    const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = Load(first + i), b = Load(second + i);
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f)),
                                          8);
        Store(destination + i, _mm_packus_epi16(lo, hi));
    }
    BlendBytesPlain(destination + i, first + i, second + i, count - i, fraction);
}

// The same identity on 16-bit samples, in 32 bits; the results, below 2^16, are packed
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

// Four pixels a step in two pairs of double lanes.  The plain row's
// ((b - a) f) / 256 is one product (b - a) (f / 256) here: f / 256 is exact,
// and scaling by 2^-8 commutes with rounding while the result stays a
// normal double; (b - a) f is zero or at least 2^-149 in magnitude (a
// difference of floats is a multiple of the least subnormal) and below
// 2^137, so it does.  The sum is taken as t + a, the order of the plain
// loop's compiled sum, which decides the payload where both are NaNs (the
// step's).
inline __m128d BlendedPair(__m128d a, __m128d b, __m128d weight) {
    const __m128d t = _mm_mul_pd(_mm_sub_pd(b, a), weight);
    return _mm_add_pd(t, a);
}

void BlendFloatSse2(float *destination, const float *first, const float *second, size_t count,
                    uint32_t fraction) {
    const __m128d weight = _mm_set1_pd(static_cast<double>(fraction) / 256.0);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 a = _mm_loadu_ps(first + i), b = _mm_loadu_ps(second + i);
        const __m128d lo = BlendedPair(_mm_cvtps_pd(a), _mm_cvtps_pd(b), weight);
        const __m128d hi =
            BlendedPair(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)), weight);
        _mm_storeu_ps(destination + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
    BlendFloatPlain(destination + i, first + i, second + i, count - i, fraction);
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
