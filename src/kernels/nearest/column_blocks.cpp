// Byte-shuffle plans of the nearest-neighbour column tables (the contract is
// in column_blocks.h).
//
//   ColumnBlockCapacity, PlanColumnBlocks
//   ResampleByBlocksPlain
//
// The shuffles that run the blocks are a row of the nearest columns' table
// (columns_ssse3.cpp).

#include "kernels/nearest/column_blocks.h"

#include <cstring>

namespace kep {

namespace {

constexpr uint32_t kWindowBytes = 32;
constexpr uint32_t kStoreBytes = 16;
// Below 8 bytes a block costs more than the moves it replaces.
constexpr uint32_t kLeastBlockBytes = 8;
constexpr uint8_t kZeroLane = 0x80;

}  // namespace

size_t ColumnBlockCapacity(size_t pixelBytes, uint32_t Wd) {
    return static_cast<size_t>(Wd) * pixelBytes / kLeastBlockBytes + 1;
}

uint32_t PlanColumnBlocks(ColumnBlock *blocks, size_t capacity, const uint32_t *table, size_t pixelBytes,
                          uint32_t Wd, uint32_t W, uint32_t *covered) {
    const size_t B = pixelBytes;
    const size_t sourceBytes = static_cast<size_t>(W) * B, destinationBytes = static_cast<size_t>(Wd) * B;
    const uint32_t most = static_cast<uint32_t>(kStoreBytes / B);  // pixels a store holds
    uint32_t count = 0, k = 0;
    while (count < capacity && k < Wd) {
        const size_t base = static_cast<size_t>(table[k]) * B;
        if (base + kWindowBytes > sourceBytes || k * B + kStoreBytes > destinationBytes) break;
        // Pixels while they fit the store and their bytes the window.
        uint32_t n = 0;
        while (n < most && k + n < Wd && (table[k + n] - table[k]) * B + B <= kWindowBytes) ++n;
        if (n * B < kLeastBlockBytes) break;
        ColumnBlock &block = blocks[count++];
        std::memset(block.order, kZeroLane, sizeof block.order);
        for (uint32_t i = 0; i < n; ++i)
            for (size_t b = 0; b < B; ++b) {
                const size_t offset = (table[k + i] - table[k]) * B + b;
                block.order[offset / 16][i * B + b] = static_cast<uint8_t>(offset % 16);
            }
        block.base = static_cast<uint32_t>(base);
        block.bytes = static_cast<uint32_t>(n * B);
        k += n;
    }
    *covered = k;
    return count;
}

void ResampleByBlocksPlain(uint8_t *destination, const uint8_t *source, const ColumnBlock *blocks,
                           uint32_t count) {
    for (uint32_t c = 0; c < count; ++c) {
        const ColumnBlock &block = blocks[c];
        for (uint32_t j = 0; j < block.bytes; ++j) {
            const uint32_t low = block.order[0][j], high = block.order[1][j];
            destination[j] = source[block.base + (low < kZeroLane ? low : 16 + high)];
        }
        destination += block.bytes;
    }
}

}  // namespace kep
