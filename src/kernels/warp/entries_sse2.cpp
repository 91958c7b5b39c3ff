// The warp's entries two pixels at a time with SSE2, and the sampling
// limits that the vector forms test.
//
//   LimitsOf        the sampling limits as 32-bit bounds
//   FormBlockSse2   a block, two pixels at a time

#include "kernels/warp/entries.h"

namespace kep {

#if defined(__SSE2__)

namespace {

// lo ... hi as 32-bit bounds on a 32-bit value; an empty range when no 32-bit
// value lies in it.
void NarrowRange(int64_t lo, int64_t hi, int32_t *narrowLo, int32_t *narrowHi) {
    if (lo > hi || lo > INT32_MAX || hi < INT32_MIN) {
        *narrowLo = 1;
        *narrowHi = 0;
        return;
    }
    *narrowLo = lo < INT32_MIN ? INT32_MIN : static_cast<int32_t>(lo);
    *narrowHi = hi > INT32_MAX ? INT32_MAX : static_cast<int32_t>(hi);
}

// Two pixels at a time, the same operations in the same order as FormEntry:
// each division is the correctly rounded IEEE quotient whether it is done
// one or two at a time, and a lane whose quotient has no 32-bit value is
// marked invalid however its later values come out.
inline __m128d InInt32Range(__m128d q) {
    return _mm_and_pd(_mm_cmpgt_pd(q, _mm_set1_pd(-2147483649.0)),
                      _mm_cmplt_pd(q, _mm_set1_pd(2147483648.0)));
}

}  // namespace

SampleLimits LimitsOf(const WarpJob &job, Point origin) {
    SampleLimits limits;
    NarrowRange(int64_t{job.validRect[0]} - origin.x, int64_t{job.validRect[2]} - origin.x, &limits.xLo,
                &limits.xHi);
    const int64_t top = job.validRect[1] > 0 ? job.validRect[1] : 0;
    const int64_t bottom = job.validRect[3] < job.frameHeight ? job.validRect[3] : job.frameHeight;
    NarrowRange(top - origin.y, bottom - origin.y, &limits.yLo, &limits.yHi);
    return limits;
}

// Pixels 0 ... 2·pairs - 1; bit k of the result for pixel k.
uint64_t FormBlockSse2(const double *dn, const double *u, const double *v, int32_t pairs, Point origin,
                       const SampleLimits &limits, SpanEntry *entries) {
    const __m128d scale = _mm_set1_pd(128.0);
    uint64_t mask = 0;
    for (int32_t k = 0; k < 2 * pairs; k += 2) {
        const __m128d d = _mm_loadu_pd(dn + k), a = _mm_loadu_pd(u + k), b = _mm_loadu_pd(v + k);
        const __m128d qx = _mm_div_pd(a, d), qy = _mm_div_pd(b, d);
        const __m128i ix = _mm_cvttpd_epi32(qx), iy = _mm_cvttpd_epi32(qy);
        const __m128d rx =
            _mm_div_pd(_mm_mul_pd(_mm_sub_pd(a, _mm_mul_pd(_mm_cvtepi32_pd(ix), d)), scale), d);
        const __m128d ry =
            _mm_div_pd(_mm_mul_pd(_mm_sub_pd(b, _mm_mul_pd(_mm_cvtepi32_pd(iy), d)), scale), d);
        const __m128d inRange = _mm_and_pd(_mm_and_pd(InInt32Range(qx), InInt32Range(qy)),
                                           _mm_and_pd(InInt32Range(rx), InInt32Range(ry)));
        StoreEntries(entries + k, ix, _mm_cvttpd_epi32(rx), iy, _mm_cvttpd_epi32(ry), origin, false);
        const int bits = _mm_movemask_pd(inRange) & ~OutsideLimits(ix, iy, limits) & 3;
        mask |= static_cast<uint64_t>(bits) << k;
    }
    return mask;
}

#endif

}  // namespace kep
