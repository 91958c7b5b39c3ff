// The warp's entries a block of pixels at a time: what the entry forms
// (entry_forms.cpp) give the line mapping (quad_warp.cpp).
//
//   kBlockPixels                        pixels mapped per block
//   TruncateToInt32 / FormEntry / MayBeSampled   one pixel, the plain way
//   SampleLimits / LimitsOf             the sampling limits as 32-bit bounds
//   FormBlock                           a block's entries in a given form
//   StepAndFormAvx / FormAndStepAvx     a line's pixels, four at a time
//   StepAndFormLanesAvx                 four lines side by side, a line a lane
//   FormAlongAndStepAvx                 lines along which only u changes
#ifndef KEPXFM_WARP_ENTRY_BLOCKS_H
#define KEPXFM_WARP_ENTRY_BLOCKS_H

#include <cstdint>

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
