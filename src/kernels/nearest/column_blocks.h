// A column table turned into byte shuffles: each block of destination
// pixels comes from one 32-byte window of the source line, so a line is
// resampled with two loads, two shuffles and one store per block instead
// of one move per pixel.
//
//   ColumnBlock: one window and the shuffle of its bytes
//   ColumnBlockCapacity: how many blocks a plan may need
//   PlanColumnBlocks: the blocks of a column table, as far as they reach
//   ResampleByBlocksPlain: one line through the blocks, a byte at a time
//
// The shuffles that run the blocks are a row of the nearest columns' table
// (kernels/nearest/columns.h).
//
// Only whole-byte pixels (1 to 4 bytes) are planned.  A plan covers the
// first `covered` destination pixels; the rest of the line goes through the
// column table (engine/column_table.h), and the two together give exactly
// the bytes of ResampleByTable.
#ifndef KEPXFM_KERNELS_NEAREST_COLUMN_BLOCKS_H
#define KEPXFM_KERNELS_NEAREST_COLUMN_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace kep {

// Destination bytes j < bytes of the block are source byte base + order[0][j]
// (when below 0x80) or base + 16 + order[1][j] (when below 0x80); the other
// entry of each pair is 0x80, which a shuffle reads as zero.  A block's
// store is 16 bytes wide: its bytes past `bytes` are written over by the
// next block.
struct ColumnBlock {
    uint8_t order[2][16];
    uint32_t base;   // source byte offset of the window
    uint32_t bytes;  // destination bytes the block gives, 8 ... 16
};

// Blocks give at least 8 bytes each, so a line of Wd pixels of pixelBytes
// needs at most this many.
size_t ColumnBlockCapacity(size_t pixelBytes, uint32_t Wd);

// Plans from output 0 on while each block gives at least 8 bytes, its
// window (32 bytes from base) lies inside the W-pixel source line and its
// 16-byte store inside the Wd-pixel destination line.  Returns the number
// of blocks written (at most `capacity`) and sets *covered to the
// destination pixels they give.
uint32_t PlanColumnBlocks(ColumnBlock *blocks, size_t capacity, const uint32_t *table, size_t pixelBytes,
                          uint32_t Wd, uint32_t W, uint32_t *covered);

// Writes the destination bytes of `count` blocks from `source`, one at a
// time: what the shuffles are checked against.
void ResampleByBlocksPlain(uint8_t *destination, const uint8_t *source, const ColumnBlock *blocks,
                           uint32_t count);

}  // namespace kep

#endif
