// The 16-bit reduction by word blocks, SSSE3: one block a round in 128
// bits, the samples after the blocks by the walk.
//
//   WordBlocksSsse3 / ReduceWordsBlocksSsse3

#include "kernels/reduce/words.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
namespace {

// One block a round in 128 bits, for processors with SSSE3 but not AVX2:
// the operations of the AVX2 round below on one half, but for the product
// e x total, whose factors both fit 16 bits and which comes whole from its
// low and high halves, and the pack, a shuffle of each lane's low half.
__attribute__((target("ssse3"))) void WordBlocksSsse3(const WordBlocks &b, uint16_t *destination,
                                                      const uint16_t *source) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
    const __m128i f255 = _mm_set1_epi16(255), f254 = _mm_set1_epi16(254);
    const __m128i narrow =
        _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128);
    const uint32_t count = b.count, *base = b.base;
    const int8_t *shuffles = b.shuffles;
    const uint32_t *weight = b.weight, *weight257 = b.weight257, *totals = b.total;
    const float *ratio = b.ratio;
    auto column = [](const void *values, size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(static_cast<const uint32_t *>(values) + at));
    };
    __m128i carried = _mm_setzero_si128();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t *window = source + base[i];
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 8));
        const int8_t *block = shuffles + (i / 2) * 128 + (i % 2) * 16;
        auto pick = [&](int m) { return _mm_load_si128(reinterpret_cast<const __m128i *>(block + 32 * m)); };
        const size_t at = static_cast<size_t>(i) * kWordBlockSamples;
        const __m128i split = _mm_or_si128(_mm_shuffle_epi8(low, pick(0)), _mm_shuffle_epi8(high, pick(1)));
        const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(low, pick(2)), _mm_shuffle_epi8(high, pick(3)));
        const __m128i whole = _mm_add_epi32(_mm_and_si128(pairs, low16), _mm_srli_epi32(pairs, 16));
        const __m128i estimate = _mm_mulhi_epu16(split, column(weight257, at));
        const __m128i over =
            _mm_sub_epi16(_mm_mullo_epi16(split, column(weight, at)), _mm_mullo_epi16(estimate, f255));
        const __m128i part = _mm_sub_epi16(estimate, _mm_cmpgt_epi16(over, f254));
        const __m128i rest = _mm_sub_epi32(split, part);
        const __m128i before = _mm_alignr_epi8(rest, carried, 12);
        carried = rest;
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(before, whole), part);
        const __m128i total = column(totals, at);
        const __m128i e =
            _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_castsi128_ps(column(ratio, at))));
        const __m128i product =
            _mm_or_si128(_mm_mullo_epi16(e, total), _mm_slli_epi32(_mm_mulhi_epu16(e, total), 16));
        const __m128i remainder = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sum, 8), sum), product);
        const __m128i q = _mm_add_epi32(_mm_add_epi32(e, one), _mm_cmpgt_epi32(total, remainder));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + at), _mm_shuffle_epi8(q, narrow));
    }
}

}  // namespace

__attribute__((target("ssse3"))) void ReduceWordsBlocksSsse3(const LinePlan &plan, uint16_t *destination,
                                                             const uint16_t *source) {
    WordBlocksSsse3(plan.wordBlocks, destination, source);
    ReduceWordsFrom(plan, destination, source,
                    static_cast<int32_t>(plan.wordBlocks.count * kWordBlockSamples));
}

}  // namespace kep
#endif
