// The bilevel reduction by bit blocks, AVX2: two blocks a round, one a
// half, then an odd last block by the SSSE3 form.
//
//   PairRow / BitBlocksAvx2: the blocks
//   ReduceBitBlocksAvx2: the row

#include "kernels/reduce/bilevel.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {
namespace {

// Needs an even b: only then does BitBlockRowAt give the start of a 32-byte row, which the aligned
// load requires and which holds the same row for b and b + 1.
__attribute__((target("avx2"))) inline __m256i PairRow(const uint8_t *records, uint32_t b, BitBlockRow r) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(BitBlockRowAt(records, b, r)));
}

// Two blocks a round, one a half; an odd last block takes the SSSE3 form.
__attribute__((target("avx2"))) void BitBlocksAvx2(const BitBlocks &blocks, uint8_t *destination,
                                                   const uint8_t *line, uint32_t end) {
    uint32_t b = 0;
    for (; b + 2 <= blocks.count; b += 2) {
        auto row = [&](BitBlockRow r) __attribute__((target("avx2"))) {
            return PairRow(blocks.records, b, r);
        };
        // The byte shuffle picks only within its own 128-bit half, so each block's window must
        // fill the half in which that block's rows lie.
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b + 1])), 1);
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i low = _mm256_min_epu8(
            _mm256_and_si256(_mm256_shuffle_epi8(window, row(kBitShuffleLow)), row(kBitMaskLow)), one);
        const __m256i high = _mm256_min_epu8(
            _mm256_and_si256(_mm256_shuffle_epi8(window, row(kBitShuffleHigh)), row(kBitMaskHigh)), one);
        const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(row(kBitWeightLow), low),
                                             _mm256_maddubs_epi16(row(kBitWeightHigh), high));
        __m256i q = _mm256_mulhi_epu16(sum, row(kBitMultiplier));
        const __m256i total = row(kBitTotal);
        // Both products may wrap in 16 bits, yet their difference comes out right. With sum 400
        // and total 600 the multiplier is 27852 and q 169; 102000 - 101400 leaves 600, not below
        // the total, so the comparison's -1 is subtracted and q becomes 170.
        const __m256i remainder =
            _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(sum, 8), sum), _mm256_mullo_epi16(q, total));
        q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(remainder, _mm256_sub_epi16(total, _mm256_set1_epi16(1))));
        // The pack works within each half and leaves block b's bytes in quarter 0 and block b +
        // 1's in quarter 2; 0x08 brings the two together in the low 16 bytes.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
        const uint32_t at = b * kBitBlockPixels;
        if (at + 2 * kBitBlockPixels <= end) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + at), _mm256_castsi256_si128(bytes));
        } else {
            // Only the last pair can reach past the end: with 13 pixels the two blocks yield 16
            // bytes, and the detour through kept writes just 13.
            alignas(16) uint8_t kept[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(kept), _mm256_castsi256_si128(bytes));
            StoreBlockBytes(destination, at, end, kept);
        }
    }
    // Here b is the count or one less, so an even count leaves this call nothing to do.
    ReduceBitBlocksFromSsse3(blocks, destination, line, b, end);
}

}  // namespace

void ReduceBitBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                         uint8_t *scratch) {
    BitBlocksAvx2(plan.bitBlocks, destination, LineFromTopBit(plan, source, skip, scratch),
                  static_cast<uint32_t>(plan.D));
}

}  // namespace kep

#endif
