// 8-bit reductions straight from the source bytes, eight destination
// samples a block: each block's samples take their split pixel and their
// whole pixels from one 32-byte window of the line by byte shuffles, and
// the sums and quotients are formed in 16-bit lanes.  No running sums, no
// gathers, no split of interleaved channels.
//
//   PrepareByteBlocks: windows, shuffles and 16-bit columns of one channel count
//   ReduceBytesFrom: the walk of ReducePlanned from a destination pixel on
//   ReduceByteBlocksSsse3 / ReduceByteBlocksAvx2: the blocks
//   ReduceBytesPlain
//   ReduceGrayBlocksSsse3 / ReduceGrayBlocksAvx2 / ReduceRgbBlocksSsse3 /
//     ReduceRgbBlocksAvx2: the rows of kernels/reduce/bytes.h

#include <algorithm>
#include <cstring>

#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"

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

namespace {

// Destination pixels from ... D - 1 as ReducePlanned walks them, the walk
// opened with the rest of split pixel from - 1, which depends on that pixel
// alone.
void ReduceBytesFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels,
                     int32_t from) {
    uint32_t rest[4] = {};
    const uint8_t *p = source;
    if (from > 0) {
        const ReduceStep &previous = plan.steps[from - 1];
        p = source + static_cast<size_t>(plan.splitAt[from - 1]) * channels;
        for (int32_t c = 0; c < channels; ++c) rest[c] = p[c] - p[c] * previous.weight / 255u;
        p += channels;
    }
    uint8_t *out = destination + static_cast<size_t>(from) * channels;
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        uint32_t sum[4];
        for (int32_t c = 0; c < channels; ++c) sum[c] = rest[c];
        for (uint32_t n = 0; n < step.whole; ++n, p += channels)
            for (int32_t c = 0; c < channels; ++c) sum[c] += p[c];
        for (int32_t c = 0; c < channels; ++c) {
            const uint32_t part = p[c] * step.weight / 255u;
            sum[c] += part;
            *out++ = static_cast<uint8_t>(ExactQuotient(int64_t{sum[c]} * 255, step.total, step.inverse));
            rest[c] = p[c] - part;
        }
        p += channels;
    }
}

#if defined(KEP_X86_DISPATCH)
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
__attribute__((target("ssse3"))) void ReduceByteBlocksSsse3(const ByteBlocks &b, uint8_t *destination,
                                                            const uint8_t *source, uint32_t from,
                                                            __m128i rests) {
    for (uint32_t i = from; i < b.count; ++i) {
        const uint8_t *window = source + b.base[i];
        const __m128i q =
            BlockQuotients<Channels>(b, i, _mm_loadu_si128(reinterpret_cast<const __m128i *>(window)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 16)), &rests);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + i * kByteBlockSamples),
                         _mm_packus_epi16(q, q));
    }
}

// Two blocks a round, one a half.  The rests move up by one pixel across
// both halves: the half below's (or the round before's) last lanes come in.
__attribute__((target("avx2"))) inline __m256i Halves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i Column(const uint16_t *values, size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + at));
}

template <int Channels>
__attribute__((target("avx2"))) void ReduceByteBlocksAvx2(const ByteBlocks &b, uint8_t *destination,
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
    // An odd last block takes the half-width form, with the rests it needs.
    ReduceByteBlocksSsse3<Channels>(b, destination, source, i, _mm256_extracti128_si256(carried, 1));
}
#endif

}  // namespace

#if defined(KEP_X86_DISPATCH)
// The rows of the kernel tables (kernels/reduce/bytes.h): the blocks at one
// level, then the walk.
void ReduceGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReduceByteBlocksSsse3<1>(plan.grayBlocks, destination, source, 0, _mm_setzero_si128());
    ReduceBytesFrom(plan, destination, source, 1,
                    static_cast<int32_t>(plan.grayBlocks.count * kByteBlockSamples));
}

void ReduceGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReduceByteBlocksAvx2<1>(plan.grayBlocks, destination, source);
    ReduceBytesFrom(plan, destination, source, 1,
                    static_cast<int32_t>(plan.grayBlocks.count * kByteBlockSamples));
}

void ReduceRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReduceByteBlocksSsse3<3>(plan.rgbBlocks, destination, source, 0, _mm_setzero_si128());
    ReduceBytesFrom(plan, destination, source, 3,
                    static_cast<int32_t>(plan.rgbBlocks.count * kByteBlockSamples / 3));
}

void ReduceRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReduceByteBlocksAvx2<3>(plan.rgbBlocks, destination, source);
    ReduceBytesFrom(plan, destination, source, 3,
                    static_cast<int32_t>(plan.rgbBlocks.count * kByteBlockSamples / 3));
}
#endif

void ReduceBytesPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels) {
    ReduceBytesFrom(plan, destination, source, channels, 0);
}

}  // namespace kep
