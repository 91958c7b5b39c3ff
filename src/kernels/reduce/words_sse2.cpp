// The 16-bit reduction from running sums, SSE2: the sums of the line eight
// samples a step, then the quotients four destination pixels a step.
//
//   RunningWordSumsSse2: the running sums into plan.prefixWide
//   WordQuotientsSse2: the quotients from them
//   ReduceWordsSumsSse2: both, the row of the table

#include "kernels/reduce/words.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {

void RunningWordSumsSse2(const LinePlan &plan, const uint16_t *source) {
    uint32_t *prefix = plan.prefixWide;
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
        const __m128i high = _mm_add_epi32(within(_mm_unpackhi_epi16(words, zero)), _mm_shuffle_epi32(low, 0xFF));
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

namespace {

void WordQuotientsSse2(const LinePlan &plan, uint16_t *destination) {
    const uint32_t *prefix = plan.prefixWide;
    const __m128i zero = _mm_setzero_si128();
    // Four destination pixels a lane each, as for 8-bit lines.  The part
    // floor(x / 255), x below 2^24, and the quotient floor(sum x 255 /
    // total), sum below 2^24 and total below 2^16, come from float products
    // with reciprocals, each within one of the result (at most 65,535), and
    // the exact remainder says which way: it is formed modulo 2^32, where
    // its true value (between -total and 2 x total) is exact.  SSE2 packs to
    // 16 bits only with signed saturation, so the quotients are moved down
    // by 32,768 for the pack and back up after.
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i most = _mm_set1_epi32(65535);
    const __m128 f255 = _mm_set1_ps(255.0f), fInverse = _mm_set1_ps(1.0f / 255.0f), fzero = _mm_setzero_ps();
    __m128i carried = zero;
    auto round = [&](int32_t k) {
        const uint32_t *at = plan.splitAt + k;
        auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(prefix + at[i])); };
        const __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0), pair(1)));
        const __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2), pair(3)));
        const __m128i before = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i after = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i pixel = _mm_sub_epi32(after, before);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k));
        const __m128i x = _mm_or_si128(_mm_mullo_epi16(pixel, w), _mm_slli_epi32(_mm_mulhi_epu16(pixel, w), 16));
        const __m128 xf = _mm_cvtepi32_ps(x);
        __m128i part = _mm_cvttps_epi32(_mm_mul_ps(xf, fInverse));
        const __m128 rest = _mm_sub_ps(xf, _mm_mul_ps(_mm_cvtepi32_ps(part), f255));
        part = _mm_sub_epi32(part, _mm_castps_si128(_mm_cmpge_ps(rest, f255)));
        part = _mm_add_epi32(part, _mm_castps_si128(_mm_cmplt_ps(rest, fzero)));
        const __m128i here = _mm_add_epi32(before, part);
        const __m128i previous = _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(carried, 12));
        carried = here;
        const __m128i sum = _mm_sub_epi32(here, previous);
        const __m128 totalF = _mm_loadu_ps(plan.total + k);
        __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), f255), _mm_loadu_ps(plan.inverse + k)));
        q = _mm_add_epi32(q, _mm_cmpgt_epi32(q, most));  // at most 65,535 + 1 before this
        const __m128i total = _mm_cvttps_epi32(totalF);
        const __m128i product = _mm_or_si128(_mm_mullo_epi16(q, total), _mm_slli_epi32(_mm_mulhi_epu16(q, total), 16));
        const __m128i remainder = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sum, 8), sum), product);
        q = _mm_sub_epi32(q, _mm_cmpgt_epi32(remainder, _mm_sub_epi32(total, _mm_set1_epi32(1))));
        return _mm_add_epi32(q, _mm_cmplt_epi32(remainder, zero));
    };
    int32_t k = 0;
    for (; k + 8 <= plan.D; k += 8) {
        const __m128i first = _mm_sub_epi32(round(k), bias32);
        const __m128i second = _mm_sub_epi32(round(k + 4), bias32);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + k), _mm_add_epi16(_mm_packs_epi32(first, second), bias16));
    }
    WordQuotientsFrom(plan, destination, k);
}

}  // namespace

void ReduceWordsSumsSse2(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    RunningWordSumsSse2(plan, source);
    WordQuotientsSse2(plan, destination);
}

}  // namespace kep
#endif
