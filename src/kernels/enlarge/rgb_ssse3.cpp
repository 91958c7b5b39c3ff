// The 3-byte enlargement by blocks, SSSE3: sixteen destination bytes a
// block, one block a step, then the walk (the blocks are made in
// rgb_blocks.cpp).
//
//   BlendLanes: a + ((b - a)·frac >> 8) in 16-bit lanes
//   EnlargeRgbBlocksFrom: blocks first ... first + count - 1
//   EnlargeRgbBlocksSsse3

#include "kernels/enlarge/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
namespace {

// a + ((b - a)·frac >> 8), the shift arithmetic, is the high half of the
// signed product (b - a)·128 × 2·frac exactly (both factors fit 16 signed
// bits), as in the 8-bit blocks.  The shuffles put each byte straight into
// a 16-bit lane, so no unpacking is needed.
__attribute__((target("ssse3"))) inline __m128i BlendLanes(__m128i a, __m128i b, __m128i weights) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 7), weights));
}

}  // namespace

__attribute__((target("ssse3"))) void EnlargeRgbBlocksFrom(const RgbBlockPair *pairs, uint32_t first,
                                                           uint32_t count, uint8_t *destination,
                                                           const uint8_t *source) {
#pragma GCC unroll 4
    for (uint32_t r = first; r < first + count; ++r, destination += kRgbBlockBytes) {
        const RgbBlockPair &pair = pairs[r / 2];
        const uint32_t h = r % 2;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.low + 16 * h));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.high + 16 * h));
        const uint8_t *window = source + pair.base[h];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + kRgbPixelBytes));
        const __m128i lo =
            BlendLanes(_mm_shuffle_epi8(a, low), _mm_shuffle_epi8(b, low),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.weightsLow + 8 * h)));
        const __m128i hi =
            BlendLanes(_mm_shuffle_epi8(a, high), _mm_shuffle_epi8(b, high),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.weightsHigh + 8 * h)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_packus_epi16(lo, hi));
    }
}

void EnlargeRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargeRgbBlocksFrom(plan.rgbEnlarge, 0, plan.rgbEnlargeCount, destination, source);
    EnlargeRgbFrom(plan, destination, source, plan.rgbEnlargeCount * kRgbBlockBytes);
}

}  // namespace kep

#endif
