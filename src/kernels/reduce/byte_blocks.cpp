// The byte blocks of an 8-bit reduction's plan: eight destination samples
// a block, each block's samples taking their split pixel and their whole
// pixels from one 32-byte window of the line by byte shuffles, the sums and
// quotients formed in 16-bit lanes (bytes_ssse3.cpp, bytes_avx2.cpp).  No
// running sums, no gathers, no split of interleaved channels.
//
//   ByteBlocksBytes / PrepareByteBlocks: windows, shuffles and 16-bit
//     columns of one channel count

#include <algorithm>
#include <cstring>

#include "lines/line_plan.h"

namespace kep {

size_t ByteBlocksBytes(int32_t D, int32_t channels) {
    const size_t blocks = static_cast<size_t>(D) * static_cast<size_t>(channels) / kByteBlockSamples;
    return blocks * (sizeof(uint32_t) + 4 * 16 + 4 * kByteBlockSamples * sizeof(uint16_t)) + 64;
}

// Blocks are made from the first while each holds steps of at most two whole
// pixels and a total in 1 ... 16,383, and its bytes lie within 32 of its
// first and inside the line; the samples after the last block are left to
// the walk.  Why the 16-bit quotient is exact: the sum is at most the total
// (every pixel at most 255), so n = sum x 2^a < 2^16 with 2^a the largest
// scale that keeps T = total x 2^a below 2^16; m = floor(255 x 2^16 / T)
// makes floor(n x m / 2^16) fall short of sum x 255 / total by less than 2,
// so it is the quotient or one less, and the remainder sum x 255 - q x
// total, in [0, 2 x total) and so exact as a signed 16-bit value, says
// which.
void PrepareByteBlocks(ByteBlocks *blocks, const LinePlan &plan, int32_t channels, uint8_t *memory) {
    *blocks = ByteBlocks{};
    if (!plan.steps || !plan.splitAt || plan.mostWhole > 2) return;
    const uint32_t C = static_cast<uint32_t>(channels);
    const uint32_t samples = static_cast<uint32_t>(plan.D) * C, lineBytes = static_cast<uint32_t>(plan.S) * C;
    const uint32_t capacity = samples / kByteBlockSamples;
    uint8_t *at = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t{15});
    auto *shuffles = reinterpret_cast<int8_t *>(at);
    auto *weight = reinterpret_cast<uint16_t *>(at + capacity * 64);
    uint16_t *scale = weight + capacity * kByteBlockSamples;
    uint16_t *multiplier = scale + capacity * kByteBlockSamples;
    uint16_t *total = multiplier + capacity * kByteBlockSamples;
    auto *base = reinterpret_cast<uint32_t *>(total + capacity * kByteBlockSamples);
    uint32_t count = 0;
    for (; count < capacity; ++count) {
        const uint32_t first = count * kByteBlockSamples;
        uint32_t low = UINT32_MAX, high = 0;
        bool fits = true;
        for (uint32_t i = 0; i < kByteBlockSamples; ++i) {
            const uint32_t k = (first + i) / C, c = (first + i) % C;
            const ReduceStep &step = plan.steps[k];
            if (step.total < 1 || step.total > 16383) fits = false;
            const uint32_t split = plan.splitAt[k] * C + c;
            low = std::min(low, split - step.whole * C);
            high = std::max(high, split);
        }
        if (!fits || high - low >= 32 || low + 32 > lineBytes) break;
        int8_t *block = shuffles + count * 64;
        std::memset(block, -128, 64);
        for (uint32_t i = 0; i < kByteBlockSamples; ++i) {
            const uint32_t k = (first + i) / C, c = (first + i) % C;
            const ReduceStep &step = plan.steps[k];
            const uint32_t split = plan.splitAt[k] * C + c - low;
            block[(split >> 4) * 16 + 2 * i] = static_cast<int8_t>(split & 15);
            for (uint32_t n = 1; n <= step.whole; ++n) {
                const uint32_t whole = split - n * C;
                block[32 + (whole >> 4) * 16 + 2 * i + (n - 1)] = static_cast<int8_t>(whole & 15);
            }
            uint32_t a = 0;
            while ((step.total << (a + 1)) < 65536u) ++a;
            weight[first + i] = static_cast<uint16_t>(step.weight);
            scale[first + i] = static_cast<uint16_t>(1u << a);
            multiplier[first + i] = static_cast<uint16_t>((255u << 16) / (step.total << a));
            total[first + i] = static_cast<uint16_t>(step.total);
        }
        base[count] = low;
    }
    blocks->count = count;
    blocks->base = base;
    blocks->shuffles = shuffles;
    blocks->weight = weight;
    blocks->scale = scale;
    blocks->multiplier = multiplier;
    blocks->total = total;
}

}  // namespace kep
