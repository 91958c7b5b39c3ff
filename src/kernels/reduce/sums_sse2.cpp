// The 8-bit and bilevel smooth reductions from running sums, SSE2: the
// running sums of a line in the plan's working line (plan.prefix, S + 1
// entries), then each destination pixel's quotient from two of them.
//
//   RunningSumsPlain / RunningSumsSse2: the running sums of an 8-bit line
//   PrefixSumAt / QuotientsPlain: a pixel's quotient, a pixel at a time
//   RunningSumQuotientsSse2: the quotients four pixels at a time
//   BitRuns / AlignedBits / BitRunningSumsSse2: the running sums of a
//     packed line, eight pixels a byte
//   ReduceBitSumsSse2

#include "kernels/reduce/sums.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

#include "kernels/reduce/bilevel.h"

namespace kep {
namespace {

// prefix[j] = p[0] + ... + p[j - 1] modulo 2^16, prefix[0] = 0.
void RunningSumsPlain(uint16_t *prefix, const uint8_t *source, int32_t S, int32_t from, uint16_t running) {
    for (int32_t j = from; j < S; ++j) {
        running = static_cast<uint16_t>(running + source[j]);
        prefix[j + 1] = running;
    }
}

// Destination pixel k's sum is C(k) - C(k - 1), C(k) the running sum up to
// its split pixel plus that pixel's inner part, C(-1) = 0: the rest of the
// split pixel before, the whole pixels and the inner part, in exact integer
// arithmetic, here modulo 2^16 where the sum itself is below 2^16.  The
// quotient is the walk's floor(sum x 255 / total).
inline uint32_t PrefixSumAt(const LinePlan &plan, int32_t k) {
    const uint32_t at = plan.splitAt[k];
    const uint32_t pixel = static_cast<uint16_t>(plan.prefix[at + 1] - plan.prefix[at]);
    const uint32_t part = pixel * static_cast<uint32_t>(plan.splitWeight[k]) / 255u;
    return plan.prefix[at] + part;
}

}  // namespace

void QuotientsPlain(const LinePlan &plan, uint8_t *destination, int32_t from) {
    uint32_t before = from > 0 ? PrefixSumAt(plan, from - 1) : 0;
    for (int32_t k = from; k < plan.D; ++k) {
        const uint32_t here = PrefixSumAt(plan, k);
        const uint32_t sum = (here - before) & 0xFFFFu;
        const ReduceStep &step = plan.steps[k];
        destination[k] = static_cast<uint8_t>(ExactQuotient(int64_t{sum} * 255, step.total, step.inverse));
        before = here;
    }
}

void RunningSumsSse2(const LinePlan &plan, const uint8_t *source) {
    uint16_t *prefix = plan.prefix;
    prefix[0] = 0;
    // Sixteen running sums a round: each half's sums within its 16-bit
    // lanes by three shifted additions, then what came before added.
    const __m128i zero = _mm_setzero_si128();
    __m128i running = zero;
    auto last = [](__m128i v) {
        const __m128i high = _mm_shufflehi_epi16(v, 0xFF);
        return _mm_unpackhi_epi64(high, high);
    };
    auto within = [](__m128i v) {
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        return _mm_add_epi16(v, _mm_slli_si128(v, 8));
    };
    int32_t j = 0;
    for (; j + 16 <= plan.S; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + j));
        const __m128i low = _mm_add_epi16(within(_mm_unpacklo_epi8(bytes, zero)), running);
        const __m128i high = _mm_add_epi16(within(_mm_unpackhi_epi8(bytes, zero)), last(low));
        running = last(high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 1), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + j + 9), high);
    }
    RunningSumsPlain(prefix, source, plan.S, j, prefix[j]);
}

namespace {

void RunningSumQuotientsSse2(const LinePlan &plan, uint8_t *destination) {
    const uint16_t *prefix = plan.prefix;
    const __m128i zero = _mm_setzero_si128();
    // Four destination pixels a lane each: one 32-bit load gives the running
    // sums before and after the split pixel, so the pixel too.  The part is
    // floor(x / 255) = (x + 1 + (x >> 8)) >> 8 for x <= 255 x 255.  The
    // quotient comes from the float product with the reciprocal: every value
    // is an integer below 2^24 (sum x 255 < 2^24, quotient x total <= 256 x
    // 65,535), so the product is within one of the quotient and the exact
    // remainder says which way.
    const __m128i low16 = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
    const __m128 scale = _mm_set1_ps(255.0f), fzero = _mm_setzero_ps();
    __m128i carried = zero;  // C(k - 1) of the round's first pixel in lane 3
    auto round = [&](int32_t k) {
        const uint32_t *at = plan.splitAt + k;
        auto pair = [&](int i) {
            uint32_t value;
            std::memcpy(&value, prefix + at[i], sizeof value);
            return _mm_cvtsi32_si128(static_cast<int>(value));
        };
        const __m128i both =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)), _mm_unpacklo_epi32(pair(2), pair(3)));
        const __m128i before = _mm_and_si128(both, low16);
        const __m128i pixel = _mm_and_si128(_mm_sub_epi32(_mm_srli_epi32(both, 16), before), low16);
        const __m128i x =
            _mm_mullo_epi16(pixel, _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k)));
        const __m128i part = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, one), _mm_srli_epi32(x, 8)), 8);
        const __m128i here = _mm_add_epi32(before, part);
        const __m128i previous = _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(carried, 12));
        carried = here;
        const __m128i sum = _mm_and_si128(_mm_sub_epi32(here, previous), low16);
        const __m128 n = _mm_mul_ps(_mm_cvtepi32_ps(sum), scale);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        __m128i q = _mm_cvttps_epi32(_mm_mul_ps(n, _mm_loadu_ps(plan.inverse + k)));
        const __m128 rest = _mm_sub_ps(n, _mm_mul_ps(_mm_cvtepi32_ps(q), total));
        q = _mm_sub_epi32(q, _mm_castps_si128(_mm_cmpge_ps(rest, total)));
        return _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(rest, fzero)));
    };
    int32_t k = 0;
    for (; k + 8 <= plan.D; k += 8) {
        const __m128i first = round(k);
        const __m128i second = round(k + 4);
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + k), _mm_packus_epi16(words, words));
    }
    QuotientsPlain(plan, destination, k);
}

// entries[b][i]: 255 x the set pixels among the first i + 1 of the byte b.
struct BitRuns {
    alignas(16) uint16_t entries[256][8];
    BitRuns() {
        for (int b = 0; b < 256; ++b) {
            uint16_t run = 0;
            for (int i = 0; i < 8; ++i) {
                run = static_cast<uint16_t>(run + ((b >> (7 - i)) & 1) * 255);
                entries[b][i] = run;
            }
        }
    }
};

const BitRuns &Runs() {
    static const BitRuns runs;
    return runs;
}

// Byte m of a packed line read from bit `skip` of its first byte on; bytes
// past the line's `bytes` read as 0.
inline uint32_t AlignedBits(const uint8_t *line, size_t bytes, size_t m, int32_t skip) {
    const uint32_t here = m < bytes ? line[m] : 0u;
    if (!skip) return here;
    const uint32_t next = m + 1 < bytes ? line[m + 1] : 0u;
    return ((here << skip) | (next >> (8 - skip))) & 0xFFu;
}

}  // namespace

// The running sums straight from the bits, eight pixels a byte: the byte's
// own runs from a table, plus what came before.  The stores of the last
// byte may pass S + 1 entries by up to 7, inside the 8 spare ones.
// The running sums of a packed line into plan.prefix, eight pixels a step.
void BitRunningSumsSse2(const LinePlan &plan, const uint8_t *source, int32_t skip) {
    const BitRuns &runs = Runs();
    uint16_t *prefix = plan.prefix;
    prefix[0] = 0;
    const size_t bytes = (static_cast<size_t>(skip) + static_cast<size_t>(plan.S) + 7) / 8;
    const size_t rounds = (static_cast<size_t>(plan.S) + 7) / 8;
    __m128i running = _mm_setzero_si128();
    for (size_t m = 0; m < rounds; ++m) {
        const uint32_t b = AlignedBits(source, bytes, m, skip);
        const __m128i sums =
            _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(runs.entries[b])), running);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + 8 * m + 1), sums);
        const __m128i high = _mm_shufflehi_epi16(sums, 0xFF);
        running = _mm_unpackhi_epi64(high, high);
    }
}

void ReduceBitSumsSse2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *) {
    BitRunningSumsSse2(plan, source, skip);
    RunningSumQuotientsSse2(plan, destination);
}

}  // namespace kep

#endif
