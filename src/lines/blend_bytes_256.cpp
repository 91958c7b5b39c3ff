// The two-line byte blend 32 bytes a step, for processors with AVX2: the
// vertical step of smooth enlargement for 8-bit and 3- or 4-byte lines,
// where the 16-byte steps of SSE2 left the blend short of what the memory
// could take.
//
//   HaveByteBlends256: whether the steps may run here
//   BlendBytes256: the steps from the lines' start
//
// Each step is BlendBytes' 16-byte step twice over (bilinear_blend.cpp):
// floor((a·(256 - f) + b·f) / 256) in 16-bit lanes, which equals
// a + floor((b - a)·f / 256).  Unpacking and packing both work within each
// 16-byte half, so the packed bytes come back in the order loaded.

#include "lines/bilinear_lines.h"
#include "interfaces/cpu_features.h"

namespace kep {

#if defined(KEP_X86_DISPATCH)
bool HaveByteBlends256() { return CpuHasAvx2(); }

// Reads each 32-byte block of both lines before it writes the block, so
// the destination may be either line (but not overlap one elsewhere).
__attribute__((target("avx2"))) int32_t BlendBytes256(uint8_t *destination, const uint8_t *first,
                                                      const uint8_t *second, int32_t count,
                                                      int32_t fraction) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(fraction));
    const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(256 - fraction));
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(second + i));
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
    return i;
}
#else
bool HaveByteBlends256() { return false; }

int32_t BlendBytes256(uint8_t *, const uint8_t *, const uint8_t *, int32_t, int32_t) { return 0; }
#endif

}  // namespace kep
