// The band sums of float samples with AVX.
//
//   Values: eight samples' integer forms as two registers of doubles
//   FloatBandStartAvx / FloatBandAddAvx / FloatBandCloseAvx
//   FloatBandCloseStartAvx: a band's close and the next band's start
//
// Each routine takes eight samples a round and leaves the last few to
// FloatBandSums, whose SSE2 steps these are, four lanes wide: packed
// double operations round each lane as the narrower ones do.

#include "engine/band_sums.h"
#include "kernels/bands/bands.h"

namespace kep {

#if defined(KEP_X86_DISPATCH)
namespace {

// SampleValue of eight samples: the truncation gives 0x80000000 for NaN
// and every value out of range, which the comparisons turn into 0 and
// INT32_MAX where SampleValue says so.
__attribute__((target("avx"))) inline void Values(const float *samples, __m256d *low, __m256d *high) {
    const __m256 x = _mm256_loadu_ps(samples);
    __m256 v = _mm256_castsi256_ps(_mm256_cvttps_epi32(x));
    v = _mm256_xor_ps(v, _mm256_cmp_ps(x, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ));
    v = _mm256_and_ps(v, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    *low = _mm256_cvtepi32_pd(_mm_castps_si128(_mm256_castps256_ps128(v)));
    *high = _mm256_cvtepi32_pd(_mm_castps_si128(_mm256_extractf128_ps(v, 1)));
}

// FloatBandSums::Quotient four lanes at a time, as its SSE2 form does:
// floor(|n| / t) from the product with the reciprocal and the exact
// remainder, with the sign of n, a zero kept positive.
__attribute__((target("avx"))) inline __m256d Quotients(__m256d n, __m256d t, __m256d inverse) {
    const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_andnot_pd(sign, n);
    __m256d q = _mm256_cvtepi32_pd(
        _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(magnitude, inverse), _mm256_set1_pd(2147483647.0))));
    const __m256d rest = _mm256_sub_pd(magnitude, _mm256_mul_pd(q, t));
    q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(rest, t, _CMP_GE_OQ), one));
    q = _mm256_sub_pd(q, _mm256_and_pd(_mm256_cmp_pd(rest, zero, _CMP_LT_OQ), one));
    return _mm256_add_pd(_mm256_or_pd(q, _mm256_and_pd(n, sign)), zero);
}

// Sets (Start) or adds to (Add) the sums of eight samples a round, each
// the sample's integer value times the weight.
template <bool Add>
__attribute__((target("avx"))) inline size_t WeighAvx(int64_t *sums, const uint8_t *table, size_t count,
                                                      int64_t weight) {
    const float *samples = reinterpret_cast<const float *>(table);
    double *cells = reinterpret_cast<double *>(sums);
    const __m256d w = _mm256_set1_pd(static_cast<double>(weight));
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256d low, high;
        Values(samples + k, &low, &high);
        low = _mm256_mul_pd(low, w);
        high = _mm256_mul_pd(high, w);
        if (Add) {
            low = _mm256_add_pd(_mm256_loadu_pd(cells + k), low);
            high = _mm256_add_pd(_mm256_loadu_pd(cells + k + 4), high);
        }
        _mm256_storeu_pd(cells + k, low);
        _mm256_storeu_pd(cells + k + 4, high);
    }
    return k;
}

}  // namespace

__attribute__((target("avx"))) void FloatBandStartAvx(int64_t *sums, const uint8_t *table, size_t count,
                                                      int64_t weight) {
    const size_t k = WeighAvx<false>(sums, table, count, weight);
    FloatBandSums::Start(sums + k, table + 4 * k, count - k, weight);
}

__attribute__((target("avx"))) void FloatBandAddAvx(int64_t *sums, const uint8_t *table, size_t count,
                                                    int64_t weight) {
    const size_t k = WeighAvx<true>(sums, table, count, weight);
    FloatBandSums::Add(sums + k, table + 4 * k, count - k, weight);
}

// The averages of eight samples a round; with Restart, each sum then set to
// the sample times nextWeight, the next band's start on the same line.
template <bool Restart>
__attribute__((target("avx"))) inline size_t CloseAvx(uint8_t *out, int64_t *sums, const uint8_t *table,
                                                      size_t count, int64_t weight, int64_t total,
                                                      int64_t nextWeight) {
    const float *samples = reinterpret_cast<const float *>(table);
    double *cells = reinterpret_cast<double *>(sums);
    float *values = reinterpret_cast<float *>(out);
    const double t = static_cast<double>(total);
    const __m256d wv = _mm256_set1_pd(static_cast<double>(weight)), tv = _mm256_set1_pd(t),
                  iv = _mm256_set1_pd(1.0 / t), nv = _mm256_set1_pd(static_cast<double>(nextWeight));
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256d low, high;
        Values(samples + k, &low, &high);
        const __m256d first =
            Quotients(_mm256_add_pd(_mm256_mul_pd(low, wv), _mm256_loadu_pd(cells + k)), tv, iv);
        const __m256d second =
            Quotients(_mm256_add_pd(_mm256_mul_pd(high, wv), _mm256_loadu_pd(cells + k + 4)), tv, iv);
        _mm256_storeu_ps(values + k, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(first)),
                                                          _mm256_cvtpd_ps(second), 1));
        if (Restart) {
            _mm256_storeu_pd(cells + k, _mm256_mul_pd(low, nv));
            _mm256_storeu_pd(cells + k + 4, _mm256_mul_pd(high, nv));
        }
    }
    return k;
}

__attribute__((target("avx"))) void FloatBandCloseAvx(uint8_t *out, const int64_t *sums, const uint8_t *table,
                                                      size_t count, int64_t weight, int64_t total) {
    // Without Restart the sums are only read.
    const size_t k = CloseAvx<false>(out, const_cast<int64_t *>(sums), table, count, weight, total, 0);
    FloatBandSums::Close(out + 4 * k, sums + k, table + 4 * k, count - k, weight, total);
}

// Close, then Start of the next band on the same line with nextWeight: one
// pass over the line and the sums instead of two, the same bytes in both.
__attribute__((target("avx"))) void FloatBandCloseStartAvx(uint8_t *out, int64_t *sums, const uint8_t *table,
                                                           size_t count, int64_t weight, int64_t total,
                                                           int64_t nextWeight) {
    const size_t k = CloseAvx<true>(out, sums, table, count, weight, total, nextWeight);
    FloatBandSums::Close(out + 4 * k, sums + k, table + 4 * k, count - k, weight, total);
    FloatBandSums::Start(sums + k, table + 4 * k, count - k, nextWeight);
}

#endif

}  // namespace kep
