// Writing the columns of a strip of source lines into destination lines: the
// inner work of the transposing orientation codes.
//
//   StripColumns: where the strip's pixels go
//   WriteStripColumns: blocks of pixels moved through registers
//   WriteStripColumnsPlain: one pixel at a time, the reference
//   WriteBilevelStripColumns / WriteBilevelStripColumnsPlain: the same for
//     unpacked bilevel strips written as bits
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
    const uint8_t *strip;  // row 0's first byte
    size_t rowBytes;       // from one row to the next
    uint32_t rows;         // rows filled, 1 or more
    uint32_t column0;      // the column of row 0's pixel
    int32_t step;          // 1: rows go to ascending columns; -1: descending
};

// Pixels of pixelBytes (1 to 4) bytes; `first` counts pixels from the start
// of each row.
void WriteStripColumns(size_t pixelBytes, uint8_t *const *out, uint32_t lines, uint32_t first,
                       const StripColumns &strip);
void WriteStripColumnsPlain(size_t pixelBytes, uint8_t *const *out, uint32_t lines,
                            uint32_t first, const StripColumns &strip);

// Rows of unpacked bilevel pixels (0 clear, anything else set), written as
// bits of packed destination lines, first pixel in the top bit; `first`
// counts bytes from the start of each row.
void WriteBilevelStripColumns(uint8_t *const *out, uint32_t lines, uint32_t first,
                              const StripColumns &strip);
void WriteBilevelStripColumnsPlain(uint8_t *const *out, uint32_t lines, uint32_t first,
                                   const StripColumns &strip);

}  // namespace kep

#endif
