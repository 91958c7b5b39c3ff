// Writing the columns of a strip of source lines into destination lines: the
// inner work of the transposing orientation codes.
//
//   StripColumns: where the strip's pixels come from and where they go
//   WriteStripColumnsSse2: blocks of pixels moved through SSE2 registers
//   WriteStripColumnsPlain: one pixel at a time, the reference
//   WriteBilevelStripColumns / WriteBilevelStripColumnsPlain: the same for
//     packed bilevel rows written as bits, 8 x 8 in a 64-bit word (portable
//     word arithmetic, no processor level) or a pixel at a time
//
// Destination line i of a call (i < lines) receives pixel `first + i` of
// strip rows 0 ... rows - 1, row j at column column0 + step * j, step 1 or -1.
// Every pixel is written once; nothing else of the destination lines is
// touched.  The fast and the plain forms write the same bytes.
#ifndef KEPXFM_ENGINE_STRIP_COLUMNS_H
#define KEPXFM_ENGINE_STRIP_COLUMNS_H

#include <cstddef>
#include <cstdint>

namespace kep {

struct StripColumns {
    const uint8_t *const *row;  // row[j]: the first byte of strip row j
    uint32_t rows;              // rows, 1 or more
    uint32_t column0;           // the column of row 0's pixel
    int32_t step;               // 1: rows go to ascending columns; -1: descending
};

// Pixels of pixelBytes (1 to 4) bytes; `first` counts pixels from the start
// of each row.  SSE2 is the baseline of every x86 build, so the transposes
// need no table; a build without it moves a pixel at a time.
void WriteStripColumnsSse2(size_t pixelBytes, uint8_t *const *out, uint32_t lines, uint32_t first,
                           const StripColumns &strip);
void WriteStripColumnsPlain(size_t pixelBytes, uint8_t *const *out, uint32_t lines, uint32_t first,
                            const StripColumns &strip);

// Packed bilevel rows (8 pixels a byte, first pixel in the top bit) written
// as bits of packed destination lines; `first` counts bits from the top bit
// of each row's first byte.  No byte of a row is read past the one that
// holds its bit first + lines - 1.
void WriteBilevelStripColumns(uint8_t *const *out, uint32_t lines, uint32_t first, const StripColumns &strip);
void WriteBilevelStripColumnsPlain(uint8_t *const *out, uint32_t lines, uint32_t first,
                                   const StripColumns &strip);

}  // namespace kep

#endif
