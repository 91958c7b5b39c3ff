// The bilevel reduction by bit blocks, SSSE3: one block of eight pixels a
// round (the blocks are made in bit_blocks.cpp).
//
//   BlockQuotients / ReduceBitBlocksFromSsse3: the blocks
//   ReduceBitBlocksSsse3: the row

#include "kernels/reduce/bilevel.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
namespace {

// The quotients of one block from its 16-byte window.
__attribute__((target("ssse3"))) inline __m128i BlockQuotients(const uint8_t *records, uint32_t b,
                                                               __m128i window) {
    // The aligned load holds for even and odd b alike, since the records start on a 32-byte
    // boundary and an odd block's rows lie 16 bytes further.
    auto row = [&](BitBlockRow r) __attribute__((target("ssse3"))) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(BitBlockRowAt(records, b, r)));
    };
    const __m128i one = _mm_set1_epi8(1);
    // The mask leaves one bit at its place in the byte, such as 0x20, or zero; the minimum with 1
    // turns that into a plain 1 or 0 to multiply by.
    const __m128i low =
        _mm_min_epu8(_mm_and_si128(_mm_shuffle_epi8(window, row(kBitShuffleLow)), row(kBitMaskLow)), one);
    const __m128i high =
        _mm_min_epu8(_mm_and_si128(_mm_shuffle_epi8(window, row(kBitShuffleHigh)), row(kBitMaskHigh)), one);
    // The weights go first because maddubs reads its first operand as unsigned, and they reach
    // 255. With weights 155, 255 and 40 and the middle pixel clear, the low pair gives 155, the
    // high pair 40, and the sum is 195.
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(row(kBitWeightLow), low),
                                      _mm_maddubs_epi16(row(kBitWeightHigh), high));
    const __m128i q = _mm_mulhi_epu16(sum, row(kBitMultiplier)), total = row(kBitTotal);
    // sum x 255 as (sum << 8) - sum, modulo 2^16 like the remainder.
    const __m128i remainder =
        _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(sum, 8), sum), _mm_mullo_epi16(q, total));
    // The comparison is strict, hence total - 1: a remainder equal to the total must also raise q.
    // A true lane is -1, so subtracting it adds one.
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(remainder, _mm_sub_epi16(total, _mm_set1_epi16(1))));
}

}  // namespace

// Destination offsets count from block 0, not from `from`, so a caller that has done the earlier
// blocks passes the same destination and line.
__attribute__((target("ssse3"))) void ReduceBitBlocksFromSsse3(const BitBlocks &blocks, uint8_t *destination,
                                                               const uint8_t *line, uint32_t from,
                                                               uint32_t end) {
    for (uint32_t b = from; b < blocks.count; ++b) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b]));
        const __m128i q = BlockQuotients(blocks.records, b, window);
        const uint32_t at = b * kBitBlockPixels;
        if (at + kBitBlockPixels <= end) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + at), _mm_packus_epi16(q, q));
        } else {
            // A short last block goes through memory: with 20 pixels, block 2 starts at 16 and
            // only four of its eight bytes are stored.
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(q, q));
            StoreBlockBytes(destination, at, end, bytes);
        }
    }
}

void ReduceBitBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                          uint8_t *scratch) {
    // The blocks' bases and masks count from bit 0, so a line with a skip has to be aligned before
    // any window is loaded.
    ReduceBitBlocksFromSsse3(plan.bitBlocks, destination, LineFromTopBit(plan, source, skip, scratch), 0,
                             static_cast<uint32_t>(plan.D));
}

}  // namespace kep

#endif
