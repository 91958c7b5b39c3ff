// The two-line blends that take AVX2: 32 bytes of each line a step, the
// rest by the row below.
//
//   BlendedTopBits32 / BlendBytesAvx2 / BlendGray16Avx2 / BlendBilevelAvx2
//
// Each step is an SSE2 step twice over (lines_sse2.cpp; the bytes' is that
// of the bilevel rows, with the shift and an unsigned pack).  Unpacking and
// packing both work within each 16-byte half, so the packed bytes come
// back in the order loaded.  (32-bit Windows stacks are only 4-byte
// aligned; the compiler realigns the frames that spill 32-byte registers.)

#include "kernels/blend/lines.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include <cstring>

namespace kep {
namespace {

__attribute__((target("avx2"))) inline __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Thirty-two blended pixels as the top bits of a byte mask, as
// BlendedTopBits takes sixteen.
__attribute__((target("avx2"))) inline uint32_t BlendedTopBits32(const uint8_t *first, const uint8_t *second,
                                                                 __m256i f, __m256i g) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = Load(first), b = Load(second);
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), g),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), f));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), g),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), f));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(lo, hi)));
}

}  // namespace

__attribute__((target("avx2"))) void BlendBytesAvx2(uint8_t *destination, const uint8_t *first,
                                                    const uint8_t *second, size_t count, uint32_t fraction) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(fraction));
    const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(256 - fraction));
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = Load(first + i), b = Load(second + i);
        const __m256i lo =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), g),
                                               _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), f)),
                              8);
        const __m256i hi =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), g),
                                               _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), f)),
                              8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i), _mm256_packus_epi16(lo, hi));
    }
    BlendBytesSse2(destination + i, first + i, second + i, count - i, fraction);
}

// The products of 16-bit samples take 32-bit lanes; the results lie in
// 0 ... 65,535, which the unsigned pack of AVX2 takes as they are.
__attribute__((target("avx2"))) void BlendGray16Avx2(uint16_t *destination, const uint16_t *first,
                                                     const uint16_t *second, size_t count,
                                                     uint32_t fraction) {
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(fraction));
    const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(256 - fraction));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(second + i));
        const __m256i alow = _mm256_mullo_epi16(a, g), ahigh = _mm256_mulhi_epu16(a, g);
        const __m256i blow = _mm256_mullo_epi16(b, f), bhigh = _mm256_mulhi_epu16(b, f);
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_unpacklo_epi16(alow, ahigh), _mm256_unpacklo_epi16(blow, bhigh)), 8);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_unpackhi_epi16(alow, ahigh), _mm256_unpackhi_epi16(blow, bhigh)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i), _mm256_packus_epi32(lo, hi));
    }
    BlendGray16Sse2(destination + i, first + i, second + i, count - i, fraction);
}

__attribute__((target("avx2"))) void BlendBilevelAvx2(uint8_t *destination, const uint8_t *first,
                                                      const uint8_t *second, size_t count,
                                                      uint32_t fraction) {
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(fraction));
    const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(256 - fraction));
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const uint64_t word = uint64_t{BlendedTopBits32(first + i, second + i, f, g)} |
                              uint64_t{BlendedTopBits32(first + i + 32, second + i + 32, f, g)} << 32;
        const uint64_t bytes = ReverseBitsInBytes(word);
        std::memcpy(destination + i / 8, &bytes, 8);
    }
    BlendBilevelPlain(destination + i / 8, first + i, second + i, count - i, fraction);
}

}  // namespace kep

#endif
