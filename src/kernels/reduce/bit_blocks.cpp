// Bilevel reductions straight from the packed bits, eight destination
// pixels a block, without unpacking the line to a byte a pixel.  Every
// source pixel is 0 or 255, so a destination pixel's sum is a sum of
// weights: the rest of the split pixel before it (255 - its weight) if that
// pixel is set, 255 for each set whole pixel, and the weight of its own
// split pixel if set.  A block picks each pixel's (at most four) source
// bytes from a 16-byte window by a byte shuffle, masks its bits, weighs
// them with one multiply-add and forms the quotient in 16-bit lanes.
//
//   BitBlockRow / PrepareBitBlocks: windows, shuffles, masks, weights, columns
//   AlignBits: a line that starts inside its first byte, moved to bit 0
//   ReduceBitsWalk: the plain form, a walk over the bits
//   ReduceBitBlocksSsse3 / ReduceBitBlocksAvx2: the blocks
//   ReduceBitBlocksSsse3Line / ReduceBitBlocksAvx2Line: the rows of kernels/reduce/bilevel.h
//   ReduceBitsPlain

#include <algorithm>
#include <cstring>

#include "interfaces/cpu_features.h"
#include "lines/line_plan.h"

namespace kep {
namespace {

// The record of a pair of blocks: rows of 32 bytes, the first 16 for the
// even block, the next 16 for the odd one, so that the AVX2 form takes a
// row of both with one load.  Pixel j of a block has byte pair 2j, 2j + 1
// of the first and second shuffle, mask and weight rows for its source
// pixels 0, 1 and 2, 3; a slot without a pixel shuffles in 0 and weighs 0.
enum BitBlockRow : uint32_t {
    kShuffleLow,
    kShuffleHigh,
    kMaskLow,
    kMaskHigh,
    kWeightLow,
    kWeightHigh,
    kMultiplier,
    kTotal,
    kRows
};
constexpr size_t kPairBytes = kRows * 32;

template <typename Byte>
inline Byte *Row(Byte *records, uint32_t block, BitBlockRow row) {
    return records + (block / 2) * kPairBytes + row * 32 + (block % 2) * 16;
}

inline uint32_t BitAt(const uint8_t *line, uint32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1u; }

// The destination pixels from the bits of a line whose pixel 0
// is bit `skip` from its first byte's top: the sums ReducePlanned forms of
// the unpacked line, where a set pixel's part of weight w is 255 x w / 255
// = w and its rest 255 - w.
void ReduceBitsWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *line, int32_t skip) {
    for (int32_t k = 0; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        const uint32_t split = plan.splitAt[k] + static_cast<uint32_t>(skip);
        uint32_t sum = 0;
        if (k > 0 && BitAt(line, split - step.whole - 1)) sum += 255u - plan.steps[k - 1].weight;
        for (uint32_t n = 1; n <= step.whole; ++n) sum += 255u * BitAt(line, split - n);
        if (BitAt(line, split)) sum += step.weight;
        destination[k] = static_cast<uint8_t>(ExactQuotient(int64_t{sum} * 255, step.total, step.inverse));
    }
}

// The S pixels of `source` from bit `skip` on, to `aligned` from bit 0:
// (S + 7) / 8 bytes, no source byte past the one holding the last pixel
// read.
void AlignBits(uint8_t *aligned, const uint8_t *source, int32_t S, int32_t skip) {
    const size_t bytes = (static_cast<size_t>(S) + 7) / 8;
    const size_t sourceBytes = (static_cast<size_t>(S) + static_cast<size_t>(skip) + 7) / 8;
    const uint32_t back = 8u - static_cast<uint32_t>(skip);
    size_t m = 0;
    // Eight bytes a round while nine source bytes lie inside.
    for (; m + 9 <= sourceBytes; m += 8) {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = (word << 8) | source[m + static_cast<size_t>(i)];
        word = (word << skip) | (source[m + 8] >> back);
        for (int i = 0; i < 8; ++i)
            aligned[m + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (56 - 8 * i));
    }
    for (; m < bytes; ++m) {
        const uint32_t next = m + 1 < sourceBytes ? source[m + 1] : 0u;
        aligned[m] = static_cast<uint8_t>((static_cast<uint32_t>(source[m]) << skip) | (next >> back));
    }
}

}  // namespace

// Blocks of kBitBlockPixels pixels from the first, the last one short when
// D is not a multiple.
inline uint32_t BlockCount(int32_t D) {
    return (static_cast<uint32_t>(D) + kBitBlockPixels - 1) / kBitBlockPixels;
}

size_t BitBlocksBytes(int32_t D) {
    const size_t pairs = (BlockCount(D) + 1) / 2;
    return pairs * (kPairBytes + 2 * sizeof(uint32_t)) + 32;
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
    auto *base = reinterpret_cast<uint32_t *>(records + (count + 1) / 2 * kPairBytes);
    std::memset(records, 0, (count + 1) / 2 * kPairBytes);
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t first = b * kBitBlockPixels;
        const uint32_t start = first == 0 ? 0 : plan.splitAt[first - 1];
        const uint32_t low = std::min(start >> 3, lineBytes - 16);
        base[b] = low;
        auto *shuffle = reinterpret_cast<int8_t *>(Row(records, b, kShuffleLow));
        std::memset(shuffle, -128, 16);
        std::memset(shuffle + 32, -128, 16);
        uint8_t *mask = Row(records, b, kMaskLow);
        uint8_t *weight = Row(records, b, kWeightLow);
        auto column = [&](BitBlockRow row) { return reinterpret_cast<uint16_t *>(Row(records, b, row)); };
        for (uint32_t j = 0; j < kBitBlockPixels; ++j) {
            const uint32_t k = first + j;
            if (k >= static_cast<uint32_t>(plan.D)) {
                column(kMultiplier)[j] = static_cast<uint16_t>((255u << 16) / 256u);
                column(kTotal)[j] = 256;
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
            column(kMultiplier)[j] = static_cast<uint16_t>((255u << 16) / step.total);
            column(kTotal)[j] = static_cast<uint16_t>(step.total);
        }
    }
    blocks->count = count;
    blocks->base = base;
    blocks->records = records;
}

namespace {

#if defined(KEP_X86_DISPATCH)
// The quotients of one block from its 16-byte window.
__attribute__((target("ssse3"))) inline __m128i BlockQuotients(const uint8_t *records, uint32_t b,
                                                               __m128i window) {
    auto row = [&](BitBlockRow r) __attribute__((target("ssse3"))) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(Row(records, b, r)));
    };
    const __m128i one = _mm_set1_epi8(1);
    const __m128i low =
        _mm_min_epu8(_mm_and_si128(_mm_shuffle_epi8(window, row(kShuffleLow)), row(kMaskLow)), one);
    const __m128i high =
        _mm_min_epu8(_mm_and_si128(_mm_shuffle_epi8(window, row(kShuffleHigh)), row(kMaskHigh)), one);
    const __m128i sum =
        _mm_add_epi16(_mm_maddubs_epi16(row(kWeightLow), low), _mm_maddubs_epi16(row(kWeightHigh), high));
    const __m128i q = _mm_mulhi_epu16(sum, row(kMultiplier)), total = row(kTotal);
    // sum x 255 as (sum << 8) - sum, modulo 2^16 like the remainder.
    const __m128i remainder =
        _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(sum, 8), sum), _mm_mullo_epi16(q, total));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(remainder, _mm_sub_epi16(total, _mm_set1_epi16(1))));
}

// The bytes of a block or pair of blocks at `destination + at`, of which
// only those before `end` belong to the line.
inline void StoreShort(uint8_t *destination, uint32_t at, uint32_t end, const uint8_t *bytes) {
    std::memcpy(destination + at, bytes, end - at);
}

__attribute__((target("ssse3"))) void ReduceBitBlocksSsse3(const BitBlocks &blocks, uint8_t *destination,
                                                           const uint8_t *line, uint32_t from, uint32_t end) {
    for (uint32_t b = from; b < blocks.count; ++b) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b]));
        const __m128i q = BlockQuotients(blocks.records, b, window);
        const uint32_t at = b * kBitBlockPixels;
        if (at + kBitBlockPixels <= end) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + at), _mm_packus_epi16(q, q));
        } else {
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(q, q));
            StoreShort(destination, at, end, bytes);
        }
    }
}

__attribute__((target("avx2"))) inline __m256i PairRow(const uint8_t *records, uint32_t b, BitBlockRow r) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(Row(records, b, r)));
}

// Two blocks a round, one a half; an odd last block takes the SSSE3 form.
__attribute__((target("avx2"))) void ReduceBitBlocksAvx2(const BitBlocks &blocks, uint8_t *destination,
                                                         const uint8_t *line, uint32_t end) {
    uint32_t b = 0;
    for (; b + 2 <= blocks.count; b += 2) {
        auto row = [&](BitBlockRow r) __attribute__((target("avx2"))) {
            return PairRow(blocks.records, b, r);
        };
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + blocks.base[b + 1])), 1);
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i low = _mm256_min_epu8(
            _mm256_and_si256(_mm256_shuffle_epi8(window, row(kShuffleLow)), row(kMaskLow)), one);
        const __m256i high = _mm256_min_epu8(
            _mm256_and_si256(_mm256_shuffle_epi8(window, row(kShuffleHigh)), row(kMaskHigh)), one);
        const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(row(kWeightLow), low),
                                             _mm256_maddubs_epi16(row(kWeightHigh), high));
        __m256i q = _mm256_mulhi_epu16(sum, row(kMultiplier));
        const __m256i total = row(kTotal);
        const __m256i remainder =
            _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(sum, 8), sum), _mm256_mullo_epi16(q, total));
        q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(remainder, _mm256_sub_epi16(total, _mm256_set1_epi16(1))));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
        const uint32_t at = b * kBitBlockPixels;
        if (at + 2 * kBitBlockPixels <= end) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + at), _mm256_castsi256_si128(bytes));
        } else {
            alignas(16) uint8_t kept[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(kept), _mm256_castsi256_si128(bytes));
            StoreShort(destination, at, end, kept);
        }
    }
    ReduceBitBlocksSsse3(blocks, destination, line, b, end);
}
#endif

}  // namespace

#if defined(KEP_X86_DISPATCH)
// The rows of kernels/reduce/bilevel.h: a line that does not start at a
// byte's top bit moved to the scratch line first, then the blocks.
void ReduceBitBlocksSsse3Line(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                              uint8_t *scratch) {
    const uint8_t *line = source;
    if (skip) {
        AlignBits(scratch, source, plan.S, skip);
        line = scratch;
    }
    ReduceBitBlocksSsse3(plan.bitBlocks, destination, line, 0, static_cast<uint32_t>(plan.D));
}

void ReduceBitBlocksAvx2Line(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                             uint8_t *scratch) {
    const uint8_t *line = source;
    if (skip) {
        AlignBits(scratch, source, plan.S, skip);
        line = scratch;
    }
    ReduceBitBlocksAvx2(plan.bitBlocks, destination, line, static_cast<uint32_t>(plan.D));
}
#endif

void ReduceBitsPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip) {
    if (plan.steps && plan.splitAt) ReduceBitsWalk(plan, destination, source, skip);
}

}  // namespace kep
