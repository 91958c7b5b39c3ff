// The two-line blends a pixel at a time: the reference every other row of
// the blend tables matches, and the tails the faster rows leave.
//
//   BlendIntegers<Sample>: a + floor((b - a) f / 256) for 8- and 16-bit samples
//   BlendBytesPlain / BlendGray16Plain / BlendFloatPlain / BlendBilevelPlain

#include "kernels/blend/lines.h"

namespace kep {
namespace {

// The difference is signed and the shift arithmetic, so a falling step
// rounds toward minus infinity: the result stays between a and b and needs
// no clamping.  Each pixel is read before it is written.
template <typename Sample>
void BlendIntegers(Sample *destination, const Sample *first, const Sample *second, size_t count,
                   uint32_t fraction) {
    const int32_t f = static_cast<int32_t>(fraction);
    for (size_t i = 0; i < count; ++i) {
        const int32_t a = first[i];
        const int32_t difference = static_cast<int32_t>(second[i]) - a;
        destination[i] = static_cast<Sample>(a + ((difference * f) >> 8));
    }
}

// The blend of 8-bit pixels i of the two lines: a·256 is a whole multiple
// of 256, so a + floor((b - a) f / 256) = floor((a (256 - f) + b f) / 256).
inline uint32_t BlendedByte(const uint8_t *first, const uint8_t *second, size_t i, uint32_t fraction) {
    return (uint32_t{first[i]} * (256 - fraction) + uint32_t{second[i]} * fraction) >> 8;
}

}  // namespace

void BlendBytesPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                     uint32_t fraction) {
    BlendIntegers(destination, first, second, count, fraction);
}

void BlendGray16Plain(uint16_t *destination, const uint16_t *first, const uint16_t *second, size_t count,
                      uint32_t fraction) {
    BlendIntegers(destination, first, second, count, fraction);
}

// Evaluated in double and rounded to single precision once, on the store.
void BlendFloatPlain(float *destination, const float *first, const float *second, size_t count,
                     uint32_t fraction) {
    const double f = fraction;
    for (size_t i = 0; i < count; ++i) {
        const double a = first[i];
        const double b = second[i];
        destination[i] = static_cast<float>(a + (b - a) * f / 256.0);
    }
}

void BlendBilevelPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                       uint32_t fraction) {
    for (size_t i = 0; i < count; i += 8) {
        uint32_t byte = 0;
        for (size_t b = 0; b < 8 && i + b < count; ++b)
            if (BlendedByte(first, second, i + b, fraction) > kBilevelThreshold) byte |= 0x80u >> b;
        destination[i >> 3] = static_cast<uint8_t>(byte);
    }
}

}  // namespace kep
