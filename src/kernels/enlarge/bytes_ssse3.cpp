// The 8-bit enlargement by blocks, SSSE3: sixteen pixels a block, their
// neighbours by shuffles of the window under them, then the walk.
//
//   EnlargeBlocks: the plan's blocks, one a round
//   EnlargeGrayFrom: the pixels the blocks leave
//   EnlargeGrayBlocksSsse3

#include "kernels/enlarge/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {

// a + ((b - a)·frac >> 8) with the shift arithmetic is the high half of the
// signed product (b - a)·128 × 2·frac, exactly: both factors fit 16 signed
// bits ((b - a)·128 within ±32,640, 2·frac at most 510) and the high half
// of a product is its floor divided by 2^16.  The sum lies between a and b.
__attribute__((target("ssse3"))) void EnlargeBlocks(const LinePlan &plan, uint8_t *destination,
                                                    const uint8_t *source) {
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t c = 0; c < plan.blockCount; ++c, destination += kEnlargeBlockPixels) {
        const EnlargeBlock &block = plan.blocks[c];
        const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order));
        const uint8_t *window = source + block.base;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)), order);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 1)), order);
        const __m128i wlo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.weights));
        const __m128i whi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.weights + 8));
        const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
        const __m128i dlo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), alo), 7);
        const __m128i dhi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), ahi), 7);
        const __m128i lo = _mm_add_epi16(alo, _mm_mulhi_epi16(dlo, wlo));
        const __m128i hi = _mm_add_epi16(ahi, _mm_mulhi_epi16(dhi, whi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_packus_epi16(lo, hi));
    }
}

// The pixels the blocks leave, from `first` on, as the plain walk does them.
void EnlargeGrayFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t first) {
    const int32_t D = plan.D;
    for (int32_t i = first; i < D - 1; ++i) {
        const uint32_t pos = plan.positions[i];
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const uint8_t *a = source + (pos >> 8);
        const int32_t difference = static_cast<int32_t>(a[1]) - static_cast<int32_t>(a[0]);
        destination[i] = static_cast<uint8_t>(a[0] + ((difference * frac) >> 8));
    }
    destination[D - 1] = source[plan.S - 1];
}

void EnlargeGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargeBlocks(plan, destination, source);
    EnlargeGrayFrom(plan, destination, source, static_cast<int32_t>(plan.blockCount * kEnlargeBlockPixels));
}

}  // namespace kep

#endif
