// Smooth reduction by exactly two in both directions.
#ifndef KEPXFM_ENGINE_HALVE_IMAGE_H
#define KEPXFM_ENGINE_HALVE_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "kepbase.h"

namespace kep {

// Whether the band averages reduce to whole 2 x 2 blocks for this call: the
// width and the height halve exactly.  Float samples qualify too: their
// reducer's steps for a whole pair come down to single-precision operations
// that round exactly as the walk's double ones (kernels/halve/lines.h).
bool HalvesExactly(int32_t pixelType, int32_t W, int32_t H, int32_t Wd, int32_t Hd);

// When every band is two whole lines and every column pair two whole
// pixels, the reducer gives floor((a + b) / 2) for a pair (weights 255 and
// 255 out of 510) and the band average floor((top + bottom) / 2) (weights
// 256 and 256 out of 512, the line below weighing 0).  This fills the
// destination with that closed form, one step call before each destination
// line and the same line fetches in the same order as the band walk
// (source line 0 first; then for band y: its destination line, source line
// 2y + 1, and source line 2y + 2, or the last line again for the last band),
// so that progress, cancellation and a missing line behave as there.
// Bilevel lines are halved packed, from bit `bitOffset` (0 ... 7) of their
// first byte.
int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t H, int32_t Wd,
                   int32_t Hd, ProgressCallback progress, int32_t bitOffset);

// Packed bilevel lines of 2 x `pixels` pixels from bit `bitOffset` (0 ... 7)
// of their first byte to `pixels` packed pixels from the top bit of `out`'s
// first byte ((pixels + 7) / 8 bytes).  The plain form unpacks, halves and
// packs with the band walk's threshold; `scratch` holds 2 x (bitOffset + 2 x
// pixels) bytes and `table` `pixels` bytes.  The fast form works on the bits.
void HalveLineBitsPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                        size_t pixels, uint8_t *scratch, uint8_t *table);
void HalveLineBits(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset, size_t pixels);

}  // namespace kep

#endif
