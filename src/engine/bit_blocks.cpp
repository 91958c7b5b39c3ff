// Byte-shuffle plans of bilevel column tables (the contract is in
// bit_blocks.h).
//
//   BitBlockCapacity, PlanBitBlocks
//   TailCopy: the last bytes of a line, padded to a whole window
//   ResampleByBitBlocksPlain
//   The SSSE3 shuffles, HaveBitShuffles, ResampleByBitBlocks

#include "engine/bit_blocks.h"
#include "interfaces/cpu_features.h"

#include <cstring>

namespace kep {

namespace {

constexpr uint32_t kWindowBytes = 16;
constexpr uint32_t kBlockPixels = 16;

// The lane that stands for pixel t (0 ... 15) of a block.
constexpr uint32_t LaneOf(uint32_t t) { return t < 8 ? 7 - t : 23 - t; }

}  // namespace

size_t BitBlockCapacity(uint32_t Wd) { return Wd / kBlockPixels + 1; }

BitBlockPlan PlanBitBlocks(BitBlock *blocks, const uint32_t *table, uint32_t Wd, uint32_t lineBytes) {
    BitBlockPlan plan{blocks, 0, 0, lineBytes > kWindowBytes ? lineBytes - kWindowBytes : 0, lineBytes, 0};
    bool tail = false;
    uint32_t k = 0;
    while (k < Wd) {
        const uint32_t n = Wd - k < kBlockPixels ? Wd - k : kBlockPixels;
        const uint32_t first = table[k] >> 3;
        if ((table[k + n - 1] >> 3) - first >= kWindowBytes) break;
        // Once one window would run past the line, every later one would.
        if (!tail && first + kWindowBytes > lineBytes) {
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

namespace {

// The bytes of a line from tailStart on, then zeros: every tail block's
// window lies inside it.
struct TailCopy {
    explicit TailCopy(const uint8_t *source, const BitBlockPlan &plan) {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, source + plan.tailStart, plan.lineBytes - plan.tailStart);
    }
    uint8_t bytes[2 * kWindowBytes];
};

// Block c gives destination bytes 2c and 2c + 1, the last block only those
// below (covered + 7) / 8.
inline void StoreBlockBits(uint8_t *destination, uint32_t c, uint32_t bits, uint32_t bytes) {
    destination[2 * c] = static_cast<uint8_t>(bits);
    if (2 * c + 1 < bytes) destination[2 * c + 1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

void ResampleByBitBlocksPlain(uint8_t *destination, const uint8_t *source, const BitBlockPlan &plan) {
    if (plan.count == 0) return;
    const TailCopy tail(source, plan);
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

#if defined(KEP_X86_DISPATCH)
namespace {

__attribute__((target("ssse3"))) inline uint32_t BlockBits(const uint8_t *window, const BitBlock &block) {
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order));
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.mask));
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)), order);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lanes, mask), mask)));
}

__attribute__((target("ssse3"))) void ShuffleBitBlocks(uint8_t *destination, const uint8_t *source,
                                                        const BitBlockPlan &plan) {
    if (plan.count == 0) return;
    const TailCopy tail(source, plan);
    const uint32_t bytes = (plan.covered + 7) / 8;
    const uint32_t last = plan.count - 1;
    const uint32_t inLine = plan.tailFrom < last ? plan.tailFrom : last;
    uint32_t c = 0;
    // Every block but the last stores both its bytes.
    for (; c < inLine; ++c) {
        const uint32_t bits = BlockBits(source + plan.blocks[c].base, plan.blocks[c]);
        std::memcpy(destination + 2 * c, &bits, 2);
    }
    for (; c < last; ++c) {
        const uint32_t bits = BlockBits(tail.bytes + plan.blocks[c].base, plan.blocks[c]);
        std::memcpy(destination + 2 * c, &bits, 2);
    }
    const uint8_t *window = (last < plan.tailFrom ? source : tail.bytes) + plan.blocks[last].base;
    StoreBlockBits(destination, last, BlockBits(window, plan.blocks[last]), bytes);
}

}  // namespace

bool HaveBitShuffles() {
    return CpuHasSsse3();
}

void ResampleByBitBlocks(uint8_t *destination, const uint8_t *source, const BitBlockPlan &plan) {
    ShuffleBitBlocks(destination, source, plan);
}
#else
bool HaveBitShuffles() { return false; }

void ResampleByBitBlocks(uint8_t *destination, const uint8_t *source, const BitBlockPlan &plan) {
    ResampleByBitBlocksPlain(destination, source, plan);
}
#endif

}  // namespace kep
