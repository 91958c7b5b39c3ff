// Byte-shuffle plans of bilevel column tables (the contract is in
// bit_blocks.h).
//
//   BitBlockCapacity, PlanBitBlocks
//   ResampleByBitBlocksPlain
//
// The shuffles that run the blocks are the bilevel row of the nearest
// columns' table (columns_ssse3.cpp).

#include "kernels/nearest/bit_blocks.h"

#include <cstring>

namespace kep {

namespace {

constexpr uint32_t kBlockPixels = 16;

// The lane that stands for pixel t (0 ... 15) of a block.
constexpr uint32_t LaneOf(uint32_t t) { return t < 8 ? 7 - t : 23 - t; }

}  // namespace

size_t BitBlockCapacity(uint32_t Wd) { return Wd / kBlockPixels + 1; }

BitBlockPlan PlanBitBlocks(BitBlock *blocks, const uint32_t *table, uint32_t Wd, uint32_t lineBytes) {
    BitBlockPlan plan{blocks,    0, 0, lineBytes > kBitWindowBytes ? lineBytes - kBitWindowBytes : 0,
                      lineBytes, 0};
    bool tail = false;
    uint32_t k = 0;
    while (k < Wd) {
        const uint32_t n = Wd - k < kBlockPixels ? Wd - k : kBlockPixels;
        const uint32_t first = table[k] >> 3;
        if ((table[k + n - 1] >> 3) - first >= kBitWindowBytes) break;
        // Once one window would run past the line, every later one would.
        if (!tail && first + kBitWindowBytes > lineBytes) {
            tail = true;
            plan.tailFrom = plan.count;
        }
        BitBlock &block = blocks[plan.count++];
        std::memset(&block, 0, sizeof block);
        for (uint32_t t = 0; t < n; ++t) {
            const uint32_t bit = table[k + t];
            block.order[LaneOf(t)] = static_cast<uint8_t>((bit >> 3) - first);
            block.mask[LaneOf(t)] = static_cast<uint8_t>(0x80u >> (bit & 7));
        }
        block.base = tail ? first - plan.tailStart : first;
        k += n;
    }
    if (!tail) plan.tailFrom = plan.count;
    plan.covered = k;
    return plan;
}

void ResampleByBitBlocksPlain(uint8_t *destination, const uint8_t *source, const BitBlockPlan &plan) {
    if (plan.count == 0) return;
    const BitTailCopy tail(source, plan);
    const uint32_t bytes = (plan.covered + 7) / 8;
    for (uint32_t c = 0; c < plan.count; ++c) {
        const BitBlock &block = plan.blocks[c];
        const uint8_t *window = (c < plan.tailFrom ? source : tail.bytes) + block.base;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if ((window[block.order[i]] & block.mask[i]) == block.mask[i]) bits |= 1u << i;
        StoreBlockBits(destination, c, bits, bytes);
    }
}

}  // namespace kep
