// Closed forms of the bilinear line routines, written per destination pixel
// rather than as the routines' single walk, for the tests to compare with.
#ifndef KEP_TESTS_LINES_BILINEAR_REFERENCE_H
#define KEP_TESTS_LINES_BILINEAR_REFERENCE_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace kep::test {

// Destination pixel i of an enlargement lies at pos / 256 source pixels,
// pos = floor(i * (S - 1) * 256 / (D - 1)); the product fits 64 bits.
inline uint64_t EnlargePosition(int32_t i, int32_t D, int32_t S) {
    return uint64_t(i) * uint64_t(S - 1) * 256u / uint64_t(D - 1);
}

template <typename Sample>
std::vector<Sample> ReferenceEnlarge(const Sample *source, int32_t D, int32_t S, int channels) {
    std::vector<Sample> out(size_t(D) * channels);
    for (int32_t i = 0; i < D; ++i) {
        for (int c = 0; c < channels; ++c) {
            Sample &value = out[size_t(i) * channels + c];
            if (S == 1 || i == D - 1) {
                value = source[size_t(S - 1) * channels + c];
                continue;
            }
            const uint64_t pos = EnlargePosition(i, D, S);
            const int64_t frac = int64_t(pos % 256);
            const int64_t a = source[size_t(pos / 256) * channels + c];
            const int64_t b = source[size_t(pos / 256 + 1) * channels + c];
            // Floor division by 256, toward minus infinity.
            int64_t product = (b - a) * frac;
            int64_t step = product >= 0 ? product / 256 : -((-product + 255) / 256);
            value = Sample(a + step);
        }
    }
    return out;
}

inline std::vector<float> ReferenceEnlargeFloat(const float *source, int32_t D, int32_t S) {
    std::vector<float> out(static_cast<size_t>(D));
    for (int32_t i = 0; i < D; ++i) {
        if (S == 1 || i == D - 1) {
            std::memcpy(&out[size_t(i)], &source[S - 1], sizeof(float));
            continue;
        }
        const uint64_t pos = EnlargePosition(i, D, S);
        const double a = source[pos / 256], b = source[pos / 256 + 1];
        const float t = float((b - a) * double(pos % 256) / 256.0);
        out[size_t(i)] = float(a + double(t));
    }
    return out;
}

// Destination pixel k of a reduction covers source positions k * S / D to
// (k + 1) * S / D.  Its last source pixel is the one that the end reaches,
// last(k) = ceil((k + 1) * S / D) - 1, with the inner part weighing
// w(k) = floor(((k + 1) * S - last(k) * D) * 255 / D); the pixel's rest,
// p - floor(p * w / 255) at weight 255 - w, opens pixel k + 1.
struct ReduceSplit {
    int64_t last;
    uint32_t weight;
};
inline ReduceSplit SplitAt(int32_t k, int32_t D, int32_t S) {
    const uint64_t end = uint64_t(k + 1) * uint64_t(S);
    const int64_t last = int64_t((end + uint64_t(D) - 1) / uint64_t(D)) - 1;
    const uint32_t weight = uint32_t((end - uint64_t(last) * uint64_t(D)) * 255u / uint64_t(D));
    return {last, weight};
}

template <typename Sample>
std::vector<Sample> ReferenceReduce(const Sample *source, int32_t D, int32_t S, int channels) {
    std::vector<Sample> out(size_t(D) * channels);
    ReduceSplit previous{-1, 0};
    for (int32_t k = 0; k < D; ++k) {
        const ReduceSplit split = SplitAt(k, D, S);
        for (int c = 0; c < channels; ++c) {
            auto pixel = [&](int64_t j) { return uint64_t(source[size_t(j) * channels + c]); };
            uint64_t sum = 0, wsum = 0;
            if (previous.last >= 0) {
                const uint64_t p = pixel(previous.last);
                sum += p - p * previous.weight / 255;
                wsum += 255 - previous.weight;
            }
            for (int64_t j = previous.last + 1; j < split.last; ++j) {
                sum += pixel(j);
                wsum += 255;
            }
            sum += pixel(split.last) * split.weight / 255;
            out[size_t(k) * channels + c] = Sample(sum * 255 / (wsum + split.weight));
        }
        previous = split;
    }
    return out;
}

// The same with the float reducer's rounding points: every value rounded to
// single precision where the routine keeps it.
inline std::vector<float> ReferenceReduceFloat(const float *source, int32_t D, int32_t S) {
    std::vector<float> out(static_cast<size_t>(D));
    ReduceSplit previous{-1, 0};
    auto partOf = [](double p, uint32_t w) { return float(double(w) * p / 255.0); };
    for (int32_t k = 0; k < D; ++k) {
        const ReduceSplit split = SplitAt(k, D, S);
        float sum = 0.0f;
        uint32_t wsum = 0;
        if (previous.last >= 0) {
            const double p = source[previous.last];
            sum = float(p - double(partOf(p, previous.weight)));
            wsum = 255 - previous.weight;
        }
        for (int64_t j = previous.last + 1; j < split.last; ++j) {
            sum = float(double(sum) + double(source[j]));
            wsum += 255;
        }
        sum = float(double(sum) + double(partOf(source[split.last], split.weight)));
        out[size_t(k)] = float(double(sum) * 255.0 / double(float(wsum + split.weight)));
        previous = split;
    }
    return out;
}

}  // namespace kep::test

#endif
