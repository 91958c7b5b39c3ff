// Whole packed bilevel lines for the orientation codes, without unpacking
// them to a byte a pixel.
//
//   CopyBilevelLine / CopyBilevelLinePlain: flip
//   MirrorBilevelLine / MirrorBilevelLinePlain: mirror and half turn
//   UnpackBilevelLine: a line to a byte a pixel, for smooth resizing
//   PackBilevelLine: bytes to a packed line by a threshold, for smooth reduction
//
// Source pixels are the W pixels from bit p (0 ... 7) of the source's first
// byte on; the destination gets (W + 7) / 8 bytes from its top bit, the bits
// past the last pixel clear.  These are the bytes that unpacking, reversing
// and packing again with the conversion library give (the plain forms do
// exactly that, with a scratch line of p + W bytes).  No source byte past
// the one holding the last pixel is read.
#ifndef KEPXFM_ENGINE_BILEVEL_LINES_H
#define KEPXFM_ENGINE_BILEVEL_LINES_H

#include <cstdint>

namespace kep {

void CopyBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W);
void MirrorBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W);
void CopyBilevelLinePlain(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W,
                          uint8_t *scratch);
void MirrorBilevelLinePlain(uint8_t *destination, const uint8_t *source, uint32_t p, uint32_t W,
                            uint8_t *scratch);

// The first `count` pixels of a packed line, from its first byte's top bit,
// as bytes of 0 (clear) and 255 (set): what CnvUnpackBits gives.
void UnpackBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t count);

// Bytes to (count + 7) / 8 packed bytes from the first byte's top bit: a
// pixel is set where its byte exceeds `threshold`, and the bits past the
// last pixel are clear: what CnvPackBits gives.
void PackBilevelLine(uint8_t *destination, const uint8_t *source, uint32_t count, uint8_t threshold);

}  // namespace kep

#endif
