// The vertical step of area averaging: the sums of one band of resampled
// source lines and their truncating averages, one sum a sample of a
// destination line.
//
//   SampleValue: the integer a sample is averaged as
//   BandSums<Sample>: 64-bit sums, for any band
//   NarrowBandSums<Sample>: 32-bit sums, for bands whose sums stay below 2^31
//   FloatBandSums: float samples' integer forms in double sums
//   NarrowSumsHold: whether a call's bands allow the narrow sums
//
// Both forms give the same bytes; the narrow one moves half the memory and
// lets the compiler work on four sums at once.  The plain form stays the
// reference that the narrow one is compared with.
#ifndef KEPXFM_ENGINE_BAND_SUMS_H
#define KEPXFM_ENGINE_BAND_SUMS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {

// Float samples are averaged as integers, truncated toward zero.  A value
// without an integer form saturates: at or beyond 2^31 in magnitude (the
// infinities included) it counts as INT32_MAX or INT32_MIN, and NaN counts
// as 0, so every sum stays defined and the average stays within the samples.
inline int64_t SampleValue(float sample) {
    if (std::isnan(sample)) return 0;
    if (sample >= 2147483648.0f) return INT32_MAX;
    if (sample <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(sample);
}
inline int64_t SampleValue(uint8_t sample) { return sample; }
inline int64_t SampleValue(uint16_t sample) { return sample; }

template <typename Sample>
void StoreAverage(Sample *out, int64_t value) {
    if constexpr (std::is_same_v<Sample, float>) {
        *out = static_cast<float>(value);
    } else {
        *out = static_cast<Sample>(value);
    }
}

// sums[k] over the `count` samples of a resampled line (the first table).
// A sum reaches 65,535 * 256 per covered line for 16-bit samples and
// 2^31 * 256 per line for saturated floats: 64 bits hold 65,535 lines of it.
template <typename Sample>
struct BandSums {
    static void Start(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] = SampleValue(samples[k]) * weight;
    }
    static void Add(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] += SampleValue(samples[k]) * weight;
    }
    // Adds the band's last line and writes the truncating averages.
    static void Close(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                      int64_t total) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        Sample *values = reinterpret_cast<Sample *>(out);
        if constexpr (std::is_same_v<Sample, float>) {
            for (size_t k = 0; k < count; ++k)
                StoreAverage(values + k, (SampleValue(samples[k]) * weight + sums[k]) / total);
        } else {
            // Integer sums lie in 0 ... 65,535 x 256 x 65,535 < 2^53, where
            // the truncated double quotient is the integer one (a quotient
            // that is not whole stays 1/total below the next, more than the
            // rounding reaches), and the divider takes doubles faster.
            const double divisor = static_cast<double>(total);
            for (size_t k = 0; k < count; ++k)
                StoreAverage(values + k,
                             static_cast<int64_t>(
                                 static_cast<double>(SampleValue(samples[k]) * weight + sums[k]) / divisor));
        }
    }
};

// The same for 8- and 16-bit samples in 32-bit sums, valid while every sum
// and the closing value stay below 2^31 - total (NarrowSumsHold).  The
// division by the band's total, one divisor for the whole line, becomes a
// product with its reciprocal and a one-step correction: for values below
// 2^31 the product's truncation is within one of the quotient, and the
// remainder says which way.
template <typename Sample>
struct NarrowBandSums {
    static_assert(std::is_same_v<Sample, uint8_t> || std::is_same_v<Sample, uint16_t>);
    static void Start(int32_t *sums, const uint8_t *table, size_t count, int32_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] = static_cast<int32_t>(samples[k]) * weight;
    }
    static void Add(int32_t *sums, const uint8_t *table, size_t count, int32_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] += static_cast<int32_t>(samples[k]) * weight;
    }
    static void Close(uint8_t *out, const int32_t *sums, const uint8_t *table, size_t count, int32_t weight,
                      int32_t total) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        Sample *values = reinterpret_cast<Sample *>(out);
        const double inverse = 1.0 / static_cast<double>(total);
        size_t k = 0;
#if defined(__SSE2__)
        // 8-bit bands under 2^16 in total: every closing value is an integer
        // below 2^24, exact in single precision, and so is the quotient
        // times the total; the float product with the reciprocal is within
        // one of the quotient and the exact remainder corrects it.  Sixteen
        // samples a round.
        if constexpr (std::is_same_v<Sample, uint8_t>) {
            if (total < 65536) {
                const __m128 w = _mm_set1_ps(static_cast<float>(weight)),
                             t = _mm_set1_ps(static_cast<float>(total));
                const __m128 iv = _mm_set1_ps(1.0f / static_cast<float>(total)), zero = _mm_setzero_ps();
                const __m128i none = _mm_setzero_si128();
                auto quotients = [&](__m128i v, size_t at) {
                    const __m128 n = _mm_add_ps(
                        _mm_mul_ps(_mm_cvtepi32_ps(v), w),
                        _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + at))));
                    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(n, iv));
                    const __m128 rest = _mm_sub_ps(n, _mm_mul_ps(_mm_cvtepi32_ps(q), t));
                    q = _mm_sub_epi32(q, _mm_castps_si128(_mm_cmpge_ps(rest, t)));
                    return _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(rest, zero)));
                };
                for (; k + 16 <= count; k += 16) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + k));
                    const __m128i lo = _mm_unpacklo_epi8(bytes, none), hi = _mm_unpackhi_epi8(bytes, none);
                    const __m128i q0 = quotients(_mm_unpacklo_epi16(lo, none), k);
                    const __m128i q1 = quotients(_mm_unpackhi_epi16(lo, none), k + 4);
                    const __m128i q2 = quotients(_mm_unpacklo_epi16(hi, none), k + 8);
                    const __m128i q3 = quotients(_mm_unpackhi_epi16(hi, none), k + 12);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(values + k),
                                     _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
                }
            }
        }
        // 16-bit bands: the closing value n = sample x weight + sum is below
        // 2^31 and its quotient at most 65,535.  The float product of n and
        // the reciprocal is within 3 x 2^-24 of n / total relatively, under
        // 0.012 absolutely, so its truncation is within one of the quotient
        // (at most 65,536, held to 65,535, which then is the quotient); the
        // remainder n - q x total, in [-total, 2 x total) and exact in 32
        // bits, says which way.  The products of 16-bit factors (sample and
        // weight, quotient and total below 2^15) come whole from their low
        // and high halves.  Eight samples a round.
        if constexpr (std::is_same_v<Sample, uint16_t>) {
            if (total < 32768 && weight >= 0 && weight < 65536) {
                const __m128i w = _mm_set1_epi16(static_cast<short>(weight)), t = _mm_set1_epi32(total);
                const __m128i below = _mm_set1_epi32(total - 1), most = _mm_set1_epi32(65535);
                const __m128i zero = _mm_setzero_si128(), bias32 = _mm_set1_epi32(32768);
                const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
                const __m128 iv = _mm_set1_ps(1.0f / static_cast<float>(total));
                auto quotients = [&](__m128i product, size_t at) {
                    const __m128i n =
                        _mm_add_epi32(product, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + at)));
                    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), iv));
                    q = _mm_add_epi32(q, _mm_cmpgt_epi32(q, most));
                    const __m128i qt =
                        _mm_or_si128(_mm_mullo_epi16(q, t), _mm_slli_epi32(_mm_mulhi_epu16(q, t), 16));
                    const __m128i rest = _mm_sub_epi32(n, qt);
                    q = _mm_sub_epi32(q, _mm_cmpgt_epi32(rest, below));
                    return _mm_sub_epi32(_mm_add_epi32(q, _mm_cmplt_epi32(rest, zero)), bias32);
                };
                for (; k + 8 <= count; k += 8) {
                    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + k));
                    const __m128i low = _mm_mullo_epi16(words, w), high = _mm_mulhi_epu16(words, w);
                    const __m128i q0 = quotients(_mm_unpacklo_epi16(low, high), k);
                    const __m128i q1 = quotients(_mm_unpackhi_epi16(low, high), k + 4);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(values + k),
                                     _mm_add_epi16(_mm_packs_epi32(q0, q1), bias16));
                }
            }
        }
#endif
        for (; k < count; ++k) {
            const int32_t n = static_cast<int32_t>(samples[k]) * weight + sums[k];
            int32_t q = static_cast<int32_t>(static_cast<double>(n) * inverse);
            const int32_t rest = n - q * total;
            q += static_cast<int32_t>(rest >= total) - static_cast<int32_t>(rest < 0);
            values[k] = static_cast<Sample>(q);
        }
    }
};

// Float samples' integer forms (SampleValue, |v| <= 2^31) in double sums:
// while a call's bands total less than 2^21, every sum and closing value
// is an integer below 2^52, which doubles hold exactly whatever the order of
// the additions, so these give the 64-bit integer sums' averages.  The
// truncating division by the line's total becomes a product with its
// reciprocal on the magnitude, corrected by the exact remainder (the
// product is within one of the quotient, at most 2^31), with the sign put
// back after (and a zero quotient kept positive).  SSE2 takes two sums an operation; the accumulator of 64-bit
// cells holds the doubles.
constexpr int64_t kFloatBandTotalsBelow = int64_t{1} << 21;

struct FloatBandSums {
    static double *Cells(int64_t *sums) { return reinterpret_cast<double *>(sums); }
    static const double *Cells(const int64_t *sums) { return reinterpret_cast<const double *>(sums); }
#if defined(__SSE2__)
    // Four samples' SampleValue: the truncation gives 0x80000000 for NaN and
    // every value out of range, which the comparisons turn into 0 and
    // INT32_MAX where SampleValue says so.
    static void Values(const float *samples, __m128d *low, __m128d *high) {
        const __m128 x = _mm_loadu_ps(samples);
        __m128i v = _mm_cvttps_epi32(x);
        v = _mm_xor_si128(v, _mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f))));
        v = _mm_and_si128(v, _mm_castps_si128(_mm_cmpord_ps(x, x)));
        *low = _mm_cvtepi32_pd(v);
        *high = _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
    }
#endif
    static void Start(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const float *samples = reinterpret_cast<const float *>(table);
        double *cells = Cells(sums);
        const double w = static_cast<double>(weight);
        size_t k = 0;
#if defined(__SSE2__)
        for (const __m128d wv = _mm_set1_pd(w); k + 4 <= count; k += 4) {
            __m128d low, high;
            Values(samples + k, &low, &high);
            _mm_storeu_pd(cells + k, _mm_mul_pd(low, wv));
            _mm_storeu_pd(cells + k + 2, _mm_mul_pd(high, wv));
        }
#endif
        for (; k < count; ++k) cells[k] = static_cast<double>(SampleValue(samples[k])) * w;
    }
    static void Add(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const float *samples = reinterpret_cast<const float *>(table);
        double *cells = Cells(sums);
        const double w = static_cast<double>(weight);
        size_t k = 0;
#if defined(__SSE2__)
        for (const __m128d wv = _mm_set1_pd(w); k + 4 <= count; k += 4) {
            __m128d low, high;
            Values(samples + k, &low, &high);
            _mm_storeu_pd(cells + k, _mm_add_pd(_mm_loadu_pd(cells + k), _mm_mul_pd(low, wv)));
            _mm_storeu_pd(cells + k + 2, _mm_add_pd(_mm_loadu_pd(cells + k + 2), _mm_mul_pd(high, wv)));
        }
#endif
        for (; k < count; ++k) cells[k] += static_cast<double>(SampleValue(samples[k])) * w;
    }
    // floor(|n| / total) with the sign of n, as a double.
    static double Quotient(double n, double total, double inverse) {
        const double magnitude = std::fabs(n);
        double q = std::trunc(std::min(magnitude * inverse, 2147483647.0));
        const double rest = magnitude - q * total;
        q += static_cast<double>(rest >= total) - static_cast<double>(rest < 0.0);
        // Adding 0 turns the -0 of a small negative sum into the 0 that
        // the integer quotient converts to.
        return (n < 0.0 ? -q : q) + 0.0;
    }
    static void Close(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                      int64_t total) {
        const float *samples = reinterpret_cast<const float *>(table);
        const double *cells = Cells(sums);
        float *values = reinterpret_cast<float *>(out);
        const double w = static_cast<double>(weight), t = static_cast<double>(total), inverse = 1.0 / t;
        size_t k = 0;
#if defined(__SSE2__)
        const __m128d wv = _mm_set1_pd(w), tv = _mm_set1_pd(t), iv = _mm_set1_pd(inverse);
        const __m128d sign = _mm_set1_pd(-0.0), most = _mm_set1_pd(2147483647.0), one = _mm_set1_pd(1.0);
        auto quotients = [&](__m128d n) {
            const __m128d magnitude = _mm_andnot_pd(sign, n);
            __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(magnitude, iv), most)));
            const __m128d rest = _mm_sub_pd(magnitude, _mm_mul_pd(q, tv));
            q = _mm_add_pd(q, _mm_and_pd(_mm_cmpge_pd(rest, tv), one));
            q = _mm_sub_pd(q, _mm_and_pd(_mm_cmplt_pd(rest, _mm_setzero_pd()), one));
            return _mm_add_pd(_mm_or_pd(q, _mm_and_pd(n, sign)), _mm_setzero_pd());
        };
        for (; k + 4 <= count; k += 4) {
            __m128d low, high;
            Values(samples + k, &low, &high);
            const __m128d first = quotients(_mm_add_pd(_mm_mul_pd(low, wv), _mm_loadu_pd(cells + k)));
            const __m128d second = quotients(_mm_add_pd(_mm_mul_pd(high, wv), _mm_loadu_pd(cells + k + 2)));
            _mm_storeu_ps(values + k, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
        }
#endif
        for (; k < count; ++k)
            values[k] = static_cast<float>(
                Quotient(static_cast<double>(SampleValue(samples[k])) * w + cells[k], t, inverse));
    }
};

// Every sum of a band is at most the largest sample times the band's total
// weight, and the correction forms at most that plus one total: narrow sums
// hold when (largest + 1) x (largest total of the call) stays below 2^31.
// For 8-bit samples that is any band under about 32,000 lines, for 16-bit
// samples one under 128.
inline bool NarrowSumsHold(int64_t largestSample, int64_t largestTotal) {
    return largestTotal >= 1 && (largestSample + 1) * largestTotal < (int64_t{1} << 31);
}

}  // namespace kep

#endif
