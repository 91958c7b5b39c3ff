// The running sums of a 16-bit line, SSE2, eight samples a step: what the
// reduction from running sums (words_avx2.cpp) starts from.
//
//   RunningWordSumsSse2: the running sums into plan.wordPrefix

#include "kernels/reduce/words.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {

void RunningWordSumsSse2(const LinePlan &plan, const uint16_t *source) {
    uint32_t *prefix = plan.wordPrefix;
    prefix[0] = 0;
    const __m128i zero = _mm_setzero_si128();
    auto within = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        return _mm_add_epi32(v, _mm_slli_si128(v, 8));
    };
    __m128i running = zero;
    int32_t j = 0;
    for (; j + 8 <= plan.S; j += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + j));
        const __m128i low = _mm_add_epi32(within(_mm_unpacklo_epi16(words, zero)), running);
        const __m128i high =
            _mm_add_epi32(within(_mm_unpackhi_epi16(words, zero)), _mm_shuffle_epi32(low, 0xFF));
        running = _mm_shuffle_epi32(high, 0xFF);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 1), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 5), high);
    }
    uint32_t sum = prefix[j];
    for (; j < plan.S; ++j) {
        sum += source[j];
        prefix[j + 1] = sum;
    }
}

}  // namespace kep
#endif
