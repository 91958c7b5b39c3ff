// The bit blocks of a bilevel reduction's plan: eight destination pixels
// a block, read straight from the packed bits, without unpacking the line
// to a byte a pixel (bilevel_ssse3.cpp, bilevel_avx2.cpp run them).  Every
// source pixel is 0 or 255, so a destination pixel's sum is a sum of
// weights: the rest of the split pixel before it (255 - its weight) if that
// pixel is set, 255 for each set whole pixel, and the weight of its own
// split pixel if set.  A block picks each pixel's (at most four) source
// bytes from a 16-byte window by a byte shuffle, masks its bits, weighs
// them with one multiply-add and forms the quotient in 16-bit lanes.
//
//   BlockCount / BitBlocksBytes / PrepareBitBlocks: windows, shuffles,
//     masks, weights, columns

#include <algorithm>
#include <cstring>

#include "kernels/reduce/bilevel.h"

namespace kep {
namespace {

// Blocks of kBitBlockPixels pixels from the first, the last one short when
// D is not a multiple.
uint32_t BlockCount(int32_t D) { return (static_cast<uint32_t>(D) + kBitBlockPixels - 1) / kBitBlockPixels; }

}  // namespace

size_t BitBlocksBytes(int32_t D) {
    const size_t pairs = (BlockCount(D) + 1) / 2;
    return pairs * (kBitPairBytes + 2 * sizeof(uint32_t)) + 32;
}

// Blocks are made for every group of eight destination pixels (the last
// one's lanes past D - 1 weigh nothing and divide by 256) when
// each of the plan's steps holds at most two whole pixels and a total in
// 256 ... 16,383, and the line has at least 16 bytes; otherwise none (the
// unpacked line's byte blocks serve such plans).  A block's window starts
// at its first pixel's byte, or earlier so that it ends inside the line;
// its pixels' bits span at most 8 x 3 + 1 of them, within its 16 bytes.
// Why the 16-bit quotient is exact: the sum is at most the total T, so
// m = floor(255 x 2^16 / T), below 2^16 for T > 255, makes
// floor(sum x m / 2^16) fall short of sum x 255 / T by less than 2; it is
// the quotient or one less, and the remainder sum x 255 - q x T, in
// [0, 2T) and so exact as a signed 16-bit value, says which.
void PrepareBitBlocks(BitBlocks *blocks, const LinePlan &plan, uint8_t *memory) {
    *blocks = BitBlocks{};
    if (!plan.steps || !plan.splitAt || plan.mostWhole > 2) return;
    const uint32_t lineBytes = (static_cast<uint32_t>(plan.S) + 7) / 8;
    if (lineBytes < 16) return;
    for (int32_t k = 0; k < plan.D; ++k)
        if (plan.steps[k].total < 256 || plan.steps[k].total > 16383) return;
    const uint32_t count = BlockCount(plan.D);
    uint8_t *records =
        reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(memory) + 31) & ~uintptr_t{31});
    auto *base = reinterpret_cast<uint32_t *>(records + (count + 1) / 2 * kBitPairBytes);
    std::memset(records, 0, (count + 1) / 2 * kBitPairBytes);
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t first = b * kBitBlockPixels;
        const uint32_t start = first == 0 ? 0 : plan.splitAt[first - 1];
        const uint32_t low = std::min(start >> 3, lineBytes - 16);
        base[b] = low;
        auto *shuffle = reinterpret_cast<int8_t *>(BitBlockRowAt(records, b, kBitShuffleLow));
        std::memset(shuffle, -128, 16);
        std::memset(shuffle + 32, -128, 16);
        uint8_t *mask = BitBlockRowAt(records, b, kBitMaskLow);
        uint8_t *weight = BitBlockRowAt(records, b, kBitWeightLow);
        auto column = [&](BitBlockRow row) {
            return reinterpret_cast<uint16_t *>(BitBlockRowAt(records, b, row));
        };
        for (uint32_t j = 0; j < kBitBlockPixels; ++j) {
            const uint32_t k = first + j;
            if (k >= static_cast<uint32_t>(plan.D)) {
                column(kBitMultiplier)[j] = static_cast<uint16_t>((255u << 16) / 256u);
                column(kBitTotal)[j] = 256;
                continue;
            }
            const ReduceStep &step = plan.steps[k];
            // The pixel's source pixels from `at` on with their weights.
            uint32_t at = plan.splitAt[k] - step.whole, slots = 0;
            uint32_t weights[4];
            if (k > 0) {
                --at;
                weights[slots++] = 255u - plan.steps[k - 1].weight;
            }
            for (uint32_t n = 0; n < step.whole; ++n) weights[slots++] = 255u;
            weights[slots++] = step.weight;
            for (uint32_t s = 0; s < slots; ++s) {
                const uint32_t x = at + s;
                const uint32_t place = (s / 2) * 32 + 2 * j + s % 2;
                shuffle[place] = static_cast<int8_t>((x >> 3) - low);
                mask[place] = static_cast<uint8_t>(0x80u >> (x & 7));
                weight[place] = static_cast<uint8_t>(weights[s]);
            }
            column(kBitMultiplier)[j] = static_cast<uint16_t>((255u << 16) / step.total);
            column(kBitTotal)[j] = static_cast<uint16_t>(step.total);
        }
    }
    blocks->count = count;
    blocks->base = base;
    blocks->records = records;
}

}  // namespace kep
