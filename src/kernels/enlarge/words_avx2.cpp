// The 16-bit enlargement, AVX2: sixteen pixels a round, the neighbours of
// each eight by a permutation of the nine samples under them.
//
//   Window8 / EnlargeWordsWindowAvx2
//
// The arithmetic of words_sse2.cpp, eight lanes wide; the results lie in
// 0 ... 65,535, so the unsigned pack takes them as they are.

#include "kernels/enlarge/walk.h"
#include "kernels/enlarge/words.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {
namespace {

// Enlarging, eight positions span less than eight source pixels, so the
// left neighbours of pixels i ... i + 7 are among the eight samples from
// the first one's on, and the right ones among the eight after it: each
// set one load widened to 32-bit lanes and one permutation.  The product
// (b - a) frac stays within 2^24 in 32 bits.
__attribute__((target("avx2"))) inline __m256i Window8(const LinePlan &plan, const uint16_t *source,
                                                       int32_t i) {
    const __m256i positions = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.positions + i));
    const uint32_t base = plan.positions[i] >> 8;
    const __m256i at =
        _mm256_sub_epi32(_mm256_srli_epi32(positions, 8), _mm256_set1_epi32(static_cast<int>(base)));
    const __m256i left =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + base)));
    const __m256i right =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + base + 1)));
    const __m256i a = _mm256_permutevar8x32_epi32(left, at), b = _mm256_permutevar8x32_epi32(right, at);
    const __m256i frac = _mm256_and_si256(positions, _mm256_set1_epi32(0xFF));
    return _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), frac), 8));
}

}  // namespace

__attribute__((target("avx2"))) void EnlargeWordsWindowAvx2(const LinePlan &plan, uint16_t *destination,
                                                            const uint16_t *source) {
    const int32_t blended = plan.D - 1;
    int32_t i = 0;
    // Both windows of a round's second eight end at most 16 samples past
    // its first position, inside the line while that is 16 from its end.
    for (; i + 16 <= blended && (plan.positions[i] >> 8) + 17 <= static_cast<uint32_t>(plan.S); i += 16) {
        const __m256i words = _mm256_packus_epi32(Window8(plan, source, i), Window8(plan, source, i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i),
                            _mm256_permute4x64_epi64(words, 0xD8));
    }
    EnlargeWalk<uint16_t, 1>(plan, destination, source, i);
}

}  // namespace kep

#endif
