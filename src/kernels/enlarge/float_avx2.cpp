// The float enlargement, AVX2: eight pixels a round, their neighbours by a
// permutation of the nine floats under them, and the operations of
// float_sse2.cpp four lanes wide in double precision.
//
//   Blend4 / EnlargeFloatWindowAvx2

#include "kernels/enlarge/float.h"
#include "kernels/enlarge/walk.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {

namespace {

// The walk's operations on four pixels' neighbours; the step itself where
// it is NaN, as in float_sse2.cpp.
__attribute__((target("avx"))) inline __m128 Blend4(__m128 left, __m128 right, __m128i frac) {
    const __m256d a = _mm256_cvtps_pd(left);
    const __m256d step =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(right), a), _mm256_cvtepi32_pd(frac)),
                      _mm256_set1_pd(1.0 / 256.0));
    const __m256d t = _mm256_cvtps_pd(_mm256_cvtpd_ps(step));
    return _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_add_pd(a, t), t, _mm256_cmp_pd(t, t, _CMP_UNORD_Q)));
}

}  // namespace

// Enlarging, eight positions span less than eight source pixels: the
// left neighbours of pixels i ... i + 7 are among the eight floats from the
// first one's on and the right ones among the eight after it, one load
// and one permutation each.
__attribute__((target("avx2"))) void EnlargeFloatWindowAvx2(const LinePlan &plan, float *destination,
                                                            const float *source) {
    const int32_t blended = plan.D - 1;
    int32_t i = 0;
    for (; i + 8 <= blended && (plan.positions[i] >> 8) + 9 <= static_cast<uint32_t>(plan.S); i += 8) {
        const __m256i positions = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plan.positions + i));
        const uint32_t base = plan.positions[i] >> 8;
        const __m256i at =
            _mm256_sub_epi32(_mm256_srli_epi32(positions, 8), _mm256_set1_epi32(static_cast<int>(base)));
        const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(source + base), at);
        const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(source + base + 1), at);
        const __m256i frac = _mm256_and_si256(positions, _mm256_set1_epi32(0xFF));
        const __m128 low =
            Blend4(_mm256_castps256_ps128(a), _mm256_castps256_ps128(b), _mm256_castsi256_si128(frac));
        const __m128 high = Blend4(_mm256_extractf128_ps(a, 1), _mm256_extractf128_ps(b, 1),
                                   _mm256_extracti128_si256(frac, 1));
        _mm256_storeu_ps(destination + i, _mm256_set_m128(high, low));
    }
    EnlargeFloatWalk(plan, destination, source, i);
}

}  // namespace kep

#endif
