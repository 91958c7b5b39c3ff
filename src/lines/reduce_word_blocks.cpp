// 16-bit reductions straight from the source samples, four destination
// samples a block: each block's samples take their split pixel and their
// whole pixels from one 16-sample window of the line by byte shuffles, and
// the sums and quotients are formed in 32-bit lanes, one block to 128
// bits (SSSE3) or two to a register (AVX2).  No running sums and no gathers.
//
//   WordBlockRatio / WordBlockQuotient: the quotient by a per-pixel total
//   PrepareWordBlocks: windows, shuffles and columns
//   ReduceWordsFrom: the walk of ReducePlanned from a destination pixel on
//   ReduceWordBlocksSsse3 / ReduceWordBlocksAvx2: the blocks
//   ReduceWordBlocks / ReduceWordsPlain

#include <algorithm>
#include <cstring>

#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"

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

namespace {

// Destination pixels from ... D - 1 as ReducePlanned walks them in 64-bit
// sums, the walk opened with the rest of split pixel from - 1, which
// depends on that pixel alone.
void ReduceWordsFrom(const LinePlan &plan, uint16_t *destination, const uint16_t *source, int32_t from) {
    uint64_t rest = 0;
    const uint16_t *p = source;
    if (from > 0) {
        const ReduceStep &previous = plan.steps[from - 1];
        p = source + plan.splitAt[from - 1];
        rest = *p - uint64_t{*p} * previous.weight / 255u;
        ++p;
    }
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        uint64_t sum = rest;
        for (uint32_t n = 0; n < step.whole; ++n) sum += *p++;
        const uint64_t part = uint64_t{*p} * step.weight / 255u;
        sum += part;
        destination[k] = static_cast<uint16_t>(ExactQuotient(static_cast<int64_t>(sum) * 255, step.total, step.inverse));
        rest = *p++ - part;
    }
}

#if defined(KEP_X86_DISPATCH)
// One block a round in 128 bits, for processors with SSSE3 but not AVX2:
// the operations of the AVX2 round below on one half, but for the product
// e x total, whose factors both fit 16 bits and which comes whole from its
// low and high halves, and the pack, a shuffle of each lane's low half.
__attribute__((target("ssse3"))) void ReduceWordBlocksSsse3(const WordBlocks &b, uint16_t *destination,
                                                            const uint16_t *source) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
    const __m128i f255 = _mm_set1_epi16(255), f254 = _mm_set1_epi16(254);
    const __m128i narrow = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128);
    const uint32_t count = b.count, *base = b.base;
    const int8_t *shuffles = b.shuffles;
    const uint32_t *weight = b.weight, *weight257 = b.weight257, *totals = b.total;
    const float *ratio = b.ratio;
    auto column = [](const void *values, size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(static_cast<const uint32_t *>(values) + at));
    };
    __m128i carried = _mm_setzero_si128();
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t *window = source + base[i];
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 8));
        const int8_t *block = shuffles + (i / 2) * 128 + (i % 2) * 16;
        auto pick = [&](int m) { return _mm_load_si128(reinterpret_cast<const __m128i *>(block + 32 * m)); };
        const size_t at = static_cast<size_t>(i) * kWordBlockSamples;
        const __m128i split = _mm_or_si128(_mm_shuffle_epi8(low, pick(0)), _mm_shuffle_epi8(high, pick(1)));
        const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(low, pick(2)), _mm_shuffle_epi8(high, pick(3)));
        const __m128i whole = _mm_add_epi32(_mm_and_si128(pairs, low16), _mm_srli_epi32(pairs, 16));
        const __m128i estimate = _mm_mulhi_epu16(split, column(weight257, at));
        const __m128i over = _mm_sub_epi16(_mm_mullo_epi16(split, column(weight, at)), _mm_mullo_epi16(estimate, f255));
        const __m128i part = _mm_sub_epi16(estimate, _mm_cmpgt_epi16(over, f254));
        const __m128i rest = _mm_sub_epi32(split, part);
        const __m128i before = _mm_alignr_epi8(rest, carried, 12);
        carried = rest;
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(before, whole), part);
        const __m128i total = column(totals, at);
        const __m128i e = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_castsi128_ps(column(ratio, at))));
        const __m128i product = _mm_or_si128(_mm_mullo_epi16(e, total), _mm_slli_epi32(_mm_mulhi_epu16(e, total), 16));
        const __m128i remainder = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sum, 8), sum), product);
        const __m128i q = _mm_add_epi32(_mm_add_epi32(e, one), _mm_cmpgt_epi32(total, remainder));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + at), _mm_shuffle_epi8(q, narrow));
    }
}

__attribute__((target("avx2"))) inline __m256i Halves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i Column(const void *values, size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(static_cast<const uint32_t *>(values) + at));
}

// Two blocks a round, one a 128-bit half, a sample a 32-bit lane.  The
// split pixel comes in the low 16 bits of its lane, the whole pixels as
// the lane's two 16-bit halves (0 where a step has fewer).  The part
// floor(p w / 255): the high half of p x 257 w is p w 257 / 2^16, short of
// p w 257 / 65,535 by less than 1, so it is the part or one less, and the
// remainder p w - 255 e, in [0, 510) and so exact in 16 bits, says which;
// the upper halves of the lanes stay 0 throughout.  The rests move up by
// one lane across both halves: the half below's (or the round before's)
// last lane comes in.  The quotient as WordBlockQuotient forms it.
struct WordBlockColumns {
    const uint32_t *base, *weight, *weight257, *total;
    const float *ratio;
    const __m256i *picks;
};

// The quotients of blocks i and i + 1 in 32-bit lanes; *carried holds the
// rests of the round before and leaves with this round's.
__attribute__((target("avx2"))) inline __m256i WordBlockRound(const WordBlockColumns &c, const uint16_t *source,
                                                              uint32_t i, __m256i *carried) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
    const __m256i f255 = _mm256_set1_epi16(255), f254 = _mm256_set1_epi16(254);
    const uint16_t *first = source + c.base[i], *second = source + c.base[i + 1];
    const __m256i low = Halves(first, second), high = Halves(first + 8, second + 8);
    const __m256i *picks = c.picks + 2 * i;
    const size_t at = static_cast<size_t>(i) * kWordBlockSamples;
    const __m256i split = _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_load_si256(picks)),
                                          _mm256_shuffle_epi8(high, _mm256_load_si256(picks + 1)));
    const __m256i pairs = _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_load_si256(picks + 2)),
                                          _mm256_shuffle_epi8(high, _mm256_load_si256(picks + 3)));
    const __m256i whole = _mm256_add_epi32(_mm256_and_si256(pairs, low16), _mm256_srli_epi32(pairs, 16));
    const __m256i estimate = _mm256_mulhi_epu16(split, Column(c.weight257, at));
    const __m256i over =
        _mm256_sub_epi16(_mm256_mullo_epi16(split, Column(c.weight, at)), _mm256_mullo_epi16(estimate, f255));
    const __m256i part = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(over, f254));
    const __m256i rest = _mm256_sub_epi32(split, part);
    const __m256i below = _mm256_permute2x128_si256(*carried, rest, 0x21);
    const __m256i before = _mm256_alignr_epi8(rest, below, 12);
    *carried = rest;
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(before, whole), part);
    const __m256i total = Column(c.total, at);
    const __m256i e =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_castsi256_ps(Column(c.ratio, at))));
    const __m256i remainder =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sum, 8), sum), _mm256_mullo_epi32(e, total));
    return _mm256_add_epi32(_mm256_add_epi32(e, one), _mm256_cmpgt_epi32(total, remainder));
}

// Two rounds an iteration, so that one pack and one store take sixteen
// quotients; a last lone round stores eight.
__attribute__((target("avx2"))) void ReduceWordBlocksAvx2(const WordBlocks &b, uint16_t *destination,
                                                          const uint16_t *source) {
    // The columns in locals: the stores may alias anything, the fields too.
    const WordBlockColumns c{b.base, b.weight, b.weight257, b.total, b.ratio,
                             reinterpret_cast<const __m256i *>(b.shuffles)};
    const uint32_t count = b.count;
    __m256i carried = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i one = WordBlockRound(c, source, i, &carried);
        const __m256i two = WordBlockRound(c, source, i + 2, &carried);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(one, two), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i * kWordBlockSamples), words);
    }
    if (i < count) {
        const __m256i q = WordBlockRound(c, source, i, &carried);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i * kWordBlockSamples), _mm256_castsi256_si128(words));
    }
}
#endif

}  // namespace

bool HaveWordBlocks(const LinePlan &plan) {
    return plan.wordBlocks.count > 0 && CpuHasSsse3();
}

bool ReduceWordBlocks(const LinePlan &plan, uint16_t *destination, const uint16_t *source, WordBlockForm form) {
#if defined(KEP_X86_DISPATCH)
    if (!HaveWordBlocks(plan)) return false;
    const WordBlocks &b = plan.wordBlocks;
    if (form == WordBlockForm::kBest && CpuHasAvx2()) ReduceWordBlocksAvx2(b, destination, source);
    else ReduceWordBlocksSsse3(b, destination, source);
    ReduceWordsFrom(plan, destination, source, static_cast<int32_t>(b.count * kWordBlockSamples));
    return true;
#else
    (void)plan, (void)destination, (void)source, (void)form;
    return false;
#endif
}

void ReduceWordsPlain(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    ReduceWordsFrom(plan, destination, source, 0);
}

}  // namespace kep
