// The word blocks of a 16-bit reduction's plan: four destination samples a
// block, each block's samples taking their split pixel and their whole
// pixels from one 16-sample window of the line by byte shuffles, the sums
// and quotients formed in 32-bit lanes (words_ssse3.cpp, words_avx2.cpp).
// No running sums and no gathers.
//
//   WordBlockRatio / WordBlockQuotient: the quotient by a per-pixel total
//   WordBlocksBytes / PrepareWordBlocks: windows, shuffles and columns

#include <algorithm>
#include <cstring>

#include "lines/line_plan.h"

namespace kep {

// Why the quotient is exact.  A block's step takes at most two whole pixels,
// so its total t is at most 4 x 255 and its sum s at most 257 t (the rest of
// a split pixel of weight w is at most 257 (255 - w), its part at most
// 257 w, a whole pixel 257 x 255): s < 2^24 is a float, and the quotient
// q = floor(255 s / t) is at most 65,535.  The ratio c is 255 / t lowered by
// 2^-21 and rounded to a float, so c lies in (255 / t)(1 - 2^-20) ...
// (255 / t)(1 - 2^-22).  The float product s x c rounds by at most 2^-24,
// so it stays below x = 255 s / t, and above x (1 - 2^-19) >= x - 1/8: its
// truncation e is q or q - 1.  The remainder 255 s - e t, exact in 32 bits
// (255 s < 2^26), is below t just when e = q.  The tests check it for every
// total a block allows and every sum up to 257 t.
float WordBlockRatio(uint32_t total) {
    return static_cast<float>(255.0 * (1.0 - 0x1p-21) / static_cast<double>(total));
}

uint32_t WordBlockQuotient(uint32_t sum, uint32_t total, float ratio) {
    const uint32_t estimate = static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(sum) * ratio));
    const int32_t remainder = static_cast<int32_t>(sum * 255u - estimate * total);
    return estimate + (remainder >= static_cast<int32_t>(total) ? 1u : 0u);
}

size_t WordBlocksBytes(int32_t D) {
    const size_t blocks = (static_cast<size_t>(D) / kWordBlockSamples + 1) & ~size_t{1};
    return blocks * (sizeof(uint32_t) + 64 + kWordBlockSamples * 4 * sizeof(uint32_t)) + 64;
}

// Blocks are made from the first while each holds steps of at most two
// whole pixels and a total in 1 ... kWordBlockMostTotal, and its window of
// 16 samples from its first pixel lies inside the line; an odd last block
// and the samples after the blocks are left to the walk.  Block b's four
// shuffles (split pixel from the window's lower eight samples, from its
// upper eight, whole pixels from each) lie at 128 (b / 2) + 32 m + 16 (b % 2),
// so that the shuffles of a pair of blocks load as whole registers.
void PrepareWordBlocks(WordBlocks *blocks, const LinePlan &plan, uint8_t *memory) {
    *blocks = WordBlocks{};
    if (!plan.steps || !plan.splitAt || plan.mostWhole > 2) return;
    const uint32_t D = static_cast<uint32_t>(plan.D), S = static_cast<uint32_t>(plan.S);
    // Room for an even number of blocks: an odd last block's shuffles lie
    // in the first half of a pair's.
    const uint32_t capacity = (D / kWordBlockSamples + 1) & ~1u;
    uint8_t *at = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(memory) + 31) & ~uintptr_t{31});
    auto *shuffles = reinterpret_cast<int8_t *>(at);
    auto *weight = reinterpret_cast<uint32_t *>(at + capacity * 64);
    uint32_t *weight257 = weight + capacity * kWordBlockSamples;
    uint32_t *total = weight257 + capacity * kWordBlockSamples;
    auto *ratio = reinterpret_cast<float *>(total + capacity * kWordBlockSamples);
    auto *base = reinterpret_cast<uint32_t *>(ratio + capacity * kWordBlockSamples);
    std::memset(shuffles, -128, static_cast<size_t>(capacity) * 64);
    uint32_t count = 0;
    for (; count < D / kWordBlockSamples; ++count) {
        const uint32_t first = count * kWordBlockSamples;
        uint32_t low = UINT32_MAX, high = 0;
        bool fits = true;
        for (uint32_t i = 0; i < kWordBlockSamples; ++i) {
            const ReduceStep &step = plan.steps[first + i];
            if (step.whole > 2 || step.total < 1 || step.total > kWordBlockMostTotal) fits = false;
            low = std::min(low, plan.splitAt[first + i] - step.whole);
            high = std::max(high, plan.splitAt[first + i]);
        }
        if (!fits || high - low >= 16 || low + 16 > S) break;
        int8_t *block = shuffles + (count / 2) * 128 + (count % 2) * 16;
        // The byte pair of sample `pixel` of the window into bytes `to`,
        // to + 1 of a 32-bit lane, from shuffle m's lower or upper half.
        auto pick = [&](uint32_t m, uint32_t pixel, uint32_t to) {
            int8_t *bytes = block + 32 * (2 * m + (pixel >> 3));
            bytes[to] = static_cast<int8_t>(2 * (pixel & 7));
            bytes[to + 1] = static_cast<int8_t>(2 * (pixel & 7) + 1);
        };
        for (uint32_t i = 0; i < kWordBlockSamples; ++i) {
            const ReduceStep &step = plan.steps[first + i];
            const uint32_t split = plan.splitAt[first + i] - low;
            pick(0, split, 4 * i);
            for (uint32_t n = 1; n <= step.whole; ++n) pick(1, split - n, 4 * i + 2 * (n - 1));
            weight[first + i] = step.weight;
            weight257[first + i] = step.weight * 257u;
            total[first + i] = step.total;
            ratio[first + i] = WordBlockRatio(step.total);
        }
        base[count] = low;
    }
    blocks->count = count & ~1u;
    blocks->base = base;
    blocks->shuffles = shuffles;
    blocks->weight = weight;
    blocks->weight257 = weight257;
    blocks->total = total;
    blocks->ratio = ratio;
}

}  // namespace kep
