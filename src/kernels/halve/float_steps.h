// The SSE2 steps of the float halving that its SSE2 and AVX2 forms share:
// four pixels at a time, the short form where it holds and the reducer's
// full steps elsewhere.
//
//   HalvedValues: four pixel pairs of a line by the full steps
//   TruncatedMeans: trunc((a + b) / 2) of 32-bit lanes
//   QuickValues / AnyOutside: the short form and where it does not hold
//   FloatRests / HalveFourFloats / FinishFloats
#ifndef KEPXFM_KERNELS_HALVE_FLOAT_STEPS_H
#define KEPXFM_KERNELS_HALVE_FLOAT_STEPS_H

#include "kernels/halve/lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace kep {
namespace halve {

// Four pixel pairs of one line as the walk reduces them, in single-precision
// operations that round as its double ones do: a sum or difference of two
// floats rounded to double and then to float is the float sum rounded once
// (double carries more than twice the bits), 255 x p1 / 255 is p1 exactly,
// and sum x 255 / 510 is sum / 2 exactly before the rounding to float.
// `carry` holds in lane 0 the rest of the pair before and leaves with the
// rest of this round's last pair.  Then each value's integer form, as
// SampleValue makes it: the truncation gives 0x80000000 for NaN and every
// value out of range, which the comparisons turn into 0 and INT32_MAX.
inline __m128i HalvedValues(const float *line, __m128 *carry) {
    const __m128 a = _mm_loadu_ps(line), b = _mm_loadu_ps(line + 4);
    const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 rests = _mm_sub_ps(odd, odd);
    const __m128 moved = _mm_shuffle_ps(rests, rests, _MM_SHUFFLE(2, 1, 0, 3));
    const __m128 before = _mm_move_ss(moved, *carry);
    *carry = moved;
    const __m128 h = _mm_mul_ps(_mm_add_ps(_mm_add_ps(before, even), odd), _mm_set1_ps(0.5f));
    __m128i values = _mm_cvttps_epi32(h);
    values = _mm_xor_si128(values, _mm_castps_si128(_mm_cmpge_ps(h, _mm_set1_ps(2147483648.0f))));
    return _mm_and_si128(values, _mm_castps_si128(_mm_cmpord_ps(h, h)));
}

// trunc((a + b) / 2) without a 33rd bit: the floor is a & b plus half of
// a ^ b, and it moves up by one where the sum is odd and negative, which is
// where the floor is negative.
inline __m128i TruncatedMeans(__m128i a, __m128i b) {
    const __m128i x = _mm_xor_si128(a, b);
    const __m128i floor = _mm_add_epi32(_mm_and_si128(a, b), _mm_srai_epi32(x, 1));
    return _mm_add_epi32(floor, _mm_and_si128(x, _mm_srli_epi32(floor, 31)));
}

// While the rests stay 0 a pair's sum is p0 + p1 (0 + p0 is p0 but for the
// sign of a zero, which no integer form sees), and a round whose values all
// truncate to something other than 0x80000000 had finite pixels only, so
// it leaves rests of 0 again.  Any other round, and the round after one that
// left a NaN rest, takes the full steps.
inline __m128i QuickValues(const float *line) {
    const __m128 a = _mm_loadu_ps(line), b = _mm_loadu_ps(line + 4);
    const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(even, odd), _mm_set1_ps(0.5f)));
}

inline bool AnyOutside(__m128i a, __m128i b) {
    const __m128i outside = _mm_set1_epi32(INT32_MIN);
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(a, outside), _mm_cmpeq_epi32(b, outside))) != 0;
}

// Rests carried from round to round of four pixels, and whether they are 0.
struct FloatRests {
    __m128 top = _mm_setzero_ps(), bottom = _mm_setzero_ps();
    bool zero = true;
};

// Four pixels, the short form where it holds, the full steps elsewhere.
inline void HalveFourFloats(float *out, const float *top, const float *bottom, FloatRests *rests) {
    __m128i a = QuickValues(top);
    __m128i b = QuickValues(bottom);
    if (AnyOutside(a, b) || !rests->zero) {
        a = HalvedValues(top, &rests->top);
        b = HalvedValues(bottom, &rests->bottom);
        rests->zero = _mm_cvtss_f32(rests->top) == 0.0f && _mm_cvtss_f32(rests->bottom) == 0.0f;
    }
    _mm_storeu_ps(out, _mm_cvtepi32_ps(TruncatedMeans(a, b)));
}

inline void FinishFloats(float *out, const float *top, const float *bottom, size_t done, size_t pixels,
                         const FloatRests &rests) {
    float restTop = 0.0f, restBottom = 0.0f;
    if (!rests.zero) {
        restTop = _mm_cvtss_f32(rests.top);
        restBottom = _mm_cvtss_f32(rests.bottom);
    }
    HalveFloatFrom(out, top, bottom, done, pixels, &restTop, &restBottom);
}

}  // namespace halve
}  // namespace kep

#endif

#endif
