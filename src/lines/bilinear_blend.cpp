// Two-line blends: one line mixed from two of equal length with one weight,
// the vertical step of smooth enlargement.
//
//   BlendIntegersPlain<Sample>: a + floor((b - a) * f / 256), a pixel at a time
//   BlendBytes / BlendWords: the same, sixteen or eight pixels at a time
//   The exports: KepScaleBilinear, KepScaleBilinearGray12,
//                KepScaleBilinearGray16, KepScaleBilinearFloat
//
// The weight f is the second line's share in 1/256 (0 ... 255), so the
// second line alone cannot be asked for.  Every pixel is read before it is
// written, so the destination may be one of the two lines.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kepxfm.h"
#include "lines/bilinear_lines.h"

namespace kep {
namespace {

inline int32_t LowCount(int32_t count) { return count & 0xFFFF; }
inline int32_t LowFraction(int32_t fraction) { return fraction & 0xFF; }

// The difference is signed and the shift arithmetic, so a falling step
// rounds toward minus infinity: the result stays between a and b and needs
// no clamping.
template <typename Sample>
void BlendIntegersPlain(Sample *destination, const Sample *first, const Sample *second,
                        int32_t count, int32_t fraction) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = first[i];
        const int32_t difference = static_cast<int32_t>(second[i]) - a;
        destination[i] = static_cast<Sample>(a + ((difference * fraction) >> 8));
    }
}

// Wide steps read a block before they write it, which keeps the plain
// loop's result when the destination is one of the lines; a destination
// that overlaps a line at some other offset takes the plain loop.
template <typename Sample>
bool MayBlendWide(const Sample *destination, const Sample *first, const Sample *second,
                  int32_t count) {
    auto apart = [count](const Sample *p, const Sample *q) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
        const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(Sample);
        return a == b || a + bytes <= b || b + bytes <= a;
    };
    return apart(destination, first) && apart(destination, second);
}

// a + floor((b - a)·f / 256) = floor((a·(256 - f) + b·f) / 256), as a·256 is a
// whole multiple of 256; both products and their sum fit 16 unsigned bits
// for 8-bit samples.
void BlendBytes(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                int32_t fraction) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (MayBlendWide(destination, first, second, count)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
        const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
        for (; i + 16 <= count; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + i));
            const __m128i lo = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g),
                              _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f)), 8);
            const __m128i hi = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g),
                              _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f)), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    BlendIntegersPlain(destination + i, first + i, second + i, count - i, fraction);
}

#if defined(__SSE2__)
// The full 32-bit products of unsigned 16-bit lanes.
inline void WideProducts(__m128i a, __m128i g, __m128i *lo, __m128i *hi) {
    const __m128i low = _mm_mullo_epi16(a, g), high = _mm_mulhi_epu16(a, g);
    *lo = _mm_unpacklo_epi16(low, high);
    *hi = _mm_unpackhi_epi16(low, high);
}
#endif

// The same identity on 16-bit samples, in 32 bits; the results, below 2^16,
// are packed with a bias because the only pack of SSE2 is signed.
void BlendWords(uint16_t *destination, const uint16_t *first, const uint16_t *second,
                int32_t count, int32_t fraction) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (MayBlendWide(destination, first, second, count)) {
        const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
        const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
        const __m128i bias32 = _mm_set1_epi32(32768);
        const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(-32768));
        for (; i + 8 <= count; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + i));
            __m128i alo, ahi, blo, bhi;
            WideProducts(a, g, &alo, &ahi);
            WideProducts(b, f, &blo, &bhi);
            const __m128i lo = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(alo, blo), 8), bias32);
            const __m128i hi = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(ahi, bhi), 8), bias32);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i),
                             _mm_xor_si128(_mm_packs_epi32(lo, hi), bias16));
        }
    }
#endif
    BlendIntegersPlain(destination + i, first + i, second + i, count - i, fraction);
}

}  // namespace

void BlendLineBytesPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                         int32_t count, int32_t fraction) {
    BlendIntegersPlain(destination, first, second, count, fraction);
}

void BlendLineWordsPlain(uint16_t *destination, const uint16_t *first, const uint16_t *second,
                         int32_t count, int32_t fraction) {
    BlendIntegersPlain(destination, first, second, count, fraction);
}

}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *destination, const uint8_t *first,
                                          const uint8_t *second, int32_t count, int32_t fraction) {
    kep::BlendBytes(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count,
                                                int32_t fraction) {
    kep::BlendWords(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count,
                                                int32_t fraction) {
    kep::BlendWords(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

// Evaluated in double and rounded to single precision once, on the store.
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *destination, const float *first,
                                               const float *second, int32_t count,
                                               int32_t fraction) {
    const int32_t n = kep::LowCount(count);
    const double f = kep::LowFraction(fraction);
    for (int32_t i = 0; i < n; ++i) {
        const double a = first[i];
        const double b = second[i];
        destination[i] = static_cast<float>(a + (b - a) * f / 256.0);
    }
}

}  // extern "C"
