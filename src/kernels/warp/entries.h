// The warp's entries a block of pixels at a time: what the entry forms
// (entries_<level>.cpp, their table entries_table.cpp) give the line
// mapping (warp/quad_warp.cpp).
//
//   kBlockPixels                        pixels mapped per block
//   TruncateToInt32 / FormEntry / MayBeSampled   one pixel, the plain way
//   SampleLimits / LimitsOf             the sampling limits as 32-bit bounds
//   OutsideLimits / StoreEntries        what the vector forms share
//   FormBlockPlain / FormBlockSse2 / FormBlockAvx   a block, in one form
//   FormBlock                           a block's entries in a given form
//   StepAndFormAvx / FormAndStepAvx     a line's pixels, four at a time
//   StepAndFormLanesAvx                 four lines side by side, a line a lane
//   FormAlongAndStepAvx                 lines along which only u changes
#ifndef KEPXFM_KERNELS_WARP_ENTRIES_H
#define KEPXFM_KERNELS_WARP_ENTRIES_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "warp/quad_warp.h"

namespace kep {

// Pixels mapped per block: the block's terms live on the stack, and one
// 64-bit mask says which of its pixels may be sampled.
constexpr int32_t kBlockPixels = 64;

// The quotient truncated toward zero, or false when it is NaN or its integer
// part lies outside the 32-bit range.
bool TruncateToInt32(double value, int32_t *result);
// The entry of one pixel from its mapping terms, moved into the frame by
// origin; false when a position has no 32-bit value.
bool FormEntry(const MappedPoint &m, Point origin, SpanEntry *entry);
// Whether the entry's position lies in the frame's lines and the valid
// rectangle.
bool MayBeSampled(const SpanEntry &e, const WarpJob &job);

#if defined(__SSE2__)
// The truncated positions (before origin is added) at which a pixel may be
// sampled: x in xLo ... xHi and y in yLo ... yHi.  Comparing the truncated
// positions with bounds moved by origin is the same test as comparing the
// frame positions with the job's bounds, and a frame position beyond 32
// bits lies outside those 32-bit bounds anyway.
struct SampleLimits {
    int32_t xLo, xHi, yLo, yHi;
};

SampleLimits LimitsOf(const WarpJob &job, Point origin);

// Lanes (of the low `lanes`) whose x or y lies outside the limits, as bits.
inline int OutsideLimits(__m128i x, __m128i y, const SampleLimits &l) {
    const __m128i out = _mm_or_si128(
        _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(l.xLo), x), _mm_cmpgt_epi32(x, _mm_set1_epi32(l.xHi))),
        _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(l.yLo), y), _mm_cmpgt_epi32(y, _mm_set1_epi32(l.yHi))));
    return _mm_movemask_ps(_mm_castsi128_ps(out));
}

// Entries of lanes 0 and 1 (and 2 and 3 with `four`) from the four values'
// vectors, moved into the frame.
inline void StoreEntries(SpanEntry *out, __m128i x, __m128i fx, __m128i y, __m128i fy, Point origin,
                         bool four) {
    x = _mm_add_epi32(x, _mm_set1_epi32(origin.x));
    y = _mm_add_epi32(y, _mm_set1_epi32(origin.y));
    const __m128i xfLow = _mm_unpacklo_epi32(x, fx), yfLow = _mm_unpacklo_epi32(y, fy);
    auto *p = reinterpret_cast<__m128i *>(out);
    _mm_storeu_si128(p, _mm_unpacklo_epi64(xfLow, yfLow));
    _mm_storeu_si128(p + 1, _mm_unpackhi_epi64(xfLow, yfLow));
    if (!four) return;
    const __m128i xfHigh = _mm_unpackhi_epi32(x, fx), yfHigh = _mm_unpackhi_epi32(y, fy);
    _mm_storeu_si128(p + 2, _mm_unpacklo_epi64(xfHigh, yfHigh));
    _mm_storeu_si128(p + 3, _mm_unpackhi_epi64(xfHigh, yfHigh));
}
#endif

// The entries of `count` pixels one at a time (FormEntry, MayBeSampled), of
// 2·pairs pixels two at a time, and of 4·quads pixels four at a time (from
// reciprocals where `reciprocal`): bit k of the result for pixel k.
uint64_t FormBlockPlain(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                        const WarpJob &job, SpanEntry *entries);
#if defined(__SSE2__)
uint64_t FormBlockSse2(const double *dn, const double *u, const double *v, int32_t pairs, Point origin,
                       const SampleLimits &limits, SpanEntry *entries);
#endif
#if defined(KEP_X86_DISPATCH)
__attribute__((target("avx"))) uint64_t FormBlockAvx(const double *dn, const double *u, const double *v,
                                                     int32_t quads, bool reciprocal, Point origin,
                                                     const SampleLimits &limits, SpanEntry *entries);
#endif

// The entries of `count` pixels (at most kBlockPixels) in the given form,
// bit k of the result set where pixel k may be sampled.
uint64_t FormBlock(EntryForm form, const double *dn, const double *u, const double *v, int32_t count,
                   Point origin, const WarpJob &job, SpanEntry *entries);

#if defined(KEP_X86_DISPATCH)
// The next 4·quads pixels of a line stepped from *m and formed four at a
// time; *m is left at the pixel after the last.
__attribute__((target("avx"))) uint64_t StepAndFormAvx(MappedPoint *m, const PerspectiveMap &map,
                                                       int32_t quads, Point origin,
                                                       const SampleLimits &limits, SpanEntry *entries);
// The reciprocal form of 4·quads pixels of one dn whose terms are in dn, u
// and v, while the terms of the next `ahead` pixels are stepped from *m
// into nd, nu and nv.
__attribute__((target("avx"))) uint64_t FormAndStepAvx(const double *dn, const double *u, const double *v,
                                                       int32_t quads, MappedPoint *m,
                                                       const PerspectiveMap &map, int32_t ahead, double *nd,
                                                       double *nu, double *nv, Point origin,
                                                       const SampleLimits &limits, SpanEntry *entries);
// Pixels 0 ... steps - 1 (at most 64) of four lines from their terms m[j];
// masks[j] gets line j's bits.  kLean needs both lower limits above
// INT32_MIN.
template <bool kLean>
__attribute__((target("avx"))) void StepAndFormLanesAvx(MappedPoint *m, const PerspectiveMap &map,
                                                        int32_t steps, bool reciprocal, Point origin,
                                                        const SampleLimits &limits, SpanEntry *const *entries,
                                                        uint64_t *masks);
// The 4·quads pixels of a line along which only u changes, from the u terms
// in u, while the next `ahead` are stepped from *m into nu; sy and fy are
// the line's.
__attribute__((target("avx"))) uint64_t FormAlongAndStepAvx(const double *u, int32_t quads, MappedPoint *m,
                                                            double uX, int32_t ahead, double *nu, int32_t sy,
                                                            int32_t fy, Point origin,
                                                            const SampleLimits &limits, SpanEntry *entries);
#endif

}  // namespace kep

#endif
