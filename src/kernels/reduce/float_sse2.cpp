// The float reduction four destination pixels at a time, the
// double-precision steps in SSE2, for steps of a fixed run of 0 to 3 whole
// pixels (or one more).
//
//   ReducePlannedFloatEven<Fewest> / ReduceFloatLanesSse2

#include "kernels/reduce/float.h"
#include "kernels/reduce/float_lanes.h"

#if defined(__SSE2__)

namespace kep {
namespace {

// Four destination pixels a round, one a lane, for plans whose steps hold
// Fewest or Fewest + 1 whole pixels.  A split pixel's part and rest depend
// on that pixel alone, so the rests that open the round's pixels are the
// lanes of the rests moved up by one; every lane then takes the walk's
// operations in the walk's order, each a packed float or double operation
// that rounds as the scalar one does (the float sums of two floats as
// single-precision additions, the rest as float subtraction, the part and
// the average in double rounded to float).  The pixel past the fixed run
// is added only in the lanes whose step has it; it is read in the others
// too, where it is the split pixel.
template <uint32_t Fewest>
void ReducePlannedFloatEven(const LinePlan &plan, float *destination, const float *source) {
    const __m128d scale = _mm_set1_pd(255.0);
    float rest = 0.0f;
    int32_t k = 0;
    for (; k + 4 <= plan.D; k += 4) {
        __m128 whole[Fewest + 1];
        const FloatLanes lanes = LoadFloatLanes<Fewest>(plan, source, k, whole);
        const __m128 pixel = lanes.pixel;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.splitWeight + k));
        const __m128d partLow = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(w), _mm_cvtps_pd(pixel)), scale);
        const __m128d partHigh = _mm_div_pd(
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w)), _mm_cvtps_pd(_mm_movehl_ps(pixel, pixel))),
            scale);
        const __m128 part = _mm_movelh_ps(_mm_cvtpd_ps(partLow), _mm_cvtpd_ps(partHigh));
        const __m128 sum = LaneSums<Fewest>(whole, lanes, part, &rest);
        const __m128 total = _mm_loadu_ps(plan.total + k);
        const __m128d low = _mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(sum), scale), _mm_cvtps_pd(total));
        const __m128d high = _mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), scale),
                                        _mm_cvtps_pd(_mm_movehl_ps(total, total)));
        _mm_storeu_ps(destination + k, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    if (k < plan.D)
        ReducePlannedFloatFrom(plan, destination, source + (plan.splitAt[k] - plan.steps[k].whole), k, rest);
}

}  // namespace

void ReduceFloatLanesSse2(const LinePlan &plan, float *destination, const float *source) {
    switch (plan.fewestWhole) {
    case 0: ReducePlannedFloatEven<0>(plan, destination, source); return;
    case 1: ReducePlannedFloatEven<1>(plan, destination, source); return;
    case 2: ReducePlannedFloatEven<2>(plan, destination, source); return;
    default: ReducePlannedFloatEven<3>(plan, destination, source); return;
    }
}

}  // namespace kep

#endif
