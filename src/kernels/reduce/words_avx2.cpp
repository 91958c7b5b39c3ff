// The 16-bit reductions that take AVX2: the quotients from running sums
// eight destination pixels a step, and the word blocks two a round.
//
//   WordQuotientsAvx2 / ReduceWordsSumsAvx2
//   WordBlockRound / WordBlocksAvx2 / ReduceWordsBlocksAvx2

#include "kernels/reduce/words.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include "kernels/halves_avx2.h"

namespace kep {
namespace {

// Eight at a time, as the 8-bit quotients take AVX2; AVX2 packs 32-bit
// lanes to 16 bits with unsigned saturation, within 128-bit halves.
__attribute__((target("avx2"))) void WordQuotientsAvx2(const LinePlan &plan, uint16_t *destination) {
    const uint32_t *prefix = plan.wordPrefix;
    const __m256i zero = _mm256_setzero_si256(), most = _mm256_set1_epi32(65535), one = _mm256_set1_epi32(1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256 f255 = _mm256_set1_ps(255.0f), fInverse = _mm256_set1_ps(1.0f / 255.0f),
                 fzero = _mm256_setzero_ps();
    __m256i carried = zero;
    int32_t k = 0;
    for (; k + 8 <= plan.D; k += 8) {
        const uint32_t *at = plan.splitAt + k;
        __m128i pairs[4];
        for (int i = 0; i < 4; ++i)
            pairs[i] = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(prefix + at[2 * i])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(prefix + at[2 * i + 1])));
        const __m256 first =
            _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0]), pairs[2], 1));
        const __m256 second =
            _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(pairs[1]), pairs[3], 1));
        // Lanes 0 1 2 3 | 4 5 6 7 in order: the shuffles work within halves.
        const __m256i before = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i after = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i pixel = _mm256_sub_epi32(after, before);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.splitWeight + k));
        const __m256i x = _mm256_or_si256(_mm256_mullo_epi16(pixel, w),
                                          _mm256_slli_epi32(_mm256_mulhi_epu16(pixel, w), 16));
        const __m256 xf = _mm256_cvtepi32_ps(x);
        __m256i part = _mm256_cvttps_epi32(_mm256_mul_ps(xf, fInverse));
        const __m256 rest = _mm256_sub_ps(xf, _mm256_mul_ps(_mm256_cvtepi32_ps(part), f255));
        part = _mm256_sub_epi32(part, _mm256_castps_si256(_mm256_cmp_ps(rest, f255, _CMP_GE_OQ)));
        part = _mm256_add_epi32(part, _mm256_castps_si256(_mm256_cmp_ps(rest, fzero, _CMP_LT_OQ)));
        const __m256i here = _mm256_add_epi32(before, part);
        const __m256i previous = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(here, up),
                                                    _mm256_permutevar8x32_epi32(carried, up), 0x01);
        carried = here;
        const __m256i sum = _mm256_sub_epi32(here, previous);
        const __m256 totalF = _mm256_loadu_ps(plan.total + k);
        __m256i q = _mm256_cvttps_epi32(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), f255), _mm256_loadu_ps(plan.inverse + k)));
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(q, most));
        const __m256i total = _mm256_cvttps_epi32(totalF);
        const __m256i product = _mm256_or_si256(_mm256_mullo_epi16(q, total),
                                                _mm256_slli_epi32(_mm256_mulhi_epu16(q, total), 16));
        const __m256i remainder = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sum, 8), sum), product);
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(remainder, _mm256_sub_epi32(total, one)));
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, remainder));
        const __m256i words = _mm256_packus_epi32(q, q);  // q0..3 q0..3 | q4..7 q4..7
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + k), _mm256_castsi256_si128(words));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + k + 4),
                         _mm256_extracti128_si256(words, 1));
    }
    WordQuotientsFrom(plan, destination, k);
}

__attribute__((target("avx2"))) inline __m256i Column(const void *values, size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(static_cast<const uint32_t *>(values) + at));
}

// Two blocks a round, one a 128-bit half, a sample a 32-bit lane.  The
// split pixel comes in the low 16 bits of its lane, the whole pixels as
// the lane's two 16-bit halves (0 where a step has fewer).  The part
// floor(p w / 255): the high half of p x 257 w is p w 257 / 2^16, short of
// p w 257 / 65,535 by less than 1, so it is the part or one less, and the
// remainder p w - 255 e, in [0, 510) and so exact in 16 bits, says which;
// the upper halves of the lanes stay 0 throughout.  The rests move up by
// one lane across both halves: the half below's (or the round before's)
// last lane comes in.  The quotient as WordBlockQuotient forms it.
struct WordBlockColumns {
    const uint32_t *base, *weight, *weight257, *total;
    const float *ratio;
    const __m256i *picks;
};

// The quotients of blocks i and i + 1 in 32-bit lanes; *carried holds the
// rests of the round before and leaves with this round's.
__attribute__((target("avx2"))) inline __m256i WordBlockRound(const WordBlockColumns &c,
                                                              const uint16_t *source, uint32_t i,
                                                              __m256i *carried) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
    const __m256i f255 = _mm256_set1_epi16(255), f254 = _mm256_set1_epi16(254);
    const uint16_t *first = source + c.base[i], *second = source + c.base[i + 1];
    const __m256i low = Halves(first, second), high = Halves(first + 8, second + 8);
    const __m256i *picks = c.picks + 2 * i;
    const size_t at = static_cast<size_t>(i) * kWordBlockSamples;
    const __m256i split = _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_load_si256(picks)),
                                          _mm256_shuffle_epi8(high, _mm256_load_si256(picks + 1)));
    const __m256i pairs = _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_load_si256(picks + 2)),
                                          _mm256_shuffle_epi8(high, _mm256_load_si256(picks + 3)));
    const __m256i whole = _mm256_add_epi32(_mm256_and_si256(pairs, low16), _mm256_srli_epi32(pairs, 16));
    const __m256i estimate = _mm256_mulhi_epu16(split, Column(c.weight257, at));
    const __m256i over =
        _mm256_sub_epi16(_mm256_mullo_epi16(split, Column(c.weight, at)), _mm256_mullo_epi16(estimate, f255));
    const __m256i part = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(over, f254));
    const __m256i rest = _mm256_sub_epi32(split, part);
    const __m256i below = _mm256_permute2x128_si256(*carried, rest, 0x21);
    const __m256i before = _mm256_alignr_epi8(rest, below, 12);
    *carried = rest;
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(before, whole), part);
    const __m256i total = Column(c.total, at);
    const __m256i e =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_castsi256_ps(Column(c.ratio, at))));
    const __m256i remainder =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sum, 8), sum), _mm256_mullo_epi32(e, total));
    return _mm256_add_epi32(_mm256_add_epi32(e, one), _mm256_cmpgt_epi32(total, remainder));
}

// Two rounds an iteration, so that one pack and one store take sixteen
// quotients; a last lone round stores eight.
__attribute__((target("avx2"))) void WordBlocksAvx2(const WordBlocks &b, uint16_t *destination,
                                                    const uint16_t *source) {
    // The columns in locals: the stores may alias anything, the fields too.
    const WordBlockColumns c{b.base,  b.weight, b.weight257,
                             b.total, b.ratio,  reinterpret_cast<const __m256i *>(b.shuffles)};
    const uint32_t count = b.count;
    __m256i carried = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i one = WordBlockRound(c, source, i, &carried);
        const __m256i two = WordBlockRound(c, source, i + 2, &carried);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(one, two), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i * kWordBlockSamples), words);
    }
    if (i < count) {
        const __m256i q = WordBlockRound(c, source, i, &carried);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i * kWordBlockSamples),
                         _mm256_castsi256_si128(words));
    }
}

}  // namespace

__attribute__((target("avx2"))) void ReduceWordsSumsAvx2(const LinePlan &plan, uint16_t *destination,
                                                         const uint16_t *source) {
    RunningWordSumsSse2(plan, source);
    WordQuotientsAvx2(plan, destination);
}

__attribute__((target("avx2"))) void ReduceWordsBlocksAvx2(const LinePlan &plan, uint16_t *destination,
                                                           const uint16_t *source) {
    WordBlocksAvx2(plan.wordBlocks, destination, source);
    ReduceWordsFrom(plan, destination, source,
                    static_cast<int32_t>(plan.wordBlocks.count * kWordBlockSamples));
}

}  // namespace kep
#endif
