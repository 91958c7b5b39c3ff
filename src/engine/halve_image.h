// Smooth reduction by exactly two in both directions.
#ifndef KEPXFM_ENGINE_HALVE_IMAGE_H
#define KEPXFM_ENGINE_HALVE_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "kepbase.h"

namespace kep {

// Whether the band averages reduce to whole 2 x 2 blocks for this call: the
// width and the height halve exactly and the samples are integers (float
// samples are averaged from their own rounding steps, and take the general
// path).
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
// `scratch` holds 2 x (W + 7) bytes, `table` Wd bytes (bilevel only).
int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                   int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *table,
                   ProgressCallback progress, int32_t bitOffset);

// One destination line from two source lines of `samples` x 2 samples each
// (channels samples apart); the plain form and the fast one.
void HalveLineBytesPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                         size_t channels);
void HalveLineBytes(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                    size_t channels);
void HalveLineWordsPlain(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels);
void HalveLineWords(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels);

}  // namespace kep

#endif
