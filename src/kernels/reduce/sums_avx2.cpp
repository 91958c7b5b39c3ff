// The 8-bit and bilevel smooth reductions from running sums, AVX2: the
// running sums as the SSE2 forms make them, the quotients eight pixels a
// round.
//
//   GatherPairs8 / QuotientRound8 / RunningSumQuotientsAvx2
//   ReduceGraySumsAvx2 / ReduceBitSumsAvx2

#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "kernels/reduce/sums.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include <cstring>

namespace kep {
namespace {

// Eight destination pixels a round, as the SSE2 form takes four: the
// running sums fetched, the sums formed against the lanes moved up by one
// (the last lane of the round before coming in at lane 0).
// The running sums at and after eight split pixels, one 32-bit load each
// (the processor's gather costs more than the loads here).
__attribute__((target("avx2"))) inline __m256i GatherPairs8(const uint16_t *prefix, const uint32_t *at) {
    auto pair = [&](int i) {
        uint32_t value;
        std::memcpy(&value, prefix + at[i], sizeof value);
        return static_cast<int>(value);
    };
    const __m128i low =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(0)), _mm_cvtsi32_si128(pair(1))),
                           _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(2)), _mm_cvtsi32_si128(pair(3))));
    const __m128i high =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(4)), _mm_cvtsi32_si128(pair(5))),
                           _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair(6)), _mm_cvtsi32_si128(pair(7))));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m256i QuotientRound8(const LinePlan &plan, int32_t k,
                                                              __m256i *carried) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256 scale = _mm256_set1_ps(255.0f), fzero = _mm256_setzero_ps();
    const __m256i both = GatherPairs8(plan.prefix, plan.splitAt + k);
    const __m256i before = _mm256_and_si256(both, low16);
    const __m256i pixel = _mm256_and_si256(_mm256_sub_epi32(_mm256_srli_epi32(both, 16), before), low16);
    const __m256i x = _mm256_mullo_epi16(
        pixel, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.splitWeight + k)));
    const __m256i part =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, one), _mm256_srli_epi32(x, 8)), 8);
    const __m256i here = _mm256_add_epi32(before, part);
    const __m256i previous = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(here, up),
                                                _mm256_permutevar8x32_epi32(*carried, up), 0x01);
    *carried = here;
    const __m256i sum = _mm256_and_si256(_mm256_sub_epi32(here, previous), low16);
    const __m256 n = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale);
    const __m256 total = _mm256_loadu_ps(plan.total + k);
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(n, _mm256_loadu_ps(plan.inverse + k)));
    const __m256 rest = _mm256_sub_ps(n, _mm256_mul_ps(_mm256_cvtepi32_ps(q), total));
    q = _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(rest, total, _CMP_GE_OQ)));
    return _mm256_add_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(rest, fzero, _CMP_LT_OQ)));
}

__attribute__((target("avx2"))) void RunningSumQuotientsAvx2(const LinePlan &plan, uint8_t *destination) {
    // The packs work within 128-bit halves; one permutation puts the sixteen
    // bytes in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i carried = _mm256_setzero_si256();
    const int32_t D = plan.D;
    int32_t k = 0;
    for (; k + 16 <= D; k += 16) {
        const __m256i first = QuotientRound8(plan, k, &carried);
        const __m256i second = QuotientRound8(plan, k + 8, &carried);
        const __m256i words = _mm256_packs_epi32(first, second);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + k), _mm256_castsi256_si128(bytes));
    }
    QuotientsPlain(plan, destination, k);
}

}  // namespace

void ReduceGraySumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    RunningSumsSse2(plan, source);
    RunningSumQuotientsAvx2(plan, destination);
}

void ReduceBitSumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *) {
    BitRunningSumsSse2(plan, source, skip);
    RunningSumQuotientsAvx2(plan, destination);
}

}  // namespace kep

#endif
