// Bilevel bands kept as lines and weighed at the close (bilevel.h).
//
//   BandState: where the state lies in the accumulator
//   BilevelBandsFit
//   BilevelBands::Start / Add / Close

#include "kernels/bands/bilevel.h"
#include "engine/bilevel_pixels.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {
namespace {

// The state: two 32-bit cells (the top line's weight, the count of lines
// between), two spare, then the top line's bytes and, 16-byte rounded
// after them, the 16-bit sums: 16 + 16 + 3 x count bytes at most, within
// the 8 x count of the accumulator from 8 samples on.
constexpr size_t kHeaderBytes = 16;
inline size_t SumsAt(size_t count) { return kHeaderBytes + ((count + 15) & ~size_t{15}); }

struct BandState {
    int32_t *cells;
    uint8_t *top;
    uint16_t *sums;
};
inline BandState StateOf(int32_t *state, size_t count) {
    auto *bytes = reinterpret_cast<uint8_t *>(state);
    return {state, bytes + kHeaderBytes, reinterpret_cast<uint16_t *>(bytes + SumsAt(count))};
}

constexpr int32_t kLinesBetweenAtMost = 257;

}  // namespace

bool BilevelBandsFit(size_t samples, int64_t largestTotal) {
    return samples >= 8 && largestTotal >= 1 && largestTotal < int64_t{kLinesBetweenAtMost + 1} * 256;
}

void BilevelBands::Start(int32_t *state, const uint8_t *table, size_t count, int32_t weight) {
    const BandState s = StateOf(state, count);
    s.cells[0] = weight;
    s.cells[1] = 0;
    std::memcpy(s.top, table, count);
}

// The first line between is widened into the sums, the others added.
void BilevelBands::Add(int32_t *state, const uint8_t *table, size_t count, int32_t) {
    const BandState s = StateOf(state, count);
    const bool first = s.cells[1]++ == 0;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i none = _mm_setzero_si128();
    for (; k + 16 <= count; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + k));
        __m128i low = _mm_unpacklo_epi8(bytes, none), high = _mm_unpackhi_epi8(bytes, none);
        auto *at = reinterpret_cast<__m128i *>(s.sums + k);
        if (!first) {
            low = _mm_add_epi16(low, _mm_loadu_si128(at));
            high = _mm_add_epi16(high, _mm_loadu_si128(at + 1));
        }
        _mm_storeu_si128(at, low);
        _mm_storeu_si128(at + 1, high);
    }
#endif
    for (; k < count; ++k) s.sums[k] = static_cast<uint16_t>((first ? 0 : s.sums[k]) + table[k]);
}

void BilevelBands::Close(uint8_t *out, const int32_t *state, const uint8_t *table, size_t count,
                         int32_t weight, int32_t total) {
    const BandState s = StateOf(const_cast<int32_t *>(state), count);
    const int32_t wTop = s.cells[0];
    const bool between = s.cells[1] > 0;
    // n >= limit, the average above the threshold; below 2^31 as the sums
    // are (BilevelBandsFit).
    const int32_t limit = (kBilevelReduceThreshold + 1) * total;
    size_t k = 0;
#if defined(__SSE2__)
    // Top and bottom samples side by side as 16-bit pairs, weighed by one
    // multiply-add (both weights at most 256); sixteen samples a round.
    if (wTop >= 0 && wTop <= 256 && weight >= 0 && weight <= 256) {
        const __m128i none = _mm_setzero_si128();
        const __m128i weights = _mm_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(weight) << 16) | static_cast<uint32_t>(wTop)));
        const __m128i below = _mm_set1_epi32(limit - 1);
        for (; k + 16 <= count; k += 16) {
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.top + k));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + k));
            const __m128i pairsLow = _mm_unpacklo_epi8(top, bottom),
                          pairsHigh = _mm_unpackhi_epi8(top, bottom);
            __m128i n[4] = {_mm_madd_epi16(_mm_unpacklo_epi8(pairsLow, none), weights),
                            _mm_madd_epi16(_mm_unpackhi_epi8(pairsLow, none), weights),
                            _mm_madd_epi16(_mm_unpacklo_epi8(pairsHigh, none), weights),
                            _mm_madd_epi16(_mm_unpackhi_epi8(pairsHigh, none), weights)};
            if (between) {
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.sums + k));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.sums + k + 8));
                n[0] = _mm_add_epi32(n[0], _mm_slli_epi32(_mm_unpacklo_epi16(low, none), 8));
                n[1] = _mm_add_epi32(n[1], _mm_slli_epi32(_mm_unpackhi_epi16(low, none), 8));
                n[2] = _mm_add_epi32(n[2], _mm_slli_epi32(_mm_unpacklo_epi16(high, none), 8));
                n[3] = _mm_add_epi32(n[3], _mm_slli_epi32(_mm_unpackhi_epi16(high, none), 8));
            }
            const __m128i set =
                _mm_packs_epi16(_mm_packs_epi32(_mm_cmpgt_epi32(n[0], below), _mm_cmpgt_epi32(n[1], below)),
                                _mm_packs_epi32(_mm_cmpgt_epi32(n[2], below), _mm_cmpgt_epi32(n[3], below)));
            const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(set));
            out[k / 8] = kReversedBytes[bits & 0xFFu];
            out[k / 8 + 1] = kReversedBytes[bits >> 8];
        }
    }
#endif
    for (; k < count; k += 8) {
        uint32_t byte = 0;
        for (size_t b = 0; b < 8 && k + b < count; ++b) {
            const size_t i = k + b;
            const int64_t n = int64_t{s.top[i]} * wTop + (between ? int64_t{s.sums[i]} * 256 : 0) +
                              int64_t{table[i]} * weight;
            byte |= (n >= limit ? 0x80u : 0u) >> b;
        }
        out[k / 8] = static_cast<uint8_t>(byte);
    }
}

}  // namespace kep
