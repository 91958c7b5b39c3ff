// The 8-bit reduction by byte blocks, AVX2: two blocks a round, one in
// each half, then an odd last block by the SSSE3 form and the walk.
//
//   Column / ByteBlocksAvx2<Channels>: the blocks
//   ReduceGrayBlocksAvx2 / ReduceRgbBlocksAvx2

#include "kernels/reduce/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include "kernels/halves_avx2.h"

namespace kep {
namespace {

__attribute__((target("avx2"))) inline __m256i Column(const uint16_t *values, size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + at));
}

// Two blocks a round, one a half.  The rests move up by one pixel across
// both halves: the half below's (or the round before's) last lanes come in.
template <int Channels>
__attribute__((target("avx2"))) void ByteBlocksAvx2(const ByteBlocks &b, uint8_t *destination,
                                                    const uint8_t *source) {
    __m256i carried = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 2 <= b.count; i += 2) {
        const uint8_t *one = source + b.base[i], *two = source + b.base[i + 1];
        const __m256i low = Halves(one, two), high = Halves(one + 16, two + 16);
        const int8_t *picks = b.shuffles + 64 * i;  // this block's, the next 64 bytes on
        const size_t at = static_cast<size_t>(i) * kByteBlockSamples;
        const __m256i split = _mm256_or_si256(_mm256_shuffle_epi8(low, Halves(picks, picks + 64)),
                                              _mm256_shuffle_epi8(high, Halves(picks + 16, picks + 80)));
        const __m256i pairs = _mm256_or_si256(_mm256_shuffle_epi8(low, Halves(picks + 32, picks + 96)),
                                              _mm256_shuffle_epi8(high, Halves(picks + 48, picks + 112)));
        const __m256i whole = _mm256_maddubs_epi16(pairs, _mm256_set1_epi8(1));
        const __m256i x = _mm256_mullo_epi16(split, Column(b.weight, at));
        const __m256i part = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
        const __m256i rest = _mm256_sub_epi16(split, part);
        const __m256i below = _mm256_permute2x128_si256(carried, rest, 0x21);
        const __m256i before = _mm256_alignr_epi8(rest, below, 16 - 2 * Channels);
        carried = rest;
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(before, whole), part);
        const __m256i total = Column(b.total, at);
        __m256i q =
            _mm256_mulhi_epu16(_mm256_mullo_epi16(sum, Column(b.scale, at)), Column(b.multiplier, at));
        const __m256i remainder =
            _mm256_sub_epi16(_mm256_mullo_epi16(sum, _mm256_set1_epi16(255)), _mm256_mullo_epi16(q, total));
        q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(remainder, _mm256_sub_epi16(total, _mm256_set1_epi16(1))));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + at), _mm256_castsi256_si128(bytes));
    }
    // An odd last block takes the half-width form, with the rests it needs,
    // handed over in memory: with the rests in a vector argument, GCC 12
    // jumped to the SSSE3 form without clearing the registers' upper halves
    // (no vzeroupper), and the SSE code after it ran 2 ... 4 times slower.
    alignas(16) uint16_t rests[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(rests), _mm256_extracti128_si256(carried, 1));
    ReduceByteBlocksFromSsse3(b, destination, source, Channels, i, rests);
}

}  // namespace

void ReduceGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ByteBlocksAvx2<1>(plan.grayBlocks, destination, source);
    ReduceBytesFrom(plan, destination, source, 1,
                    static_cast<int32_t>(plan.grayBlocks.count * kByteBlockSamples));
}

void ReduceRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ByteBlocksAvx2<3>(plan.rgbBlocks, destination, source);
    ReduceBytesFrom(plan, destination, source, 3,
                    static_cast<int32_t>(plan.rgbBlocks.count * kByteBlockSamples / 3));
}

}  // namespace kep

#endif
