// The 8-bit enlargement by blocks, AVX2: two blocks a round, one in each
// half, then the odd block by the SSSE3 form and the walk.
//
//   EnlargeTwoBlocks: two blocks a round
//   EnlargeGrayBlocksAvx2

#include "kernels/enlarge/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include "kernels/halves_avx2.h"

namespace kep {
namespace {

// EnlargeBlocks two blocks at once, one in each 16-byte half: the shuffles,
// unpacking and packing of AVX2 all stay within their half, so each half
// is the other routine's block, operation for operation.
__attribute__((target("avx2"))) uint32_t EnlargeTwoBlocks(const LinePlan &plan, uint8_t *destination,
                                                          const uint8_t *source) {
    const __m256i zero = _mm256_setzero_si256();
    uint32_t c = 0;
    for (; c + 2 <= plan.blockCount; c += 2, destination += 2 * kEnlargeBlockPixels) {
        const EnlargeBlock &one = plan.blocks[c], &two = plan.blocks[c + 1];
        const __m256i order = Halves(one.order, two.order);
        const uint8_t *w1 = source + one.base, *w2 = source + two.base;
        const __m256i a = _mm256_shuffle_epi8(Halves(w1, w2), order);
        const __m256i b = _mm256_shuffle_epi8(Halves(w1 + 1, w2 + 1), order);
        const __m256i wlo = Halves(one.weights, two.weights);
        const __m256i whi = Halves(one.weights + 8, two.weights + 8);
        const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dlo = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), alo), 7);
        const __m256i dhi = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), ahi), 7);
        const __m256i lo = _mm256_add_epi16(alo, _mm256_mulhi_epi16(dlo, wlo));
        const __m256i hi = _mm256_add_epi16(ahi, _mm256_mulhi_epi16(dhi, whi));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), _mm256_packus_epi16(lo, hi));
    }
    return c;
}

}  // namespace

void EnlargeGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    const uint32_t done = EnlargeTwoBlocks(plan, destination, source);
    LinePlan rest = plan;
    rest.blocks += done;
    rest.blockCount -= done;
    EnlargeBlocks(rest, destination + done * kEnlargeBlockPixels, source);
    EnlargeGrayFrom(plan, destination, source, static_cast<int32_t>(plan.blockCount * kEnlargeBlockPixels));
}

}  // namespace kep

#endif
