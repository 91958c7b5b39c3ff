// The plain halving forms: the reference every other form matches, and
// what the fast forms leave at a line's end.
//
//   Half / HalveBytesPlain / HalvePairPlain
//   HalveGray8Plain / HalveRgbPlain / HalveQuadPlain / HalveGray16Plain
//   HalveFloatFrom / HalveFloatPlain

#include "engine/band_sums.h"
#include "kernels/halve/lines.h"

namespace kep {
namespace {

inline uint32_t Half(uint32_t a, uint32_t b) { return (a + b) >> 1; }

template <typename Sample, size_t Channels>
void HalveBytesPlain(uint8_t *outBytes, const uint8_t *topBytes, const uint8_t *bottomBytes, size_t pixels) {
    Sample *out = reinterpret_cast<Sample *>(outBytes);
    const Sample *top = reinterpret_cast<const Sample *>(topBytes);
    const Sample *bottom = reinterpret_cast<const Sample *>(bottomBytes);
    for (size_t k = 0; k < pixels; ++k)
        for (size_t c = 0; c < Channels; ++c) {
            const size_t left = 2 * k * Channels + c, right = left + Channels;
            out[k * Channels + c] =
                static_cast<Sample>(Half(Half(top[left], top[right]), Half(bottom[left], bottom[right])));
        }
}

// The reducer's walk over one pixel pair of a float line halved: the whole
// pixel p0 after the rest of the pair before, then p1 split with weight 255
// (all of it inside), the pixel written sum x 255 / 510 and the rest p1 less
// its part, each step rounded where the walk rounds it.
inline float HalvePairPlain(float p0, float p1, float *rest) {
    float sum = static_cast<float>(static_cast<double>(*rest) + static_cast<double>(p0));
    const float part = static_cast<float>(255.0 * static_cast<double>(p1) / 255.0);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(part));
    const float weight = static_cast<float>(510u);
    *rest = static_cast<float>(static_cast<double>(p1) - static_cast<double>(part));
    return static_cast<float>(static_cast<double>(sum) * 255.0 / static_cast<double>(weight));
}

}  // namespace

void HalveGray8Plain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    HalveBytesPlain<uint8_t, 1>(out, top, bottom, pixels);
}
void HalveRgbPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    HalveBytesPlain<uint8_t, 3>(out, top, bottom, pixels);
}
void HalveQuadPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    HalveBytesPlain<uint8_t, 4>(out, top, bottom, pixels);
}
void HalveGray16Plain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    HalveBytesPlain<uint16_t, 1>(out, top, bottom, pixels);
}

// The band is the two lines at 256 each out of 512 (the line below weighs
// 0), their integer values averaged and truncated.
void HalveFloatFrom(float *out, const float *top, const float *bottom, size_t from, size_t pixels,
                    float *restTop, float *restBottom) {
    for (size_t k = from; k < pixels; ++k) {
        const int64_t a = SampleValue(HalvePairPlain(top[2 * k], top[2 * k + 1], restTop));
        const int64_t b = SampleValue(HalvePairPlain(bottom[2 * k], bottom[2 * k + 1], restBottom));
        out[k] = static_cast<float>((a * 256 + b * 256) / 512);
    }
}

void HalveFloatPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    float restTop = 0.0f, restBottom = 0.0f;
    HalveFloatFrom(reinterpret_cast<float *>(out), reinterpret_cast<const float *>(top),
                   reinterpret_cast<const float *>(bottom), 0, pixels, &restTop, &restBottom);
}

}  // namespace kep
