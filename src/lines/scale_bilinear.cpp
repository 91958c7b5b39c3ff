// Smooth line resamplers: one line to a new length, interpolated when it
// grows, area-averaged when it shrinks, copied at equal counts.
//
//   Resample<Sample>: the choice between reducer, enlarger and copy
//   ResampleLineQuad: four-byte pixels, for the smooth drivers
//   The exports: KepScaleBilinearGray, KepScaleBilinearChunks,
//                KepScaleBilinearLineGray12, KepScaleBilinearLineGray16,
//                KepScaleBilinearLineFloat
//
// Counts take their low 16 bits.  A destination count of 0 writes nothing.
// A source count of 0 gives no pixel to start from: the destination is left
// untouched and the source is not read, as the routines never write what
// they cannot derive.

#include <cstring>

#include "kepxfm.h"
#include "lines/bilinear_lines.h"

namespace kep {
namespace {

inline int32_t LowCount(int32_t count) { return count & 0xFFFF; }

template <typename Sample>
using LineRoutine = void (*)(Sample *, const Sample *, int32_t, int32_t);

template <typename Sample>
void Resample(Sample *destination, const Sample *source, int32_t destinationCount, int32_t sourceCount,
              size_t pixelBytes, LineRoutine<Sample> reduce, LineRoutine<Sample> enlarge) {
    const int32_t D = LowCount(destinationCount);
    const int32_t S = LowCount(sourceCount);
    if (S > D) {
        reduce(destination, source, D, S);
    } else if (S < D) {
        enlarge(destination, source, D, S);
    } else {
        std::memmove(destination, source, static_cast<size_t>(D) * pixelBytes);
    }
}

}  // namespace

void ResampleLineQuad(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                      int32_t sourceCount) {
    Resample<uint8_t>(destination, source, destinationCount, sourceCount, 4, ReduceLineQuad, EnlargeLineQuad);
}

}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleBilinearGray(uint8_t *destination, const uint8_t *source,
                                              int32_t destinationCount, int32_t sourceCount) {
    kep::Resample<uint8_t>(destination, source, destinationCount, sourceCount, 1, kep::ReduceLineGray,
                           kep::EnlargeLineGray);
}

KEPXFM_API void KEP_CALL KepScaleBilinearChunks(uint8_t *destination, const uint8_t *source,
                                                int32_t destinationCount, int32_t sourceCount) {
    kep::Resample<uint8_t>(destination, source, destinationCount, sourceCount, 3, kep::ReduceLineRgb,
                           kep::EnlargeLineRgb);
}

// The 12-bit layout keeps its values in 16-bit units and shares the 16-bit
// routines.
KEPXFM_API void KEP_CALL KepScaleBilinearLineGray12(uint16_t *destination, const uint16_t *source,
                                                    int32_t destinationCount, int32_t sourceCount) {
    kep::Resample<uint16_t>(destination, source, destinationCount, sourceCount, 2, kep::ReduceLineWords,
                            kep::EnlargeLineWords);
}

KEPXFM_API void KEP_CALL KepScaleBilinearLineGray16(uint16_t *destination, const uint16_t *source,
                                                    int32_t destinationCount, int32_t sourceCount) {
    kep::Resample<uint16_t>(destination, source, destinationCount, sourceCount, 2, kep::ReduceLineWords,
                            kep::EnlargeLineWords);
}

// Equal counts copy the 32 bits of every value.
KEPXFM_API void KEP_CALL KepScaleBilinearLineFloat(float *destination, const float *source,
                                                   int32_t destinationCount, int32_t sourceCount) {
    kep::Resample<float>(destination, source, destinationCount, sourceCount, 4, kep::ReduceLineFloat,
                         kep::EnlargeLineFloat);
}

}  // extern "C"
