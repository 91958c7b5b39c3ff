// The halving forms that take SSE2: sixteen 8-bit pixels a round, eight
// 16-bit pixels, four float pixels.
//
//   PairSums / HalveGray8Sse2 / HalveGray16Sse2 / HalveFloatSse2

#include "kernels/halve/float_steps.h"
#include "kernels/halve/lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {
namespace {

// Half of each pair of neighbours, in 16-bit lanes: even and odd bytes of
// each lane are the two pixels of a pair.
inline __m128i PairSums(const uint8_t *at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i low = _mm_set1_epi16(0x00FF);
    return _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8)), 1);
}

}  // namespace

// Sixteen output bytes a round, summed in 16-bit lanes (at most 510).
void HalveGray8Sse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16) {
        const uint8_t *t = top + 2 * done, *b = bottom + 2 * done;
        const __m128i first = _mm_srli_epi16(_mm_add_epi16(PairSums(t), PairSums(b)), 1);
        const __m128i second = _mm_srli_epi16(_mm_add_epi16(PairSums(t + 16), PairSums(b + 16)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done), _mm_packus_epi16(first, second));
    }
    HalveGray8Plain(out + done, top + 2 * done, bottom + 2 * done, pixels - done);
}

// Eight output words a round, summed in 32-bit lanes.  SSE2 packs 32-bit
// lanes to 16 bits only with signed saturation, so the values (at most
// 65,535) are moved down by 32,768 first and back up after the pack.
void HalveGray16Sse2(uint8_t *outBytes, const uint8_t *topBytes, const uint8_t *bottomBytes, size_t pixels) {
    uint16_t *out = reinterpret_cast<uint16_t *>(outBytes);
    const uint16_t *top = reinterpret_cast<const uint16_t *>(topBytes);
    const uint16_t *bottom = reinterpret_cast<const uint16_t *>(bottomBytes);
    const __m128i low = _mm_set1_epi32(0xFFFF), bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    auto pairSums = [&](const uint16_t *line, size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at));
        return _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(a, low), _mm_srli_epi32(a, 16)), 1);
    };
    size_t done = 0;
    for (; done + 8 <= pixels; done += 8) {
        const size_t at = 2 * done;
        const __m128i first = _mm_srli_epi32(_mm_add_epi32(pairSums(top, at), pairSums(bottom, at)), 1);
        const __m128i second =
            _mm_srli_epi32(_mm_add_epi32(pairSums(top, at + 8), pairSums(bottom, at + 8)), 1);
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(first, bias32), _mm_sub_epi32(second, bias32));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done), _mm_add_epi16(packed, bias16));
    }
    HalveGray16Plain(reinterpret_cast<uint8_t *>(out + done),
                     reinterpret_cast<const uint8_t *>(top + 2 * done),
                     reinterpret_cast<const uint8_t *>(bottom + 2 * done), pixels - done);
}

void HalveFloatSse2(uint8_t *outBytes, const uint8_t *topBytes, const uint8_t *bottomBytes, size_t pixels) {
    float *out = reinterpret_cast<float *>(outBytes);
    const float *top = reinterpret_cast<const float *>(topBytes);
    const float *bottom = reinterpret_cast<const float *>(bottomBytes);
    halve::FloatRests rests;
    size_t done = 0;
    for (; done + 4 <= pixels; done += 4)
        halve::HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
    halve::FinishFloats(out, top, bottom, done, pixels, rests);
}

}  // namespace kep

#endif
