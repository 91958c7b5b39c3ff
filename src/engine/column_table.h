// The source column of every destination column, worked out once per
// nearest-neighbour resize instead of once per kept line.
//
//   FillColumnTable: the rule of the type's line routine, as a table
//   ResampleByTable: one line through the table
//
// The table holds Wd entries.  For bilevel lines an entry is a bit position
// counted from the top bit of the line's first byte, so the bit offset of
// the source rectangle is folded in; for other types it is a pixel index.
// A line resampled through the table has the bytes that the type's line
// routine (KepScaleGray, KepScaleBilevel, ...) gives for the same line.
#ifndef KEPXFM_ENGINE_COLUMN_TABLE_H
#define KEPXFM_ENGINE_COLUMN_TABLE_H

#include <cstdint>

namespace kep {

// Types 0 to 3 take the last source pixel of each group (running sum),
// types 4 to 7 the first (division); Wd and W are 1 ... 65,535.
void FillColumnTable(uint32_t *table, int32_t pixelType, uint32_t Wd, uint32_t W, uint32_t bitOffset);

// Writes Wd pixels (bilevel: (Wd + 7) / 8 bytes, the bits past the last
// pixel set, as KepScaleBilevel leaves them) from a source line of W pixels
// (the table's entries lie inside it); reads no byte past that line.
void ResampleByTable(int32_t pixelType, uint8_t *destination, const uint8_t *source, const uint32_t *table,
                     uint32_t Wd, uint32_t W);

}  // namespace kep

#endif
