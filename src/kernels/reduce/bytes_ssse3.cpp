// The 8-bit reduction by byte blocks, SSSE3: one block of eight samples a
// round in 16-bit lanes, then the walk (the blocks are made in
// byte_blocks.cpp).
//
//   BlockQuotients / ByteBlocksSsse3<Channels>: the blocks
//   ReduceByteBlocksFromSsse3: blocks from one on, for the AVX2 form's last
//   ReduceGrayBlocksSsse3 / ReduceRgbBlocksSsse3

#include "kernels/reduce/bytes.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
namespace {

// One block's samples in the eight 16-bit lanes of a half: `low` and `high`
// the window's two 16-byte halves, `rests` the rests of the eight samples
// before.  Returns the quotients; `rests` becomes this block's.
template <int Channels>
__attribute__((target("ssse3"))) inline __m128i BlockQuotients(const ByteBlocks &b, uint32_t i, __m128i low,
                                                               __m128i high, __m128i *rests) {
    const __m128i *shuffle = reinterpret_cast<const __m128i *>(b.shuffles + 64 * i);
    const size_t at = static_cast<size_t>(i) * kByteBlockSamples;
    auto column = [&](const uint16_t *values) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(values + at));
    };
    const __m128i split = _mm_or_si128(_mm_shuffle_epi8(low, _mm_load_si128(shuffle)),
                                       _mm_shuffle_epi8(high, _mm_load_si128(shuffle + 1)));
    const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(low, _mm_load_si128(shuffle + 2)),
                                       _mm_shuffle_epi8(high, _mm_load_si128(shuffle + 3)));
    const __m128i whole = _mm_maddubs_epi16(pairs, _mm_set1_epi8(1));
    const __m128i x = _mm_mullo_epi16(split, column(b.weight));
    const __m128i part =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
    const __m128i rest = _mm_sub_epi16(split, part);
    const __m128i before = _mm_alignr_epi8(rest, *rests, 16 - 2 * Channels);
    *rests = rest;
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(before, whole), part);
    const __m128i total = column(b.total);
    __m128i q = _mm_mulhi_epu16(_mm_mullo_epi16(sum, column(b.scale)), column(b.multiplier));
    const __m128i remainder =
        _mm_sub_epi16(_mm_mullo_epi16(sum, _mm_set1_epi16(255)), _mm_mullo_epi16(q, total));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(remainder, _mm_sub_epi16(total, _mm_set1_epi16(1))));
}

template <int Channels>
__attribute__((target("ssse3"))) void ByteBlocksSsse3(const ByteBlocks &b, uint8_t *destination,
                                                      const uint8_t *source, uint32_t from, __m128i rests) {
    for (uint32_t i = from; i < b.count; ++i) {
        const uint8_t *window = source + b.base[i];
        const __m128i q =
            BlockQuotients<Channels>(b, i, _mm_loadu_si128(reinterpret_cast<const __m128i *>(window)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 16)), &rests);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + i * kByteBlockSamples),
                         _mm_packus_epi16(q, q));
    }
}

}  // namespace

void ReduceByteBlocksFromSsse3(const ByteBlocks &blocks, uint8_t *destination, const uint8_t *source,
                               int32_t channels, uint32_t from, const uint16_t *rests) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rests));
    if (channels == 1) {
        ByteBlocksSsse3<1>(blocks, destination, source, from, before);
    } else {
        ByteBlocksSsse3<3>(blocks, destination, source, from, before);
    }
}

void ReduceGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ByteBlocksSsse3<1>(plan.grayBlocks, destination, source, 0, _mm_setzero_si128());
    ReduceBytesFrom(plan, destination, source, 1,
                    static_cast<int32_t>(plan.grayBlocks.count * kByteBlockSamples));
}

void ReduceRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ByteBlocksSsse3<3>(plan.rgbBlocks, destination, source, 0, _mm_setzero_si128());
    ReduceBytesFrom(plan, destination, source, 3,
                    static_cast<int32_t>(plan.rgbBlocks.count * kByteBlockSamples / 3));
}

}  // namespace kep

#endif
