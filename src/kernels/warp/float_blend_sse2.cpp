// The float blend two pixels at a time.
//
//   BlendFloatSpanSse2
//
// The blend of one pixel is
//     (((p11 + p00) - p10 - p01)·w + (p01 - p00)·fx + (p10 - p00)·fy) / 128 + p00
// left to right in double precision, rounded to a float.  Two pixels' sums
// are the same operations on two lanes: each lane's add, subtract,
// multiply and divide is the correctly rounded IEEE result, as the one-lane
// instruction gives it, and nothing is fused (no multiply-add).  Integers
// and floats convert to double exactly.  A pixel's samples come as one
// pair of adjacent floats from each line, p00 p01 and p10 p11; at the last
// column the pair is one float twice, as the pixel form reads it.
//
// Where two NaNs meet in one operation the processor keeps the first
// operand's, and the compiler orders the operands of an addition as it
// likes, in the pixel form as here: such a pixel is a NaN in both forms,
// not always the same NaN.

#include "kernels/warp/float_blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>
#endif

namespace kep {

#if defined(__SSE2__)

namespace {

// Where one entry samples and with what weights, as the pixel form takes
// them: negative positions and fractions raised to 0.
struct FloatSample {
    int32_t line, fx, fy, w;
    bool atLast;
    int32_t left;
};

inline FloatSample SampleAt(const SpanEntry &e, const SpanSource &source) {
    FloatSample s;
    s.left = e.sourceX < 0 ? 0 : e.sourceX;
    s.line = e.sourceY < 0 ? 0 : e.sourceY;
    s.fx = e.fractionX < 0 ? 0 : e.fractionX;
    s.fy = e.fractionY < 0 ? 0 : e.fractionY;
    s.w = (s.fx * s.fy) >> 7;
    s.atLast = s.left >= source.lastColumn;
    return s;
}

// The pair p00 p01 (or p10 p11) of line at the sample's column, in the low
// two float lanes.
inline __m128 PairOf(const uint8_t *line, const FloatSample &s) {
    const uint8_t *p = line + 4 * static_cast<size_t>(s.left);
    if (s.atLast) {
        float one;
        std::memcpy(&one, p, 4);
        return _mm_set1_ps(one);
    }
    // Eight bytes at any alignment (a float line need not be 8-byte aligned).
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// Two pixels: lane 0 from (t0, b0) with weights s0, lane 1 from (t1, b1).
inline __m128 BlendTwo(__m128 t0, __m128 b0, const FloatSample &s0, __m128 t1, __m128 b1,
                       const FloatSample &s1) {
    const __m128d top0 = _mm_cvtps_pd(t0), top1 = _mm_cvtps_pd(t1);
    const __m128d bottom0 = _mm_cvtps_pd(b0), bottom1 = _mm_cvtps_pd(b1);
    const __m128d a00 = _mm_unpacklo_pd(top0, top1), a01 = _mm_unpackhi_pd(top0, top1);
    const __m128d a10 = _mm_unpacklo_pd(bottom0, bottom1), a11 = _mm_unpackhi_pd(bottom0, bottom1);
    const __m128d w = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, s1.w, s0.w));
    const __m128d fx = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, s1.fx, s0.fx));
    const __m128d fy = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, s1.fy, s0.fy));
    __m128d sum = _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(_mm_add_pd(a11, a00), a10), a01), w);
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_sub_pd(a01, a00), fx));
    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_sub_pd(a10, a00), fy));
    return _mm_cvtpd_ps(_mm_add_pd(_mm_div_pd(sum, _mm_set1_pd(128.0)), a00));
}

inline void StoreLane0(uint8_t *pixel, __m128 v) {
    const float f = _mm_cvtss_f32(v);
    std::memcpy(pixel, &f, 4);
}

}  // namespace

int32_t BlendFloatSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                           const SpanSource &source, SourceLines &lines) {
    int32_t x = xs;
    for (; x - 1 >= xe; x -= 2, entries += 2, destination -= 8) {
        const FloatSample s0 = SampleAt(entries[0], source);
        if (!lines.MoveTo(s0.line, source)) return 0;
        const __m128 t0 = PairOf(lines.upper, s0), b0 = PairOf(lines.lower, s0);
        const FloatSample s1 = SampleAt(entries[1], source);
        if (!lines.MoveTo(s1.line, source)) {
            // Pixel x is written before the span ends, as the pixel form
            // writes it.
            StoreLane0(destination, BlendTwo(t0, b0, s0, t0, b0, s0));
            return 0;
        }
        const __m128 t1 = PairOf(lines.upper, s1), b1 = PairOf(lines.lower, s1);
        const __m128 v = BlendTwo(t0, b0, s0, t1, b1, s1);
        // Lane 0 is pixel x, lane 1 pixel x - 1, the float before it.
        StoreLane0(destination, v);
        StoreLane0(destination - 4, _mm_shuffle_ps(v, v, 1));
    }
    if (x == xe) {
        const FloatSample s = SampleAt(entries[0], source);
        if (!lines.MoveTo(s.line, source)) return 0;
        const __m128 t = PairOf(lines.upper, s), b = PairOf(lines.lower, s);
        StoreLane0(destination, BlendTwo(t, b, s, t, b, s));
    }
    return 1;
}

#endif

}  // namespace kep
