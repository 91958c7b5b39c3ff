// The warp's entry forms with AVX: four pixels at a time (from divisions or
// reciprocals), four lines side by side, and along lines on which only u
// changes.
//
//   FormBlockAvx                             a block, four pixels at a time
//   StepAndFormAvx / FormAndStepAvx          a line's pixels, stepping too
//   StepAndFormLanesAvx                      four lines, a line a lane
//   FormAlongAndStepAvx                      lines along which only u changes

#include "kernels/warp/entries.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

#include <limits>
#endif

namespace kep {

#if defined(KEP_X86_DISPATCH)

namespace {

// Four pixels at a time where the processor has AVX: the divider takes four
// quotients in about the time it takes two, and they are the same quotients.
__attribute__((target("avx"))) inline __m256d InInt32Range4(__m256d q) {
    return _mm256_and_pd(_mm256_cmp_pd(q, _mm256_set1_pd(-2147483649.0), _CMP_GT_OQ),
                         _mm256_cmp_pd(q, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
}

// Four pixels' entries, the same operations in the same order as FormEntry;
// bit k of the result for lane k.
__attribute__((target("avx"))) inline int FormFourAvx(__m256d d, __m256d a, __m256d b, Point origin,
                                                      const SampleLimits &limits, SpanEntry *entries) {
    const __m256d scale = _mm256_set1_pd(128.0);
    const __m256d qx = _mm256_div_pd(a, d), qy = _mm256_div_pd(b, d);
    const __m128i ix = _mm256_cvttpd_epi32(qx), iy = _mm256_cvttpd_epi32(qy);
    const __m256d rx =
        _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(a, _mm256_mul_pd(_mm256_cvtepi32_pd(ix), d)), scale), d);
    const __m256d ry =
        _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(b, _mm256_mul_pd(_mm256_cvtepi32_pd(iy), d)), scale), d);
    const __m256d inRange = _mm256_and_pd(_mm256_and_pd(InInt32Range4(qx), InInt32Range4(qy)),
                                          _mm256_and_pd(InInt32Range4(rx), InInt32Range4(ry)));
    StoreEntries(entries, ix, _mm256_cvttpd_epi32(rx), iy, _mm256_cvttpd_epi32(ry), origin, true);
    return _mm256_movemask_pd(inRange) & ~OutsideLimits(ix, iy, limits);
}

// ---- Truncated quotients from a reciprocal ----
// The entries need only trunc(q) of each correctly rounded quotient
// q = RN(x / d), never q itself, so a lane may take t = trunc(p) of
// p = RN(x·r), r = RN(1 / d), wherever p is provably close enough to q that
// no integer can lie between them.  TruncChecked accepts a lane when
//     f = |p - t| <= 1 - M  and  (f >= M  or  t = 0),   M = 2^-19,
// and the store refuses it when t has no 32-bit value (the conversion's
// INT32_MIN, which also takes -2^31 itself).
//
// Why an accepted t is trunc(q), with u = 2^-53: reciprocals are only taken
// for |d| <= 2^900 (ReciprocalOf gives NaN otherwise), so r is a normal
// number, r = (1/d)(1 + e1) with |e1| <= u; p = x·r·(1 + e2) + a2 and
// q = (x/d)(1 + e3) + a3 with |e2|, |e3| <= u and |a2|, |a3| <= 2^-1075 for
// results near underflow.  So |p - q| <= |x/d|·(3u + u²) + 2^-1074.  An
// accepted t has |t| <= 2^31 - 1, so |p| < 2^31, |x/d| < 2^31 + 1 and
// |p - q| < 2^-20 < M.  f is exact (p - trunc(p) is a double).  For t >= 1,
// q > t + f - 2^-20 > t and q < t + 1 - M + 2^-20 < t + 1; t <= -1 likewise;
// for t = 0, |q| < 1 - M + 2^-20 < 1.  So trunc(q) = t, and q lies in the
// 32-bit range, which is the range test the exact form makes.  NaN and
// infinite values (d = 0 or NaN, x NaN or infinite, an overflowing 1/d)
// give a NaN f and are refused.  A refused lane is rare (a quotient within
// 2^-19 of a nonzero integer, or an invalid position); its group of four
// takes the four divisions of FormFourAvx.
//
// The fraction's quotient is RN(X / d) with X = RN(x - RN(t·d))·128, whose
// numerator is formed exactly as the exact form forms it; p = RN(N·r128)
// with N that difference and r128 = 128·r, exact as a power of two (an
// overflow to infinity is refused), is RN(X·r) whenever N·128 does not
// overflow, and the argument above applies with X for x.  Where N·128
// overflows, the exact form's quotient is infinite or NaN, and |X·r| is at
// least 2^1024·2^-900, so p has no 32-bit value either.

// trunc(p) as a double; lanes where it may differ from trunc(RN(x / d)) for
// p = RN(x·r) cleared in *sure (the 32-bit range is tested on the stored
// values).
__attribute__((target("avx"))) inline __m256d TruncChecked(__m256d p, __m256d *sure) {
    const __m256d t = _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d f = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(p, t));
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(1.0 - 0x1p-19), _CMP_LE_OQ),
                                         _mm256_or_pd(_mm256_cmp_pd(f, _mm256_set1_pd(0x1p-19), _CMP_GE_OQ),
                                                      _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_EQ_OQ)));
    *sure = _mm256_and_pd(*sure, inside);
    return t;
}

// The four lanes' positions and fractions from r = 1/d and r128 = 128·r;
// false when a lane is in doubt (TruncChecked) or truncates to the 32-bit
// edge, where the divisions must decide.
struct ReciprocalEntries {
    __m128i x, y, x128, y128;
};
__attribute__((target("avx"))) inline bool EntriesFromReciprocals(__m256d d, __m256d r, __m256d r128,
                                                                  __m256d a, __m256d b,
                                                                  ReciprocalEntries *e) {
    __m256d sure = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    const __m256d ix = TruncChecked(_mm256_mul_pd(a, r), &sure),
                  iy = TruncChecked(_mm256_mul_pd(b, r), &sure);
    const __m256d fx = TruncChecked(_mm256_mul_pd(_mm256_sub_pd(a, _mm256_mul_pd(ix, d)), r128), &sure);
    const __m256d fy = TruncChecked(_mm256_mul_pd(_mm256_sub_pd(b, _mm256_mul_pd(iy, d)), r128), &sure);
    const __m128i x = _mm256_cvttpd_epi32(ix), y = _mm256_cvttpd_epi32(iy);
    const __m128i x128 = _mm256_cvttpd_epi32(fx), y128 = _mm256_cvttpd_epi32(fy);
    const __m128i edge = _mm_set1_epi32(INT32_MIN);
    const __m128i outside =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(x, edge), _mm_cmpeq_epi32(y, edge)),
                     _mm_or_si128(_mm_cmpeq_epi32(x128, edge), _mm_cmpeq_epi32(y128, edge)));
    *e = ReciprocalEntries{x, y, x128, y128};
    return (_mm256_movemask_pd(sure) & ~_mm_movemask_ps(_mm_castsi128_ps(outside))) == 0xF;
}

// FormFourAvx's entries and bits from r = 1/d and r128 = 128·r (every
// lane's own reciprocal, or one shared by lanes of the same d).
__attribute__((target("avx"))) inline int FormFourReciprocalAvx(__m256d d, __m256d r, __m256d r128, __m256d a,
                                                                __m256d b, Point origin,
                                                                const SampleLimits &limits,
                                                                SpanEntry *entries) {
    ReciprocalEntries e;
    if (!EntriesFromReciprocals(d, r, r128, a, b, &e)) return FormFourAvx(d, a, b, origin, limits, entries);
    StoreEntries(entries, e.x, e.x128, e.y, e.y128, origin, true);
    return 0xF & ~OutsideLimits(e.x, e.y, limits);
}

// 1/d, or NaN where |d| > 2^900 (whose reciprocal may be subnormal, with a
// larger relative error than the argument above allows).
__attribute__((target("avx"))) inline __m256d ReciprocalOf(__m256d d) {
    const __m256d small =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), d), _mm256_set1_pd(0x1p900), _CMP_LE_OQ);
    return _mm256_or_pd(_mm256_div_pd(_mm256_set1_pd(1.0), d),
                        _mm256_andnot_pd(small, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace

__attribute__((target("avx"))) uint64_t FormBlockAvx(const double *dn, const double *u, const double *v,
                                                     int32_t quads, bool reciprocal, Point origin,
                                                     const SampleLimits &limits, SpanEntry *entries) {
    uint64_t mask = 0;
    // Each group's reciprocal is taken one group ahead, off the chain of
    // operations that the group's entries wait for.
    __m256d next = quads > 0 && reciprocal ? ReciprocalOf(_mm256_loadu_pd(dn)) : _mm256_setzero_pd();
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        const __m256d d = _mm256_loadu_pd(dn + k), a = _mm256_loadu_pd(u + k), b = _mm256_loadu_pd(v + k);
        int bits;
        if (reciprocal) {
            const __m256d r = next;
            if (k + 4 < 4 * quads) next = ReciprocalOf(_mm256_loadu_pd(dn + k + 4));
            bits = FormFourReciprocalAvx(d, r, _mm256_mul_pd(r, _mm256_set1_pd(128.0)), a, b, origin, limits,
                                         entries + k);
        } else {
            bits = FormFourAvx(d, a, b, origin, limits, entries + k);
        }
        mask |= static_cast<uint64_t>(bits) << k;
    }
    _mm256_zeroupper();
    return mask;
}

// FormBlockAvx on the next 4·quads pixels of a line, whose terms are
// reached from *m by the line's subtractions, done here rather than into
// arrays beforehand: each subtraction waits for the one before it, and
// beside the divisions of the pixels before it that wait costs nothing.
// The terms are the same values in the same order; *m is left at the pixel
// after the last.
__attribute__((target("avx"))) uint64_t StepAndFormAvx(MappedPoint *m, const PerspectiveMap &map,
                                                       int32_t quads, Point origin,
                                                       const SampleLimits &limits, SpanEntry *entries) {
    double dn = m->dn, u = m->u, v = m->v;
    uint64_t mask = 0;
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        double dk[4], uk[4], vk[4];
        for (int32_t j = 0; j < 4; ++j) {
            dk[j] = dn;
            uk[j] = u;
            vk[j] = v;
            dn -= map.dX;
            u -= map.uX;
            v -= map.vX;
        }
        const int bits = FormFourAvx(_mm256_set_pd(dk[3], dk[2], dk[1], dk[0]),
                                     _mm256_set_pd(uk[3], uk[2], uk[1], uk[0]),
                                     _mm256_set_pd(vk[3], vk[2], vk[1], vk[0]), origin, limits, entries + k);
        mask |= static_cast<uint64_t>(bits) << k;
    }
    _mm256_zeroupper();
    m->dn = dn;
    m->u = u;
    m->v = v;
    return mask;
}

// The reciprocal form of the 4·quads pixels whose terms are in dn, u and v,
// all of one dn, while the terms of the next `ahead` pixels are stepped from
// *m into nd, nu and nv, four with each group.  The steps are the line's
// subtractions in their order; a block ahead, they no longer wait for the
// arithmetic of the pixels they feed, and that arithmetic no longer waits
// for them.  One dn: dX is zero, and subtracting a zero leaves every nonzero
// dn as it is (a zero dn may change its sign, but its infinite reciprocal is
// refused in every lane), so the reciprocal of the first dn serves all.
__attribute__((target("avx"))) uint64_t FormAndStepAvx(const double *dn, const double *u, const double *v,
                                                       int32_t quads, MappedPoint *m,
                                                       const PerspectiveMap &map, int32_t ahead, double *nd,
                                                       double *nu, double *nv, Point origin,
                                                       const SampleLimits &limits, SpanEntry *entries) {
    double d0 = m->dn, u0 = m->u, v0 = m->v;
    const __m256d lineReciprocal = ReciprocalOf(_mm256_set1_pd(dn[0]));
    const __m256d lineReciprocal128 = _mm256_mul_pd(lineReciprocal, _mm256_set1_pd(128.0));
    uint64_t mask = 0;
    int32_t stepped = 0;
    auto step = [&](int32_t upTo) {
        for (; stepped < upTo && stepped < ahead; ++stepped) {
            nd[stepped] = d0;
            nu[stepped] = u0;
            nv[stepped] = v0;
            d0 -= map.dX;
            u0 -= map.uX;
            v0 -= map.vX;
        }
    };
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        step(k + 4);
        const __m256d d = _mm256_loadu_pd(dn + k);
        const int bits = FormFourReciprocalAvx(d, lineReciprocal, lineReciprocal128, _mm256_loadu_pd(u + k),
                                               _mm256_loadu_pd(v + k), origin, limits, entries + k);
        mask |= static_cast<uint64_t>(bits) << k;
    }
    step(ahead);
    _mm256_zeroupper();
    m->dn = d0;
    m->u = u0;
    m->v = v0;
    return mask;
}

namespace {

// ---- Four lines at once ----
// Each destination line steps its terms by its own chain of subtractions,
// each of which waits for the one before.  Four lines' chains side by side,
// one line a lane, are the same subtractions of the same values (lane j
// holds line j's terms, and every step subtracts the same dX, uX and vX from
// each lane), without gathering four consecutive pixels' terms into one
// vector.  A step forms pixel k of each of the four lines.

// The sampling limits as vectors, taken once for a block rather than again
// after each step's stores.
struct LimitVectors {
    __m128i xLo, xHi, yLo, yHi;
};

// Lane j's entry (its position moved into the frame by origin) stored as
// pixel k of line j; the lanes whose positions lie within the limits, as
// bits.
inline int StoreLaneEntries(SpanEntry *const *entries, int32_t k, __m128i x, __m128i fx, __m128i y,
                            __m128i fy, Point origin, const LimitVectors &limits) {
    const __m128i sx = _mm_add_epi32(x, _mm_set1_epi32(origin.x)),
                  sy = _mm_add_epi32(y, _mm_set1_epi32(origin.y));
    const __m128i xfLow = _mm_unpacklo_epi32(sx, fx), yfLow = _mm_unpacklo_epi32(sy, fy);
    const __m128i xfHigh = _mm_unpackhi_epi32(sx, fx), yfHigh = _mm_unpackhi_epi32(sy, fy);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries[0] + k), _mm_unpacklo_epi64(xfLow, yfLow));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries[1] + k), _mm_unpackhi_epi64(xfLow, yfLow));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries[2] + k), _mm_unpacklo_epi64(xfHigh, yfHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries[3] + k), _mm_unpackhi_epi64(xfHigh, yfHigh));
    const __m128i out =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(limits.xLo, x), _mm_cmpgt_epi32(x, limits.xHi)),
                     _mm_or_si128(_mm_cmpgt_epi32(limits.yLo, y), _mm_cmpgt_epi32(y, limits.yHi)));
    return 0xF & ~_mm_movemask_ps(_mm_castsi128_ps(out));
}

// Pixel k of four lines: the entries of lane j go to entries[j][k], and
// the lanes' bits (FormFourAvx's tests) are returned.  With `lean`, which
// needs both lower limits above INT32_MIN, the positions are not tested for
// a 32-bit value: the conversion gives INT32_MIN for a quotient without one
// (NaN too), and a position of INT32_MIN lies below the limits, whose test
// then refuses it as the range test would.  A fraction is not limited, so
// where one lane's fraction converts to INT32_MIN (never in a pixel that
// can be sampled) the range test decides.
template <bool kLean>
__attribute__((target("avx"))) inline int FormLanesAvx(__m256d d, __m256d a, __m256d b, Point origin,
                                                       const LimitVectors &limits, SpanEntry *const *entries,
                                                       int32_t k) {
    const __m256d scale = _mm256_set1_pd(128.0);
    const __m256d qx = _mm256_div_pd(a, d), qy = _mm256_div_pd(b, d);
    const __m128i ix = _mm256_cvttpd_epi32(qx), iy = _mm256_cvttpd_epi32(qy);
    const __m256d rx =
        _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(a, _mm256_mul_pd(_mm256_cvtepi32_pd(ix), d)), scale), d);
    const __m256d ry =
        _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(b, _mm256_mul_pd(_mm256_cvtepi32_pd(iy), d)), scale), d);
    const __m128i fx = _mm256_cvttpd_epi32(rx), fy = _mm256_cvttpd_epi32(ry);
    int bits = StoreLaneEntries(entries, k, ix, fx, iy, fy, origin, limits);
    if (!kLean)
        return bits & _mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(InInt32Range4(qx), InInt32Range4(qy)),
                                                       _mm256_and_pd(InInt32Range4(rx), InInt32Range4(ry))));
    const __m128i edge = _mm_set1_epi32(INT32_MIN);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(fx, edge), _mm_cmpeq_epi32(fy, edge)))))
        bits &= _mm256_movemask_pd(_mm256_and_pd(InInt32Range4(rx), InInt32Range4(ry)));
    return bits;
}

// FormLanesAvx from each lane's reciprocal r = 1/d and r128 = 128·r, with
// the checks of FormFourReciprocalAvx; a step with a lane in doubt takes
// the divisions of FormLanesAvx.
template <bool kLean>
__attribute__((target("avx"))) inline int FormLanesReciprocalAvx(__m256d d, __m256d r, __m256d r128,
                                                                 __m256d a, __m256d b, Point origin,
                                                                 const LimitVectors &limits,
                                                                 SpanEntry *const *entries, int32_t k) {
    ReciprocalEntries e;
    if (!EntriesFromReciprocals(d, r, r128, a, b, &e))
        return FormLanesAvx<kLean>(d, a, b, origin, limits, entries, k);
    return StoreLaneEntries(entries, k, e.x, e.x128, e.y, e.y128, origin, limits);
}

}  // namespace

// Pixels 0 ... steps - 1 (at most 64) of four lines from their terms m[j],
// left at the pixel after the last; masks[j] gets line j's bits.  With
// `reciprocal`, from each lane's reciprocal (FormLanesReciprocalAvx).
template <bool kLean>
__attribute__((target("avx"))) void StepAndFormLanesAvx(MappedPoint *m, const PerspectiveMap &map,
                                                        int32_t steps, bool reciprocal, Point origin,
                                                        const SampleLimits &limits, SpanEntry *const *entries,
                                                        uint64_t *masks) {
    __m256d d = _mm256_set_pd(m[3].dn, m[2].dn, m[1].dn, m[0].dn);
    __m256d a = _mm256_set_pd(m[3].u, m[2].u, m[1].u, m[0].u);
    __m256d b = _mm256_set_pd(m[3].v, m[2].v, m[1].v, m[0].v);
    const __m256d dX = _mm256_set1_pd(map.dX), uX = _mm256_set1_pd(map.uX), vX = _mm256_set1_pd(map.vX);
    const LimitVectors vectors{_mm_set1_epi32(limits.xLo), _mm_set1_epi32(limits.xHi),
                               _mm_set1_epi32(limits.yLo), _mm_set1_epi32(limits.yHi)};
    // Step k's four bits in byte k, turned into the lines' masks below.
    uint8_t bits[kBlockPixels] = {};
    if (!reciprocal) {
        for (int32_t k = 0; k < steps; ++k) {
            bits[k] = static_cast<uint8_t>(FormLanesAvx<kLean>(d, a, b, origin, vectors, entries, k));
            d = _mm256_sub_pd(d, dX);
            a = _mm256_sub_pd(a, uX);
            b = _mm256_sub_pd(b, vX);
        }
    } else {
        // Each step's reciprocals are taken a step ahead, off the chain of
        // operations that the step's entries wait for (the one taken after
        // the last step is not used).
        __m256d r = ReciprocalOf(d);
        const __m256d scale = _mm256_set1_pd(128.0);
        for (int32_t k = 0; k < steps; ++k) {
            const __m256d next = _mm256_sub_pd(d, dX);
            const __m256d nextR = ReciprocalOf(next);
            bits[k] = static_cast<uint8_t>(FormLanesReciprocalAvx<kLean>(d, r, _mm256_mul_pd(r, scale), a, b,
                                                                         origin, vectors, entries, k));
            d = next;
            r = nextR;
            a = _mm256_sub_pd(a, uX);
            b = _mm256_sub_pd(b, vX);
        }
    }
    double dn[4], u[4], v[4];
    _mm256_storeu_pd(dn, d);
    _mm256_storeu_pd(u, a);
    _mm256_storeu_pd(v, b);
    _mm256_zeroupper();
    for (int32_t j = 0; j < 4; ++j) m[j] = MappedPoint{dn[j], u[j], v[j]};
    // Bit j of each byte moved to its top bit and collected sixteen bytes
    // at a time; the bytes past `steps` are clear.
    for (int32_t j = 0; j < 4; ++j) masks[j] = 0;
    for (int32_t q = 0; q < kBlockPixels / 16; ++q) {
        const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits) + q);
        masks[0] |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(group, 7))) << (16 * q);
        masks[1] |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(group, 6))) << (16 * q);
        masks[2] |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(group, 5))) << (16 * q);
        masks[3] |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(group, 4))) << (16 * q);
    }
}

template void StepAndFormLanesAvx<true>(MappedPoint *, const PerspectiveMap &, int32_t, bool, Point,
                                        const SampleLimits &, SpanEntry *const *, uint64_t *);
template void StepAndFormLanesAvx<false>(MappedPoint *, const PerspectiveMap &, int32_t, bool, Point,
                                         const SampleLimits &, SpanEntry *const *, uint64_t *);

namespace {

// ---- Lines along which only u changes ----
// Where dX and vX are zero (a map whose lines run along source lines, as a
// keystone's do), dn and v keep their values along the destination line:
// subtracting a zero leaves every nonzero value as it is (the line form is
// only taken for a nonzero dn and v; NaN stays NaN).  The line position
// sy and fraction fy are then the same for every pixel, and are found once
// with the exact divisions; each pixel forms only sx and fx, from the line's
// reciprocal.

// The entries and bits of four pixels of such a line from their u terms:
// y and fy the line's sy and fy, d the line's dn and r, r128 its reciprocal
// and 128 times it, b its v (for the exact form of a lane in doubt).
__attribute__((target("avx"))) inline int FormFourAlongAvx(__m256d a, __m256d d, __m256d r, __m256d r128,
                                                           __m256d b, __m128i y, __m128i fy, Point origin,
                                                           const SampleLimits &limits, SpanEntry *entries) {
    __m256d sure = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    const __m256d ix = TruncChecked(_mm256_mul_pd(a, r), &sure);
    const __m256d fx = TruncChecked(_mm256_mul_pd(_mm256_sub_pd(a, _mm256_mul_pd(ix, d)), r128), &sure);
    const __m128i x = _mm256_cvttpd_epi32(ix), x128 = _mm256_cvttpd_epi32(fx);
    const __m128i edge = _mm_set1_epi32(INT32_MIN);
    const __m128i outside = _mm_or_si128(_mm_cmpeq_epi32(x, edge), _mm_cmpeq_epi32(x128, edge));
    if ((_mm256_movemask_pd(sure) & ~_mm_movemask_ps(_mm_castsi128_ps(outside))) != 0xF)
        return FormFourAvx(d, a, b, origin, limits, entries);
    StoreEntries(entries, x, x128, y, fy, origin, true);
    return 0xF & ~OutsideLimits(x, y, limits);
}

}  // namespace

// The 4·quads pixels of such a line whose u terms are in u, while the next
// `ahead` u terms are stepped from *m into nu, four with each group (see
// FormAndStepAvx).
__attribute__((target("avx"))) uint64_t FormAlongAndStepAvx(const double *u, int32_t quads, MappedPoint *m,
                                                            double uX, int32_t ahead, double *nu, int32_t sy,
                                                            int32_t fy, Point origin,
                                                            const SampleLimits &limits, SpanEntry *entries) {
    double u0 = m->u;
    const __m256d d = _mm256_set1_pd(m->dn), b = _mm256_set1_pd(m->v);
    const __m256d r = ReciprocalOf(d), r128 = _mm256_mul_pd(r, _mm256_set1_pd(128.0));
    const __m128i y = _mm_set1_epi32(sy), yFraction = _mm_set1_epi32(fy);
    uint64_t mask = 0;
    int32_t stepped = 0;
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        for (; stepped < k + 4 && stepped < ahead; ++stepped) {
            nu[stepped] = u0;
            u0 -= uX;
        }
        const int bits = FormFourAlongAvx(_mm256_loadu_pd(u + k), d, r, r128, b, y, yFraction, origin, limits,
                                          entries + k);
        mask |= static_cast<uint64_t>(bits) << k;
    }
    for (; stepped < ahead; ++stepped) {
        nu[stepped] = u0;
        u0 -= uX;
    }
    _mm256_zeroupper();
    m->u = u0;
    return mask;
}

#endif

}  // namespace kep
