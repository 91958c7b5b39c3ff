// Reversing the order of the pixels of one line in place.
//
//   ReverseBytes / ReverseWords / ReverseTriples / ReverseQuads / ReverseLongs
//   ReversePixels: the primitive that fits a pixel type
//   ReverseCopyPixels / ReverseCopyPixelsPortable: a reversed copy of a line
//     into another, in one pass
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
void ReverseBytes(uint8_t *line, uint32_t count);
// 16-bit values.
void ReverseWords(uint8_t *line, uint32_t count);
// 3-byte pixels.
void ReverseTriples(uint8_t *line, uint32_t count);
// 4-byte pixels moved one byte at a time: nothing is read as a number.
void ReverseQuads(uint8_t *line, uint32_t count);
// 32-bit values moved as whole words.
void ReverseLongs(uint8_t *line, uint32_t count);

// The primitive of pixel type 0 ... 7 (bilevel lines unpacked, one byte a
// pixel); other types are left alone.
void ReversePixels(int32_t pixelType, uint8_t *line, uint32_t count);

// Destination pixel i = source pixel count - 1 - i, for pixels of
// pixelBytes (1 to 4) bytes, the bytes inside a pixel in their order; the
// two lines must not overlap.  The same bytes as a copy followed by the
// type's reversal, with vector moves where the processor has them; the
// portable form is what runs without them.
void ReverseCopyPixels(size_t pixelBytes, uint8_t *destination, const uint8_t *source, uint32_t count);
void ReverseCopyPixelsPortable(size_t pixelBytes, uint8_t *destination, const uint8_t *source,
                               uint32_t count);

}  // namespace kep

#endif
