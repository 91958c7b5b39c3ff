// A bilevel column table turned into byte shuffles: sixteen destination
// pixels at a time, each lane of a shuffle picks the source byte holding
// its pixel, a mask and a comparison keep its bit, and the comparison's top
// bits are the two destination bytes.
//
//   BitBlock: one 16-byte window of the source line and its lanes
//   BitBlockCapacity: how many blocks a plan may need
//   BitBlockPlan / PlanBitBlocks: the blocks of a column table
//   BitTailCopy / StoreBlockBits: what every form of the blocks shares
//   ResampleByBitBlocksPlain: one line through them, a lane at a time
//
// A plan covers the first `covered` destination pixels (a multiple of 16,
// or all Wd); the rest of the line goes through the column table
// (engine/column_table.h), and the two together give exactly the bytes of
// ResampleByTable, the bits past the last pixel set.  Windows near the end
// of the line are read from a copy of its last bytes, so no byte past the
// source line is read.
#ifndef KEPXFM_KERNELS_NEAREST_BIT_BLOCKS_H
#define KEPXFM_KERNELS_NEAREST_BIT_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kep {

// Lane i stands for destination pixel 16c + 7 - i (i < 8) or 16c + 23 - i
// (i >= 8), so that the comparison's mask, stored low byte first, is the
// two destination bytes with their first pixel in the top bit.  The lane's
// pixel is set when window[order[i]] & mask[i] equals mask[i]; a lane past
// the last pixel has mask 0, and so is set.
struct BitBlock {
    uint8_t order[16];
    uint8_t mask[16];
    uint32_t base;  // byte offset of the window: in the line, or in the tail copy
};

struct BitBlockPlan {
    const BitBlock *blocks;
    uint32_t count;      // blocks planned
    uint32_t tailFrom;   // blocks from here on read the tail copy
    uint32_t tailStart;  // the line's byte that the tail copy starts with
    uint32_t lineBytes;  // bytes of a source line
    uint32_t covered;    // destination pixels the blocks give
};

// One block a 16 destination pixels, and one for the rest.
size_t BitBlockCapacity(uint32_t Wd);

// Plans from destination pixel 0 while the 16 pixels of a block lie in one
// 16-byte window.  `table` holds Wd bit positions inside a source line of
// `lineBytes` bytes; `blocks` has room for BitBlockCapacity(Wd).
BitBlockPlan PlanBitBlocks(BitBlock *blocks, const uint32_t *table, uint32_t Wd, uint32_t lineBytes);

// A block's window of the source line.
constexpr uint32_t kBitWindowBytes = 16;

// The bytes of a line from tailStart on, then zeros: every tail block's
// window lies inside it.
struct BitTailCopy {
    explicit BitTailCopy(const uint8_t *source, const BitBlockPlan &plan) {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, source + plan.tailStart, plan.lineBytes - plan.tailStart);
    }
    uint8_t bytes[2 * kBitWindowBytes];
};

// Block c gives destination bytes 2c and 2c + 1, the last block only those
// below (covered + 7) / 8.
inline void StoreBlockBits(uint8_t *destination, uint32_t c, uint32_t bits, uint32_t bytes) {
    destination[2 * c] = static_cast<uint8_t>(bits);
    if (2 * c + 1 < bytes) destination[2 * c + 1] = static_cast<uint8_t>(bits >> 8);
}

// Writes the (covered + 7) / 8 destination bytes of the plan from `source`,
// one lane at a time: what the shuffles are checked against.
void ResampleByBitBlocksPlain(uint8_t *destination, const uint8_t *source, const BitBlockPlan &plan);

}  // namespace kep

#endif
