// Two-line blends: one line mixed from two of equal length with one weight,
// the vertical step of smooth enlargement.
//
//   BlendIntegers<Sample>: a + floor((b - a) * f / 256), 8- and 16-bit
//   The exports: KepScaleBilinear, KepScaleBilinearGray12,
//                KepScaleBilinearGray16, KepScaleBilinearFloat
//
// The weight f is the second line's share in 1/256 (0 ... 255), so the
// second line alone cannot be asked for.  Every pixel is read before it is
// written, so the destination may be one of the two lines.

#include <cstdint>

#include "kepxfm.h"

namespace kep {
namespace {

inline int32_t LowCount(int32_t count) { return count & 0xFFFF; }
inline int32_t LowFraction(int32_t fraction) { return fraction & 0xFF; }

// The difference is signed and the shift arithmetic, so a falling step
// rounds toward minus infinity: the result stays between a and b and needs
// no clamping.
template <typename Sample>
void BlendIntegers(Sample *destination, const Sample *first, const Sample *second, int32_t count,
                   int32_t fraction) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = first[i];
        const int32_t difference = static_cast<int32_t>(second[i]) - a;
        destination[i] = static_cast<Sample>(a + ((difference * fraction) >> 8));
    }
}

}  // namespace
}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *destination, const uint8_t *first,
                                          const uint8_t *second, int32_t count, int32_t fraction) {
    kep::BlendIntegers(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count,
                                                int32_t fraction) {
    kep::BlendIntegers(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count,
                                                int32_t fraction) {
    kep::BlendIntegers(destination, first, second, kep::LowCount(count), kep::LowFraction(fraction));
}

// Evaluated in double and rounded to single precision once, on the store.
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *destination, const float *first,
                                               const float *second, int32_t count,
                                               int32_t fraction) {
    const int32_t n = kep::LowCount(count);
    const double f = kep::LowFraction(fraction);
    for (int32_t i = 0; i < n; ++i) {
        const double a = first[i];
        const double b = second[i];
        destination[i] = static_cast<float>(a + (b - a) * f / 256.0);
    }
}

}  // extern "C"
