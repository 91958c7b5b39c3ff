// Two-line blends: one line mixed from two of equal length with one weight,
// the vertical step of smooth enlargement.
//
//   BlendIntegersPlain<Sample>: a + floor((b - a) * f / 256), a pixel at a time
//   BlendBytes / BlendWords: the same, sixteen (or 32) or eight pixels at a
//     time; BlendLineBytesWide, the byte blend's forms open to the tests
//   BlendLinePacked / BlendLinePackedWide / BlendLinePackedPlain: a byte
//     blend kept as bits, 32 or 16 pixels a step or one at a time
//   The exports: KepScaleBilinear, KepScaleBilinearGray12,
//                KepScaleBilinearGray16, KepScaleBilinearFloat
//
// The weight f is the second line's share in 1/256 (0 ... 255), so the
// second line alone cannot be asked for.  Every pixel is read before it is
// written, so the destination may be one of the two lines.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 32-byte steps where the processor has them.  (32-bit Windows stacks are
// only 4-byte aligned; the compiler realigns the frames that spill 32-byte
// registers.)

#include "kepxfm.h"
#include "lines/bilinear_lines.h"
#include "interfaces/cpu_features.h"

namespace kep {
namespace {

inline int32_t LowCount(int32_t count) { return count & 0xFFFF; }
inline int32_t LowFraction(int32_t fraction) { return fraction & 0xFF; }

// A blended bilevel pixel above this is set: the midpoint of 0 and 255.
constexpr uint32_t kPackThreshold = 127;

// The difference is signed and the shift arithmetic, so a falling step
// rounds toward minus infinity: the result stays between a and b and needs
// no clamping.
template <typename Sample>
void BlendIntegersPlain(Sample *destination, const Sample *first, const Sample *second, int32_t count,
                        int32_t fraction) {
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
bool MayBlendWide(const Sample *destination, const Sample *first, const Sample *second, int32_t count) {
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
// With use256, 32-byte steps first where the processor has them
// (blend_bytes_256.cpp).
void BlendBytes(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                int32_t fraction, bool use256) {
    static_cast<void>(use256);
    int32_t i = 0;
#if defined(__SSE2__)
    if (MayBlendWide(destination, first, second, count)) {
        if (use256 && HaveByteBlends256()) i = BlendBytes256(destination, first, second, count, fraction);
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
        const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
        for (; i + 16 <= count; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + i));
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g),
                                                            _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f)),
                                              8);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g),
                                                            _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f)),
                                              8);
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
void BlendWords(uint16_t *destination, const uint16_t *first, const uint16_t *second, int32_t count,
                int32_t fraction) {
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

// The blend of 8-bit pixels i of the two lines, from the identity above.
inline uint32_t BlendedByte(const uint8_t *first, const uint8_t *second, int32_t i, int32_t fraction) {
    return (static_cast<uint32_t>(first[i]) * static_cast<uint32_t>(256 - fraction) +
            static_cast<uint32_t>(second[i]) * static_cast<uint32_t>(fraction)) >>
           8;
}

// Pixels from `first` on, eight a byte, first in the top bit; the last
// byte's bits past the count clear.
void PackBlendFrom(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                   int32_t fraction, int32_t from) {
    for (int32_t i = from; i < count; i += 8) {
        uint32_t byte = 0;
        for (int32_t b = 0; b < 8 && i + b < count; ++b)
            if (BlendedByte(first, second, i + b, fraction) > kPackThreshold) byte |= 0x80u >> b;
        destination[i >> 3] = static_cast<uint8_t>(byte);
    }
}

#if defined(__SSE2__)
// The bits of each byte turned round, the bytes left in place.
inline uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Sixteen blended pixels as the top bits of a byte mask.  The blend is the
// sum a·(256 - f) + b·f (below 2^16) shifted down by 8, so it is above 127
// exactly when the sum's bit 15 is set; read as signed, such sums are the
// negative ones, and the signed pack keeps the sign in each byte's top bit.
inline uint32_t BlendedTopBits(const uint8_t *first, const uint8_t *second, __m128i f, __m128i g) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second));
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), g),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), g),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}
#endif

#if defined(KEP_X86_DISPATCH)
// The same for 32 pixels.  Unpacking and packing both work within each
// 16-byte half, so the packed bytes come back in the order loaded.
__attribute__((target("avx2"))) inline uint32_t BlendedTopBits256(const uint8_t *first, const uint8_t *second,
                                                                  __m256i f, __m256i g) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(second));
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), g),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), f));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), g),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), f));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(lo, hi)));
}

__attribute__((target("avx2"))) int32_t PackBlend256(uint8_t *destination, const uint8_t *first,
                                                     const uint8_t *second, int32_t count, int32_t fraction) {
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(fraction));
    const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(256 - fraction));
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const uint64_t word = static_cast<uint64_t>(BlendedTopBits256(first + i, second + i, f, g)) |
                              static_cast<uint64_t>(BlendedTopBits256(first + i + 32, second + i + 32, f, g))
                                  << 32;
        const uint64_t bytes = ReverseBitsInBytes(word);
        std::memcpy(destination + i / 8, &bytes, 8);
    }
    return i;
}
#endif

#if defined(__SSE2__)
int32_t PackBlend128(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                     int32_t fraction) {
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(fraction));
    const __m128i g = _mm_set1_epi16(static_cast<int16_t>(256 - fraction));
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const uint64_t word =
            static_cast<uint64_t>(BlendedTopBits(first + i, second + i, f, g)) |
            static_cast<uint64_t>(BlendedTopBits(first + i + 16, second + i + 16, f, g)) << 16 |
            static_cast<uint64_t>(BlendedTopBits(first + i + 32, second + i + 32, f, g)) << 32 |
            static_cast<uint64_t>(BlendedTopBits(first + i + 48, second + i + 48, f, g)) << 48;
        const uint64_t bytes = ReverseBitsInBytes(word);
        std::memcpy(destination + i / 8, &bytes, 8);
    }
    return i;
}
#endif

}  // namespace

// Sixty-four pixels at a time: the masks make one word whose byte k holds
// pixels 8k ... 8k + 7 with the first in the lowest bit; turning each byte
// round puts the first in the top bit, and the word stored low byte first
// (these processors are little-endian) is the eight destination bytes.
bool HavePackedBlends256() { return CpuHasAvx2(); }

void BlendLinePackedWide(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                         int32_t fraction, bool use256) {
    count = LowCount(count);
    fraction = LowFraction(fraction);
    int32_t i = 0;
#if defined(KEP_X86_DISPATCH)
    if (use256 && HavePackedBlends256()) i = PackBlend256(destination, first, second, count, fraction);
#else
    static_cast<void>(use256);
#endif
#if defined(__SSE2__)
    if (i == 0) i = PackBlend128(destination, first, second, count, fraction);
#endif
    PackBlendFrom(destination, first, second, count, fraction, i);
}

void BlendLinePacked(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                     int32_t fraction) {
    BlendLinePackedWide(destination, first, second, count, fraction, true);
}

void BlendLinePackedPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                          int32_t fraction) {
    PackBlendFrom(destination, first, second, LowCount(count), LowFraction(fraction), 0);
}

void BlendLineBytesWide(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                        int32_t fraction, bool use256) {
    BlendBytes(destination, first, second, LowCount(count), LowFraction(fraction), use256);
}

void BlendLineBytesPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count,
                         int32_t fraction) {
    BlendIntegersPlain(destination, first, second, count, fraction);
}

void BlendLineWordsPlain(uint16_t *destination, const uint16_t *first, const uint16_t *second, int32_t count,
                         int32_t fraction) {
    BlendIntegersPlain(destination, first, second, count, fraction);
}

}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                                          int32_t count, int32_t fraction) {
    kep::BlendBytes(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction), true);
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction) {
    kep::BlendWords(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction) {
    kep::BlendWords(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

// Evaluated in double and rounded to single precision once, on the store.
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *destination, const float *first, const float *second,
                                               int32_t count, int32_t fraction) {
    const int32_t n = kep::LowCount(count);
    const double f = kep::LowFraction(fraction);
    for (int32_t i = 0; i < n; ++i) {
        const double a = first[i];
        const double b = second[i];
        destination[i] = static_cast<float>(a + (b - a) * f / 256.0);
    }
}

}  // extern "C"
