// The 32-bit band sums of 16-bit samples with AVX2: the sums and averages
// of NarrowBandSums<uint16_t>, eight and sixteen samples an operation.
//
//   NarrowWordBandStartAvx2 / NarrowWordBandAddAvx2: sample x weight into
//     the sums
//   NarrowWordBandCloseAvx2: the last line and the averages

#include "engine/band_sums.h"
#include "kernels/bands/bands.h"

namespace kep {

#if defined(KEP_X86_DISPATCH)
namespace {

// Eight samples as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Widened(const uint16_t *samples) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples)));
}

__attribute__((target("avx2"))) inline __m256i Halves(const int32_t *low, const int32_t *high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

// The line's total, total - 1 and its reciprocal in every lane.
struct Divisor {
    __m256i total, below;
    __m256 inverse;
};

// floor(n / total) of closing values n below 2^31 with quotients below 2^16.
__attribute__((target("avx2"))) inline __m256i Quotients(__m256i n, const Divisor &c) {
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), c.inverse));
    q = _mm256_min_epi32(q, _mm256_set1_epi32(65535));
    const __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, c.total));
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, c.below));
    return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest));
}

}  // namespace

__attribute__((target("avx2"))) void NarrowWordBandStartAvx2(int32_t *sums, const uint8_t *table,
                                                             size_t count, int32_t weight) {
    const uint16_t *samples = reinterpret_cast<const uint16_t *>(table);
    const __m256i w = _mm256_set1_epi32(weight);
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + k),
                            _mm256_mullo_epi32(Widened(samples + k), w));
    for (; k < count; ++k) sums[k] = static_cast<int32_t>(samples[k]) * weight;
}

__attribute__((target("avx2"))) void NarrowWordBandAddAvx2(int32_t *sums, const uint8_t *table, size_t count,
                                                           int32_t weight) {
    const uint16_t *samples = reinterpret_cast<const uint16_t *>(table);
    const __m256i w = _mm256_set1_epi32(weight);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i *at = reinterpret_cast<__m256i *>(sums + k);
        _mm256_storeu_si256(
            at, _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(Widened(samples + k), w)));
    }
    for (; k < count; ++k) sums[k] += static_cast<int32_t>(samples[k]) * weight;
}

// The quotient as NarrowBandSums<uint16_t>::Close forms it (the float
// estimate within one, the exact remainder's correction either way), with
// the products of 32-bit lanes whole.  Sixteen samples a round: the
// in-half unpacking of sample x weight puts samples 0-3 and 8-11 in one
// register and 4-7 and 12-15 in the other, the sums are loaded to match,
// and the in-half pack puts the quotients back in order.
__attribute__((target("avx2"))) void NarrowWordBandCloseAvx2(uint8_t *out, const int32_t *sums,
                                                             const uint8_t *table, size_t count,
                                                             int32_t weight, int32_t total) {
    const uint16_t *samples = reinterpret_cast<const uint16_t *>(table);
    uint16_t *values = reinterpret_cast<uint16_t *>(out);
    size_t k = 0;
    if (total < 32768 && weight >= 0 && weight < 65536) {
        const __m256i w = _mm256_set1_epi16(static_cast<short>(weight));
        const Divisor c{_mm256_set1_epi32(total), _mm256_set1_epi32(total - 1),
                        _mm256_set1_ps(1.0f / static_cast<float>(total))};
        for (; k + 16 <= count; k += 16) {
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + k));
            const __m256i low = _mm256_mullo_epi16(words, w), high = _mm256_mulhi_epu16(words, w);
            const __m256i q0 = Quotients(
                _mm256_add_epi32(_mm256_unpacklo_epi16(low, high), Halves(sums + k, sums + k + 8)), c);
            const __m256i q1 = Quotients(
                _mm256_add_epi32(_mm256_unpackhi_epi16(low, high), Halves(sums + k + 4, sums + k + 12)), c);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + k), _mm256_packus_epi32(q0, q1));
        }
    }
    NarrowBandSums<uint16_t>::Close(reinterpret_cast<uint8_t *>(values + k), sums + k,
                                    reinterpret_cast<const uint8_t *>(samples + k), count - k, weight, total);
}
#endif

}  // namespace kep
