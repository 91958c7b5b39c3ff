// Internal face of the nearest-neighbour line routines: the one-division-
// per-pixel form of the division rule, kept as the reference that the
// incremental walk of the exports is tested against.
#ifndef KEPXFM_LINES_SCALE_NEAREST_H
#define KEPXFM_LINES_SCALE_NEAREST_H

#include <cstdint>

namespace kep {

// Output pixel k = source pixel floor(k * sourceCount / destinationCount),
// for pixels of pixelBytes bytes (2 or 4), moved as bytes.  Counts are the
// already-narrowed 16-bit values; either one 0 writes and reads nothing.
void ScaleByDivisionPlain(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                          uint32_t sourceCount, uint32_t pixelBytes);

}  // namespace kep

#endif
