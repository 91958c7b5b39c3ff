// The float reduction four destination pixels at a time, the
// double-precision steps four lanes an operation (AVX).
//
//   ReducePlannedFloatEvenAvx<Fewest> / ReduceFloatLanesAvx

#include "kernels/reduce/float.h"
#include "kernels/reduce/float_lanes.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {
namespace {

// The same with the double-precision steps four lanes an operation (AVX),
// where the divisions are what the round waits for.
template <uint32_t Fewest>
__attribute__((target("avx"))) void ReducePlannedFloatEvenAvx(const LinePlan &plan, float *destination,
                                                              const float *source) {
    const __m256d scale4 = _mm256_set1_pd(255.0);
    float rest = 0.0f;
    int32_t k = 0;
    for (; k + 4 <= plan.D; k += 4) {
        __m128 whole[Fewest + 1];
        const FloatLanes lanes = LoadFloatLanes<Fewest>(plan, source, k, whole);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k));
        const __m128 part = _mm256_cvtpd_ps(
            _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(w), _mm256_cvtps_pd(lanes.pixel)), scale4));
        const __m128 sum = LaneSums<Fewest>(whole, lanes, part, &rest);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        _mm_storeu_ps(destination + k,
                      _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(sum), scale4),
                                                    _mm256_cvtps_pd(total))));
    }
    if (k < plan.D)
        ReducePlannedFloatFrom(plan, destination, source + (plan.splitAt[k] - plan.steps[k].whole), k, rest);
}

}  // namespace

void ReduceFloatLanesAvx(const LinePlan &plan, float *destination, const float *source) {
    switch (plan.fewestWhole) {
    case 0: ReducePlannedFloatEvenAvx<0>(plan, destination, source); return;
    case 1: ReducePlannedFloatEvenAvx<1>(plan, destination, source); return;
    case 2: ReducePlannedFloatEvenAvx<2>(plan, destination, source); return;
    default: ReducePlannedFloatEvenAvx<3>(plan, destination, source); return;
    }
}

}  // namespace kep

#endif
