// The float enlargement, SSE2: four pixels a round, two an operation in
// double precision.
//
//   Neighbours4: four pixels' left and right neighbours, one 64-bit load
//     each
//   SumAsTheWalk / Blend2 / EnlargeFloatNeighboursSse2
//
// Lane by lane the walk's operations in its order: the difference of the
// neighbours in double, times frac, over 256 (a product with 2^-8, the
// same correctly rounded value), rounded to float; then its sum with the
// left neighbour in double, rounded to float.

#include "kernels/enlarge/float.h"
#include "kernels/enlarge/walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {
namespace {

// *left = the left neighbours of pixels i ... i + 3, *right the right ones.
inline void Neighbours4(const LinePlan &plan, const float *source, int32_t i, __m128 *left, __m128 *right) {
    // The two floats of a pair lie 4-byte aligned only: copied as 64 bits
    // (one unaligned load), not read through a double pointer.
    __m128 pair[4];
    for (int t = 0; t < 4; ++t) {
        double bits;
        std::memcpy(&bits, source + (plan.positions[i + t] >> 8), sizeof bits);
        pair[t] = _mm_castpd_ps(_mm_set_sd(bits));
    }
    const __m128 first = _mm_unpacklo_ps(pair[0], pair[1]), second = _mm_unpacklo_ps(pair[2], pair[3]);
    *left = _mm_movelh_ps(first, second);
    *right = _mm_movehl_ps(second, first);
}

// a + t, and t itself where t is NaN, as the walk has it (walk.h).
inline __m128d SumAsTheWalk(__m128d a, __m128d t) {
    const __m128d nan = _mm_cmpunord_pd(t, t);
    return _mm_or_pd(_mm_and_pd(nan, t), _mm_andnot_pd(nan, _mm_add_pd(a, t)));
}

inline __m128 Blend2(__m128 left, __m128 right, __m128i frac) {
    const __m128d a = _mm_cvtps_pd(left);
    const __m128d step = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(right), a), _mm_cvtepi32_pd(frac)),
                                    _mm_set1_pd(1.0 / 256.0));
    const __m128d t = _mm_cvtps_pd(_mm_cvtpd_ps(step));
    return _mm_cvtpd_ps(SumAsTheWalk(a, t));
}

}  // namespace

void EnlargeFloatNeighboursSse2(const LinePlan &plan, float *destination, const float *source) {
    const int32_t blended = plan.D - 1;
    int32_t i = 0;
    for (; i + 4 <= blended; i += 4) {
        __m128 left, right;
        Neighbours4(plan, source, i, &left, &right);
        const __m128i frac = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.positions + i)), _mm_set1_epi32(0xFF));
        const __m128 low = Blend2(left, right, frac);
        const __m128 high =
            Blend2(_mm_movehl_ps(left, left), _mm_movehl_ps(right, right), _mm_srli_si128(frac, 8));
        _mm_storeu_ps(destination + i, _mm_movelh_ps(low, high));
    }
    EnlargeFloatWalk(plan, destination, source, i);
}

}  // namespace kep

#endif
