// The vertical step of area averaging: the sums of one band of resampled
// source lines and their truncating averages, one sum a sample of a
// destination line.
//
//   SampleValue: the integer a sample is averaged as
//   BandSums<Sample>: 64-bit sums, for any band
//   NarrowBandSums<Sample>: 32-bit sums, for bands whose sums stay below 2^31
//   NarrowSumsHold: whether a call's bands allow the narrow sums
//
// Both forms give the same bytes; the narrow one moves half the memory and
// lets the compiler work on four sums at once.  The plain form stays the
// reference that the narrow one is compared with.
#ifndef KEPXFM_ENGINE_BAND_SUMS_H
#define KEPXFM_ENGINE_BAND_SUMS_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
    static void Close(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count,
                      int64_t weight, int64_t total) {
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
                                 static_cast<double>(SampleValue(samples[k]) * weight + sums[k]) /
                                 divisor));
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
    static void Close(uint8_t *out, const int32_t *sums, const uint8_t *table, size_t count,
                      int32_t weight, int32_t total) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        Sample *values = reinterpret_cast<Sample *>(out);
        const double inverse = 1.0 / static_cast<double>(total);
        for (size_t k = 0; k < count; ++k) {
            const int32_t n = static_cast<int32_t>(samples[k]) * weight + sums[k];
            int32_t q = static_cast<int32_t>(static_cast<double>(n) * inverse);
            const int32_t rest = n - q * total;
            q += static_cast<int32_t>(rest >= total) - static_cast<int32_t>(rest < 0);
            values[k] = static_cast<Sample>(q);
        }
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
