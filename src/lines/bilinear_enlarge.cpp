// Enlargers: a line brought to more pixels by linear interpolation between
// neighbouring source pixels.
//
//   EnlargeSamples<Sample, Channels>: the integer layouts
//   EnlargeLineGray, EnlargeLineWords, EnlargeLineRgb, EnlargeLineQuad
//   EnlargeLineFloat
//
// Destination pixel i sits at source position i * (S - 1) / (D - 1), held in
// fixed point with 8 fractional bits: pos = floor(i * (S - 1) * 256 / (D - 1)),
// idx = pos / 256 and frac = pos mod 256.  The first and last destination
// pixels are copies of the first and last source pixels, so the ends meet.

#include <cmath>
#include <cstring>

#include "lines/bilinear_lines.h"

namespace kep {
namespace {

// i * (S - 1) * 256 reaches (D - 2) * (S - 1) * 256, beyond 32 bits once
// (D - 2) * (S - 1) >= 2^24; 64 bits give every line up to 65,535 pixels its
// exact position.  pos stays below (S - 1) * 256, so idx + 1 <= S - 1 even
// if the counts come the other way round.
struct PositionWalk {
    uint64_t acc = 0;
    uint64_t step, span;
    PositionWalk(int32_t D, int32_t S)
        : step(static_cast<uint64_t>(S - 1) * 256u), span(static_cast<uint64_t>(D - 1)) {}
    // The position of the next destination pixel, then advance.
    uint64_t next() {
        const uint64_t pos = acc / span;
        acc += step;
        return pos;
    }
};

template <typename Sample, int Channels>
void EnlargeSamples(Sample *destination, const Sample *source, int32_t D, int32_t S) {
    if (D <= 0 || S <= 0) return;
    constexpr size_t kPixelBytes = sizeof(Sample) * Channels;
    if (S == 1) {
        for (int32_t i = 0; i < D; ++i) std::memcpy(destination + i * Channels, source, kPixelBytes);
        return;
    }
    PositionWalk walk(D, S);
    for (int32_t i = 0; i < D - 1; ++i) {
        const uint64_t pos = walk.next();
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const Sample *a = source + static_cast<size_t>(pos >> 8) * Channels;
        const Sample *b = a + Channels;
        Sample *out = destination + static_cast<size_t>(i) * Channels;
        // Arithmetic shift: a falling step rounds toward minus infinity.
        for (int c = 0; c < Channels; ++c) {
            const int32_t difference = static_cast<int32_t>(b[c]) - static_cast<int32_t>(a[c]);
            out[c] = static_cast<Sample>(a[c] + ((difference * frac) >> 8));
        }
    }
    std::memcpy(destination + static_cast<size_t>(D - 1) * Channels,
                source + static_cast<size_t>(S - 1) * Channels, kPixelBytes);
}

}  // namespace

void EnlargeLineGray(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    EnlargeSamples<uint8_t, 1>(destination, source, D, S);
}

void EnlargeLineWords(uint16_t *destination, const uint16_t *source, int32_t D, int32_t S) {
    EnlargeSamples<uint16_t, 1>(destination, source, D, S);
}

void EnlargeLineRgb(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    EnlargeSamples<uint8_t, 3>(destination, source, D, S);
}

void EnlargeLineQuad(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S) {
    EnlargeSamples<uint8_t, 4>(destination, source, D, S);
}

// The same quantized positions as the integer layouts.  Two rounding points:
// t = (b - a) * frac / 256 is evaluated in double and rounded to single
// precision, then a + t is evaluated in double and rounded again.  Copies
// move the 32 bits, so NaN payloads and signed zeros at the ends survive.
void EnlargeLineFloat(float *destination, const float *source, int32_t D, int32_t S) {
    if (D <= 0 || S <= 0) return;
    if (S == 1) {
        for (int32_t i = 0; i < D; ++i) std::memcpy(destination + i, source, sizeof(float));
        return;
    }
    PositionWalk walk(D, S);
    for (int32_t i = 0; i < D - 1; ++i) {
        const uint64_t pos = walk.next();
        const double frac = static_cast<double>(pos & 0xFFu);
        const size_t idx = static_cast<size_t>(pos >> 8);
        const double a = source[idx];
        const double b = source[idx + 1];
        const float t = static_cast<float>((b - a) * frac / 256.0);
        // A NaN step is the result: where both neighbours are NaN the sum of
        // two NaNs would keep the payload of whichever operand the compiler
        // puts first, so the walk names the step's.
        destination[i] = std::isnan(t) ? t : static_cast<float>(a + static_cast<double>(t));
    }
    std::memcpy(destination + (D - 1), source + (S - 1), sizeof(float));
}

}  // namespace kep
