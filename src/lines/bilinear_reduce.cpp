// Reducers: a line brought to fewer pixels, each destination pixel the
// average of the source pixels it covers.
//
//   ReduceSamples<Sample, Channels, Sum>: the integer layouts
//   ReduceLineGray, ReduceLineWords, ReduceLineRgb, ReduceLineQuad
//   ReduceLineFloat
//
// One walk over the source, positions counted in 1/D of a source pixel.  A
// source pixel that reaches the current destination pixel's end is split:
// its inner part closes that destination pixel, its rest opens the next, and
// acc (0 <= acc < D right after the split) is the rest's length.  Weights are in 1/255 of a pixel, a whole pixel weighing 255; the
// inner part's weight w = floor((D - acc) * 255 / D) is rounded down, so a
// split middle pixel of 0 90 180 -> 2 weighs 127 and 128, not 127.5 twice.
// Exactly D pixels are written, the last at the last source pixel, and
// wsum + w is never 0 when one is.

#include <cstring>

#include "lines/bilinear_lines.h"

namespace kep {
namespace {

// Sum holds a channel's weighted sum and the product sum * 255: 32 unsigned
// bits hold 255 * 255 * 65,537 for 8-bit samples, but 16-bit samples need 64
// once more than 257 source pixels fall on one destination pixel.
template <typename Sample, int Channels, typename Sum>
void ReduceSamples(Sample *destination, const Sample *source, int32_t D, int32_t S) {
    if (D <= 0 || S <= 0) return;
    Sum sum[Channels] = {};
    uint32_t wsum = 0;
    int32_t acc = D;  // below S + D < 2^17
    Sample *out = destination;
    for (int32_t j = 0; j < S; ++j) {
        const Sample *p = source + static_cast<size_t>(j) * Channels;
        if (acc < S) {
            // Wholly inside the current destination pixel.
            for (int c = 0; c < Channels; ++c) sum[c] += p[c];
            wsum += 255;
        } else {
            acc -= S;
            const uint32_t w = static_cast<uint32_t>(D - acc) * 255u / static_cast<uint32_t>(D);
            for (int c = 0; c < Channels; ++c) {
                const Sum part = static_cast<Sum>(p[c]) * w / 255u;
                sum[c] += part;
                *out++ = static_cast<Sample>(sum[c] * 255u / (wsum + w));
                sum[c] = static_cast<Sum>(p[c]) - part;
            }
            wsum = 255u - w;
        }
        acc += D;
    }
}

}  // namespace

void ReduceLineGray(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    ReduceSamples<uint8_t, 1, uint32_t>(destination, source, D, S);
}

void ReduceLineWords(uint16_t *destination, const uint16_t *source, int32_t D, int32_t S) {
    ReduceSamples<uint16_t, 1, uint64_t>(destination, source, D, S);
}

void ReduceLineRgb(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    ReduceSamples<uint8_t, 3, uint32_t>(destination, source, D, S);
}

void ReduceLineQuad(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    ReduceSamples<uint8_t, 4, uint32_t>(destination, source, D, S);
}

// The same walk with the sum, the inner part and the rest in single
// precision and the weights as integers.  Each value is evaluated in double
// and rounded to single precision where it is kept: the sum after every
// addition, part = w * p / 255, the rest p - part, and the written pixel
// sum * 255 / (wsum + w) with wsum + w first made a float.
void ReduceLineFloat(float *destination, const float *source, int32_t D, int32_t S) {
    if (D <= 0 || S <= 0) return;
    float sum = 0.0f;
    uint32_t wsum = 0;
    int32_t acc = D;
    float *out = destination;
    for (int32_t j = 0; j < S; ++j) {
        const double p = source[j];
        if (acc < S) {
            sum = static_cast<float>(static_cast<double>(sum) + p);
            wsum += 255;
        } else {
            acc -= S;
            const uint32_t w = static_cast<uint32_t>(D - acc) * 255u / static_cast<uint32_t>(D);
            const float part = static_cast<float>(static_cast<double>(w) * p / 255.0);
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(part));
            const float weight = static_cast<float>(wsum + w);
            *out++ = static_cast<float>(static_cast<double>(sum) * 255.0 / static_cast<double>(weight));
            sum = static_cast<float>(p - static_cast<double>(part));
            wsum = 255u - w;
        }
        acc += D;
    }
}

}  // namespace kep
