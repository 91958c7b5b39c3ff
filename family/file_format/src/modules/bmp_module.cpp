// The BMP module's table: "FLTBMP32.DLL", also answering to "BMP".
// Reading: bmp_read.cpp; writing: bmp_write.cpp (where FflInfo 0x4401 is
// described).

#include "bmp_format.h"

namespace ffl {

// At most 256 bytes of lines per byte of file: a run of 255 pixels takes
// two bytes of RLE4 or RLE8 data (127.5), uncompressed 4-bit pixels widen to
// a byte each (2).  Bitmaps that leave more than that to delta moves and an
// early end of bitmap are refused: the pixels they skip are still memory.
constexpr uint32_t kExpansion = 256;

const Module kBmpModule = {"FLTBMP32.DLL", BmpOpenRead,
                           BmpReadLine,    BmpOpenWrite,
                           BmpWriteLine,   nullptr,
                           nullptr,        AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_RESOLUTION),
                           kExpansion};

}  // namespace ffl
