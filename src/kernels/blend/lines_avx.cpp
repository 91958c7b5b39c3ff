// The float blend that takes AVX: eight pixels a step, the rest by the
// SSE2 row.  (32-bit Windows stacks are only 4-byte aligned; the compiler
// realigns the frames that spill 32-byte registers.)
//
//   BlendedQuad / BlendFloatAvx

#include "kernels/blend/lines.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {
namespace {

// Four pixels in double lanes, the operations of BlendedPair (lines_sse2.cpp)
// in its order.
__attribute__((target("avx"))) inline __m256d BlendedQuad(__m256d a, __m256d b, __m256d weight) {
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(b, a), weight);
    return _mm256_add_pd(t, a);
}

}  // namespace

__attribute__((target("avx"))) void BlendFloatAvx(float *destination, const float *first, const float *second,
                                                  size_t count, uint32_t fraction) {
    const __m256d weight = _mm256_set1_pd(static_cast<double>(fraction) / 256.0);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d lo = BlendedQuad(_mm256_cvtps_pd(_mm_loadu_ps(first + i)),
                                       _mm256_cvtps_pd(_mm_loadu_ps(second + i)), weight);
        const __m256d hi = BlendedQuad(_mm256_cvtps_pd(_mm_loadu_ps(first + i + 4)),
                                       _mm256_cvtps_pd(_mm_loadu_ps(second + i + 4)), weight);
        _mm256_storeu_ps(destination + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
    }
    BlendFloatSse2(destination + i, first + i, second + i, count - i, fraction);
}

}  // namespace kep

#endif
