// The pixel helpers of the bitmap import (dib_import.cpp), for its tests.
#ifndef KEPXFM_FILES_DIB_IMPORT_H
#define KEPXFM_FILES_DIB_IMPORT_H

#include <cstdint>

namespace kep {

// Exchanges the first and third byte of each of `count` 3-byte pixels.
void SwapRedBlue(uint8_t *line, int32_t count);
// Index 0 ... 31 of the lowest set bit; 0 for an empty mask.
int32_t LowestSetBit(uint32_t mask);
// Index 1 ... 31 of the highest set bit; 0 when no bit above bit 0 is set.
int32_t HighestSetBit(uint32_t mask);
// The 8-bit channel that `mask` selects from `pixel`: a channel of up to 8
// bits moved to the top of the byte (low bits left clear), a wider one cut
// to its top 8 bits; 0 for an empty mask.
uint8_t MaskedChannel(uint32_t pixel, uint32_t mask);
// `count` little-endian pixels of 16 (bitCount 16) or 32 bits from `row` into
// red, green, blue bytes of `line`, through the masks red, green, blue.
void UnpackMaskedPixels(uint8_t *line, const uint8_t *row, int32_t count, int32_t bitCount,
                        const uint32_t masks[3]);

}  // namespace kep

#endif
