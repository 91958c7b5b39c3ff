// The 3-byte enlargement by blocks, AVX2: a pair of blocks a step, one in
// each 16-byte half, then an odd last block by the SSSE3 form and the walk.
//
//   BlendLanes / EnlargeRgbTwoBlocks: a pair a step
//   EnlargeRgbBlocksAvx2

#include "kernels/enlarge/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include "kernels/halves_avx2.h"

namespace kep {
namespace {

// The SSSE3 form's BlendLanes in each half.
__attribute__((target("avx2"))) inline __m256i BlendLanes(__m256i a, __m256i b, __m256i weights) {
    return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), weights));
}

// A pair of blocks a step, one in each 16-byte half: the shuffles, products
// and packing of AVX2 stay within their half, so each half is the SSSE3
// form's block, operation for operation.  Returns the blocks done (whole
// pairs only).
__attribute__((target("avx2"))) uint32_t EnlargeRgbTwoBlocks(const RgbBlockPair *pairs, uint32_t count,
                                                             uint8_t *destination, const uint8_t *source) {
    const RgbBlockPair *const end = pairs + count / 2;
    // Unrolled, the steps of neighbouring pairs overlap better.
#pragma GCC unroll 4
    for (const RgbBlockPair *at = pairs; at < end; ++at, destination += 2 * kRgbBlockBytes) {
        const RgbBlockPair &pair = *at;
        const uint8_t *w1 = source + pair.base[0], *w2 = source + pair.base[1];
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.low));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.high));
        const __m256i a = Halves(w1, w2), b = Halves(w1 + kRgbPixelBytes, w2 + kRgbPixelBytes);
        const __m256i lo = BlendLanes(_mm256_shuffle_epi8(a, low), _mm256_shuffle_epi8(b, low),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.weightsLow)));
        const __m256i hi =
            BlendLanes(_mm256_shuffle_epi8(a, high), _mm256_shuffle_epi8(b, high),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.weightsHigh)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), _mm256_packus_epi16(lo, hi));
    }
    return count / 2 * 2;
}

}  // namespace

void EnlargeRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    const uint32_t done = EnlargeRgbTwoBlocks(plan.rgbEnlarge, plan.rgbEnlargeCount, destination, source);
    EnlargeRgbBlocksFrom(plan.rgbEnlarge, done, plan.rgbEnlargeCount - done,
                         destination + done * kRgbBlockBytes, source);
    EnlargeRgbFrom(plan, destination, source, plan.rgbEnlargeCount * kRgbBlockBytes);
}

}  // namespace kep

#endif
