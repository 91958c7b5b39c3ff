// The nearest columns that take SSSE3: a shuffle a block of the plan, then
// the column table for the pixels the blocks do not reach.
//
//   ShuffleBlocks / NearestByBlocksSsse3: whole-byte pixels, two loads, two
//     shuffles and one store a block
//   BlockBits / ShuffleBitBlocks / NearestByBitBlocksSsse3: bilevel pixels,
//     sixteen a block

#include <cstring>

#include "engine/column_table.h"
#include "kernels/nearest/columns.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
namespace {

// Each store writes 16 bytes while the destination moves on by only block.bytes, so blocks must
// run in ascending order: the next store, or the caller's table pass, overwrites the zeros a short
// block leaves behind it.
__attribute__((target("ssse3"))) void ShuffleBlocks(uint8_t *destination, const uint8_t *source,
                                                    const ColumnBlock *blocks, uint32_t count,
                                                    uintptr_t ahead) {
    for (uint32_t c = 0; c < count; ++c) {
        const ColumnBlock &block = blocks[c];
        const uint8_t *window = source + block.base;
        // The sum is made on integers because the distance may wrap modulo 2^N, as it does when
        // the next line lies at a lower address.
        if (ahead)
            _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(window) + ahead),
                         _MM_HINT_T0);
        const __m128i low =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order[0])));
        const __m128i high =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order[1])));
        // A lane that one shuffle fills is zero in the other, so OR merges them: source offset 20
        // has 0x80 in order[0] and 4 in order[1].
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_or_si128(low, high));
        destination += block.bytes;
    }
}

__attribute__((target("ssse3"))) inline uint32_t BlockBits(const uint8_t *window, const BitBlock &block) {
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.order));
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block.mask));
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)), order);
    // Comparing with the mask, not with zero, makes lanes of mask 0 come out set. Lane i becomes
    // bit i, so pixel 0, in lane 7, lands in the top bit of the first byte.
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lanes, mask), mask)));
}

__attribute__((target("ssse3"))) void ShuffleBitBlocks(uint8_t *destination, const uint8_t *source,
                                                       const BitBlockPlan &plan) {
    // With no blocks, count - 1 below would wrap around.
    if (plan.count == 0) return;
    const BitTailCopy tail(source, plan);
    const uint32_t bytes = (plan.covered + 7) / 8;
    const uint32_t last = plan.count - 1;
    // The last block is held out because it may own a single byte: 40 covered pixels make three
    // blocks but 5 bytes, so block 2 stores byte 4 alone.
    const uint32_t inLine = plan.tailFrom < last ? plan.tailFrom : last;
    uint32_t c = 0;
    // Every block but the last stores both its bytes.
    for (; c < inLine; ++c) {
        const uint32_t bits = BlockBits(source + plan.blocks[c].base, plan.blocks[c]);
        // Copies the low two bytes of bits, which relies on x86 being little-endian.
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

void NearestByBlocksSsse3(const NearestColumns &plan, uint8_t *destination, const uint8_t *source,
                          uintptr_t ahead) {
    // Must come before the table pass, which rewrites what the last store spilled: five rgb pixels
    // fill 15 bytes of 16.
    ShuffleBlocks(destination, source, plan.blocks, plan.blockCount, ahead);
    const uint32_t covered = plan.blocksCover;
    // Table entries count from the line's start, so the table advances but source does not.
    if (covered < plan.Wd)
        ResampleByTable(plan.pixelType, destination + covered * plan.pixelBytes, source, plan.table + covered,
                        plan.Wd - covered, plan.W);
}

void NearestByBitBlocksSsse3(const NearestColumns &plan, uint8_t *destination, const uint8_t *source,
                             uintptr_t) {
    ShuffleBitBlocks(destination, source, plan.bits);
    const uint32_t covered = plan.bits.covered;
    // Here covered is a multiple of 16, so covered / 8 is exact: 32 pixels resume at byte 4.
    if (covered < plan.Wd)
        ResampleByTable(plan.pixelType, destination + covered / 8, source, plan.table + covered,
                        plan.Wd - covered, plan.W);
}

}  // namespace kep

#endif
