// Internal face of the nearest-neighbour line routines: the one-division-
// per-pixel forms of the two rules, kept as the references that the
// incremental walks of the exports are tested against.
#ifndef KEPXFM_LINES_SCALE_NEAREST_H
#define KEPXFM_LINES_SCALE_NEAREST_H

#include <cstdint>

namespace kep {

// Output pixel k = source pixel floor(k * sourceCount / destinationCount),
// for pixels of pixelBytes bytes (2 or 4), moved as bytes.  Counts are the
// already-narrowed 16-bit values; either one 0 writes and reads nothing.
// Output pixel k = source pixel ceil((k + 1) * sourceCount /
// destinationCount) - 1, for pixels of pixelBytes bytes (1 or 3), one
// division per pixel: the reference of the running-sum rule.
void ScaleRunningSumPlain(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                          uint32_t sourceCount, uint32_t pixelBytes);

void ScaleByDivisionPlain(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                          uint32_t sourceCount, uint32_t pixelBytes);

}  // namespace kep

#endif
