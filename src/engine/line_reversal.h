// Reversing the order of the pixels of one line in place.
//
//   ReverseGray8 / ReverseGray16 / ReverseRgb / ReverseQuad / ReverseFloat
//   ReversePixels: the primitive that fits a pixel type
//
// A reversed copy of a line into another, in one pass, is a table of forms
// (kernels/mirror/pixels.h).
//
// Each primitive exchanges pixel i with pixel count - 1 - i for every i below
// count / 2: an odd count leaves the middle pixel where it is, and counts of
// 0 and 1 change nothing.  The bytes inside a pixel keep their order.
#ifndef KEPXFM_ENGINE_LINE_REVERSAL_H
#define KEPXFM_ENGINE_LINE_REVERSAL_H

#include <cstddef>
#include <cstdint>

namespace kep {

// 1-byte pixels (8-bit values, unpacked bilevel pixels).
void ReverseGray8(uint8_t *line, uint32_t count);
// 16-bit values (gray12 and gray16 pixels).
void ReverseGray16(uint8_t *line, uint32_t count);
// 3-byte pixels.
void ReverseRgb(uint8_t *line, uint32_t count);
// 4-byte pixels moved one byte at a time: nothing is read as a number.
void ReverseQuad(uint8_t *line, uint32_t count);
// Float pixels, moved as whole 32-bit words.
void ReverseFloat(uint8_t *line, uint32_t count);

// The primitive of pixel type 0 ... 7 (bilevel lines unpacked, one byte a
// pixel); other types are left alone.
void ReversePixels(int32_t pixelType, uint8_t *line, uint32_t count);

}  // namespace kep

#endif
