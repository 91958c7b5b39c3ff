// The 16-bit enlargement, SSE2: four pixels a round, eight a store.
//
//   Neighbours4: four pixels' neighbours, one 32-bit load each
//   Blend4: a + ((b - a) frac >> 8) of four pixels in 32-bit lanes
//   EnlargeWordsNeighboursSse2
//
// The walk's a + ((b - a) frac >> 8) exactly: with a and b biased by
// -32768 into signed 16 bits, one multiply-add of the pair with (-frac,
// frac) gives b' frac - a' frac = (b - a) frac, below 2^24 in magnitude;
// the arithmetic shift floors as the walk's does, and the sum lies between
// a and b.  SSE2's pack saturates signed, so the results are biased again
// around it.

#include "kernels/enlarge/walk.h"
#include "kernels/enlarge/words.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {
namespace {

// Lane t: the samples at pixel i + t's left neighbour (low half) and right
// one (high half).  The right neighbour of a pixel before the last is inside
// the line, so the load stays within it.
inline __m128i Neighbours4(const LinePlan &plan, const uint16_t *source, int32_t i) {
    uint32_t v[4];
    for (int t = 0; t < 4; ++t) std::memcpy(&v[t], source + (plan.positions[i + t] >> 8), sizeof v[t]);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v));
}

inline __m128i Blend4(const LinePlan &plan, const uint16_t *source, int32_t i) {
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i pairs = Neighbours4(plan, source, i);
    const __m128i frac = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.positions + i)),
                                       _mm_set1_epi32(0xFF));
    const __m128i weights = _mm_or_si128(_mm_slli_epi32(frac, 16),
                                         _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), frac), low16));
    const __m128i biased = _mm_xor_si128(pairs, _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i step = _mm_srai_epi32(_mm_madd_epi16(biased, weights), 8);
    return _mm_add_epi32(_mm_and_si128(pairs, low16), step);
}

}  // namespace

void EnlargeWordsNeighboursSse2(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    const int32_t blended = plan.D - 1;
    int32_t i = 0;
    for (; i + 8 <= blended; i += 8) {
        const __m128i first = _mm_sub_epi32(Blend4(plan, source, i), bias32);
        const __m128i second = _mm_sub_epi32(Blend4(plan, source, i + 4), bias32);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i),
                         _mm_xor_si128(_mm_packs_epi32(first, second), bias16));
    }
    EnlargeWalk<uint16_t, 1>(plan, destination, source, i);
}

}  // namespace kep

#endif
