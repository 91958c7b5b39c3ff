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
// that round exactly as the walk's double ones (HalveLineFloat).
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
int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess,
                   int32_t H, int32_t Wd, int32_t Hd, ProgressCallback progress, int32_t bitOffset);

// One destination line from two source lines of `pixels` x 2 pixels each
// (channels samples apart); the plain form and the fast one.  The SSSE3 form
// of 3-byte pixels may be called only when HaveSsse3Halving(); without it,
// it is the plain form.  It returns the pixels it did in the SSSE3 rounds.
void HalveLineBytesPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                         size_t channels);
void HalveLineBytes(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                    size_t channels);
bool HaveSsse3Halving();
size_t HalveLineTriplesSsse3(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveLineWordsPlain(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels);
void HalveLineWords(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels);
// The forms without AVX2, which the two above take where the processor
// has no AVX2 (8-bit and 16-bit pixels only use it).
void HalveLineBytesSse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                        size_t channels);
void HalveLineWordsSse2(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels);

// Float lines: each line's reducer steps, the values' integer forms
// (SampleValue) and their truncated mean, written as floats.
void HalveLineFloatPlain(float *out, const float *top, const float *bottom, size_t pixels);
void HalveLineFloat(float *out, const float *top, const float *bottom, size_t pixels);
// The variants HalveLineFloat picks from: SSE2 (the plain form without
// SSE2) and AVX2, which may be called only when HaveAvx2Halving().
void HalveLineFloatSse2(float *out, const float *top, const float *bottom, size_t pixels);
void HalveLineFloatAvx2(float *out, const float *top, const float *bottom, size_t pixels);
bool HaveAvx2Halving();

// Packed bilevel lines of 2 x `pixels` pixels from bit `bitOffset` (0 ... 7)
// of their first byte to `pixels` packed pixels from the top bit of `out`'s
// first byte ((pixels + 7) / 8 bytes).  The plain form unpacks, halves and
// packs with the band walk's threshold; `scratch` holds 2 x (bitOffset + 2 x
// pixels) bytes and `table` `pixels` bytes.  The fast form works on the bits.
void HalveLineBitsPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                        size_t pixels, uint8_t *scratch, uint8_t *table);
void HalveLineBits(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                   size_t pixels);

}  // namespace kep

#endif
