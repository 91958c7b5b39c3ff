// The quadrilateral warp.
//
//   ClipBounds / TurnSign / CheckConvex      the shape of D
//   QuadRowExtent                            where a line meets D
//   FormEntries / FormEntriesPlain           mapping terms -> SpanEntry
//   EvaluateMapping / MapScanLine            destination pixels -> SpanEntry
//   WarpScanLines                            the line loop with progress
//   WarpImage                                checks, source access, mapping

#include "warp/quad_warp.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "interfaces/cpu_features.h"

namespace kep {

namespace {

// The quotient truncated toward zero, or false when it is NaN or its integer
// part lies outside the 32-bit range: such a position is invalid, never an
// undefined conversion.
bool TruncateToInt32(double value, int32_t *result) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *result = static_cast<int32_t>(value);
    return true;
}

// The entry of one pixel from its mapping terms, moved into the frame by
// origin; false when a position has no 32-bit value.
bool FormEntry(const MappedPoint &m, Point origin, SpanEntry *entry) {
    int32_t sx, sy, fx, fy;
    if (!TruncateToInt32(m.u / m.dn, &sx) || !TruncateToInt32(m.v / m.dn, &sy)) return false;
    if (!TruncateToInt32((m.u - sx * m.dn) * 128 / m.dn, &fx)) return false;
    if (!TruncateToInt32((m.v - sy * m.dn) * 128 / m.dn, &fy)) return false;
    int64_t frameX = int64_t{sx} + origin.x, frameY = int64_t{sy} + origin.y;
    if (frameX != static_cast<int32_t>(frameX) || frameY != static_cast<int32_t>(frameY)) return false;
    *entry = SpanEntry{static_cast<int32_t>(frameX), fx, static_cast<int32_t>(frameY), fy};
    return true;
}

// The limit 0 <= line <= frameHeight admits one line past the frame; the
// valid rectangle, which lies inside the frame, bounds it anyway.
bool MayBeSampled(const SpanEntry &e, const WarpJob &job) {
    return e.sourceY >= 0 && e.sourceY <= job.frameHeight && e.sourceY >= job.validRect[1] &&
           e.sourceY <= job.validRect[3] && e.sourceX >= job.validRect[0] &&
           e.sourceX <= job.validRect[2];
}

bool WithinCoordinateLimit(const Quad &q) {
    for (const Point &p : q.p)
        if (p.x <= -kWarpCoordinateLimit || p.x >= kWarpCoordinateLimit ||
            p.y <= -kWarpCoordinateLimit || p.y >= kWarpCoordinateLimit)
            return false;
    return true;
}

// Pixels mapped per block: the block's terms live on the stack, and one
// 64-bit mask says which of its pixels may be sampled.
constexpr int32_t kBlockPixels = 64;

#if defined(__SSE2__)
// The truncated positions (before origin is added) at which a pixel may be
// sampled: x in xLo ... xHi and y in yLo ... yHi.  Comparing the truncated
// positions with bounds moved by origin is the same test as comparing the
// frame positions with the job's bounds, and a frame position beyond 32
// bits lies outside those 32-bit bounds anyway.
struct SampleLimits {
    int32_t xLo, xHi, yLo, yHi;
};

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

SampleLimits LimitsOf(const WarpJob &job, Point origin) {
    SampleLimits limits;
    NarrowRange(int64_t{job.validRect[0]} - origin.x, int64_t{job.validRect[2]} - origin.x,
                &limits.xLo, &limits.xHi);
    const int64_t top = job.validRect[1] > 0 ? job.validRect[1] : 0;
    const int64_t bottom = job.validRect[3] < job.frameHeight ? job.validRect[3] : job.frameHeight;
    NarrowRange(top - origin.y, bottom - origin.y, &limits.yLo, &limits.yHi);
    return limits;
}
#endif

uint64_t FormBlockPlain(const double *dn, const double *u, const double *v, int32_t count,
                        Point origin, const WarpJob &job, SpanEntry *entries) {
    uint64_t mask = 0;
    for (int32_t k = 0; k < count; ++k)
        if (FormEntry(MappedPoint{dn[k], u[k], v[k]}, origin, &entries[k]) &&
            MayBeSampled(entries[k], job))
            mask |= uint64_t{1} << k;
    return mask;
}

#if defined(__SSE2__)
// Two pixels at a time, the same operations in the same order as FormEntry:
// each division is the correctly rounded IEEE quotient whether it is done
// one or two at a time, and a lane whose quotient has no 32-bit value is
// marked invalid however its later values come out.
inline __m128d InInt32Range(__m128d q) {
    return _mm_and_pd(_mm_cmpgt_pd(q, _mm_set1_pd(-2147483649.0)),
                      _mm_cmplt_pd(q, _mm_set1_pd(2147483648.0)));
}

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

// Pixels 0 ... 2·pairs - 1; bit k of the result for pixel k.
uint64_t FormBlockSse2(const double *dn, const double *u, const double *v, int32_t pairs,
                       Point origin, const SampleLimits &limits, SpanEntry *entries) {
    const __m128d scale = _mm_set1_pd(128.0);
    uint64_t mask = 0;
    for (int32_t k = 0; k < 2 * pairs; k += 2) {
        const __m128d d = _mm_loadu_pd(dn + k), a = _mm_loadu_pd(u + k), b = _mm_loadu_pd(v + k);
        const __m128d qx = _mm_div_pd(a, d), qy = _mm_div_pd(b, d);
        const __m128i ix = _mm_cvttpd_epi32(qx), iy = _mm_cvttpd_epi32(qy);
        const __m128d rx = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(a, _mm_mul_pd(_mm_cvtepi32_pd(ix), d)), scale), d);
        const __m128d ry = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(b, _mm_mul_pd(_mm_cvtepi32_pd(iy), d)), scale), d);
        const __m128d inRange = _mm_and_pd(_mm_and_pd(InInt32Range(qx), InInt32Range(qy)),
                                           _mm_and_pd(InInt32Range(rx), InInt32Range(ry)));
        StoreEntries(entries + k, ix, _mm_cvttpd_epi32(rx), iy, _mm_cvttpd_epi32(ry), origin, false);
        const int bits = _mm_movemask_pd(inRange) & ~OutsideLimits(ix, iy, limits) & 3;
        mask |= static_cast<uint64_t>(bits) << k;
    }
    return mask;
}
#endif

#if defined(KEP_X86_DISPATCH)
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

__attribute__((target("avx"))) uint64_t FormBlockAvx(const double *dn, const double *u,
                                                     const double *v, int32_t quads, Point origin,
                                                     const SampleLimits &limits, SpanEntry *entries) {
    uint64_t mask = 0;
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        const int bits = FormFourAvx(_mm256_loadu_pd(dn + k), _mm256_loadu_pd(u + k), _mm256_loadu_pd(v + k),
                                     origin, limits, entries + k);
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

#endif

// The block's entries and mask in the given form, the pixels that the form
// does not take (an odd last one, or fewer than four for AVX) done as the
// plain form does them.
uint64_t FormBlock(EntryForm form, const double *dn, const double *u, const double *v, int32_t count,
                   Point origin, const WarpJob &job, SpanEntry *entries) {
    static_cast<void>(form);  // only the plain form without SSE2
    int32_t done = 0;
    uint64_t mask = 0;
#if defined(KEP_X86_DISPATCH)
    if (form == EntryForm::kAvx) {
        const SampleLimits limits = LimitsOf(job, origin);
        done = count & ~3;
        mask = FormBlockAvx(dn, u, v, done / 4, origin, limits, entries);
        if (count - done >= 2) {
            mask |= FormBlockSse2(dn + done, u + done, v + done, 1, origin, limits, entries + done) << done;
            done += 2;
        }
    }
#endif
#if defined(__SSE2__)
    if (form == EntryForm::kSse2) {
        done = count & ~1;
        mask = FormBlockSse2(dn, u, v, done / 2, origin, LimitsOf(job, origin), entries);
    }
#endif
    if (done < count)
        mask |= FormBlockPlain(dn + done, u + done, v + done, count - done, origin, job, entries + done)
                << done;
    return mask;
}

EntryForm BestEntryForm() {
#if defined(KEP_X86_DISPATCH)
    if (CpuHasAvx()) return EntryForm::kAvx;
#endif
#if defined(__SSE2__)
    return EntryForm::kSse2;
#else
    return EntryForm::kPlain;
#endif
}

}  // namespace

// ---- Entries of a block of pixels -----------------------------------------------

bool EntryFormAvailable(EntryForm form) {
    switch (form) {
    case EntryForm::kPlain: return true;
#if defined(__SSE2__)
    case EntryForm::kSse2: return true;
#endif
#if defined(KEP_X86_DISPATCH)
    case EntryForm::kAvx: return CpuHasAvx();
#endif
    default: return false;
    }
}

void FormEntriesWith(EntryForm form, const double *dn, const double *u, const double *v,
                     int32_t count, Point origin, const WarpJob &job, SpanEntry *entries,
                     uint8_t *valid) {
    const uint64_t mask = FormBlock(form, dn, u, v, count, origin, job, entries);
    for (int32_t k = 0; k < count; ++k) valid[k] = static_cast<uint8_t>((mask >> k) & 1);
}

void FormEntries(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                 const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
    FormEntriesWith(BestEntryForm(), dn, u, v, count, origin, job, entries, valid);
}

void FormEntriesPlain(const double *dn, const double *u, const double *v, int32_t count,
                      Point origin, const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
    FormEntriesWith(EntryForm::kPlain, dn, u, v, count, origin, job, entries, valid);
}

// ---- The shape of D -----------------------------------------------------------

bool ClipBounds(const Point *points, int32_t count, int32_t maxX, int32_t maxY, Bounds *bounds) {
    if (!points || count < 1) return false;
    Bounds b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int32_t i = 1; i < count; ++i) {
        if (points[i].x < b.minX) b.minX = points[i].x;
        if (points[i].x > b.maxX) b.maxX = points[i].x;
        if (points[i].y < b.minY) b.minY = points[i].y;
        if (points[i].y > b.maxY) b.maxY = points[i].y;
    }
    if (b.maxY < 0 || b.minY > maxY || b.maxX < 0 || b.minX > maxX) return false;
    if (b.minX < 0) b.minX = 0;
    if (b.minY < 0) b.minY = 0;
    if (b.maxX > maxX) b.maxX = maxX;
    if (b.maxY > maxY) b.maxY = maxY;
    *bounds = b;
    return true;
}

int32_t TurnSign(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    // A turned picture reaches coordinates near 92,000, whose products no
    // longer fit in 32 bits.
    int64_t turn = (int64_t{y2} - y1) * (int64_t{x1} - x3) + (int64_t{y3} - y1) * (int64_t{x2} - x1);
    return turn > 0 ? 1 : turn < 0 ? -1 : 0;
}

bool CheckConvex(const Point *points, int32_t count) {
    if (!points || count < 3) return false;
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Point &a = points[i], &b = points[(i + 1) % count], &c = points[(i + 2) % count];
        sum += TurnSign(a.x, a.y, b.x, b.y, c.x, c.y);
    }
    return sum == count || sum == -count;
}

bool QuadRowExtent(const Quad &d, int32_t y, int32_t *left, int32_t *right) {
    bool found = false;
    int32_t lo = 0, hi = 0;
    auto collect = [&](int32_t x) {
        if (!found || x < lo) lo = x;
        if (!found || x > hi) hi = x;
        found = true;
    };
    for (int32_t i = 0; i < kQuadCorners; ++i) {
        const Point &a = d.p[i], &b = d.p[(i + 1) % kQuadCorners];
        if (!((a.y <= y && y <= b.y) || (b.y <= y && y <= a.y))) continue;
        if (a.x == b.x) {
            collect(a.x);
        } else if (a.y == b.y) {
            collect(a.x);
            collect(b.x);
        } else {
            // 64 bits for the product; the truncated quotient lies between
            // a.x and b.x, so the sum fits in 32 bits again.
            int64_t offset = (int64_t{y} - a.y) * (int64_t{b.x} - a.x) / (int64_t{b.y} - a.y);
            collect(static_cast<int32_t>(a.x + offset));
        }
    }
    if (!found) return false;
    *left = lo;
    *right = hi;
    return true;
}

// ---- Destination pixels to source positions -----------------------------------

MappedPoint EvaluateMapping(const PerspectiveMap &map, int32_t x, int32_t y) {
    double fx = x, fy = y;
    return MappedPoint{map.dX * fx + map.dY * fy + 1.0, map.uX * fx + map.uY * fy + map.uConst,
                       map.vX * fx + map.vY * fy + map.vConst};
}

namespace {

// The pixels of line y between d's sides, clipped to the destination
// columns; false when there are none.
bool LineExtent(const WarpJob &job, const Quad &d, int32_t y, int32_t *xl, int32_t *xr) {
    if (!QuadRowExtent(d, y, xl, xr)) return false;
    // The extent lies within d's own columns, so after these clips it lies
    // within the clipped bounds that size the entry buffer.
    if (*xl < 0) *xl = 0;
    if (*xr > job.destWidth - 1) *xr = job.destWidth - 1;
    return *xl <= *xr;
}

}  // namespace

int32_t MapScanLine(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                    const Quad &d, int32_t y) {
    int32_t xl, xr;
    if (!LineExtent(job, d, y, &xl, &xr)) return 0;

    const PerspectiveMap &map = state.map;
    const EntryForm form = BestEntryForm();
#if defined(KEP_X86_DISPATCH)
    const SampleLimits limits = LimitsOf(job, state.origin);
#endif
    MappedPoint m = EvaluateMapping(map, xr, y);
    int32_t spanCount = 0;
    bool open = false;
    SpanEntry *next = entries;
    double dn[kBlockPixels], u[kBlockPixels], v[kBlockPixels];
    for (int32_t x = xr; x >= xl;) {
        const int32_t count = x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels;
        // The block's entries go straight behind the ones kept so far: fewer
        // entries than pixels have been kept, so they fit in the line's room.
        uint64_t mask = 0;
        int32_t stepped = 0;
#if defined(KEP_X86_DISPATCH)
        if (form == EntryForm::kAvx) {
            stepped = count & ~3;
            mask = StepAndFormAvx(&m, map, stepped / 4, state.origin, limits, next);
        }
#endif
        // Stepping rather than evaluating keeps three subtractions a pixel;
        // the values carry the error of the repeated subtraction, which
        // every result depends on.
        for (int32_t k = 0; k < count - stepped; ++k) {
            dn[k] = m.dn;
            u[k] = m.u;
            v[k] = m.v;
            m.dn -= map.dX;
            m.u -= map.uX;
            m.v -= map.vX;
        }
        if (stepped < count)
            mask |= FormBlock(form, dn, u, v, count - stepped, state.origin, job, next + stepped) << stepped;
        const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        if (mask == all) {
            if (!open) {
                spans[spanCount] = Span{x, x, next};
                open = true;
            }
            x -= count;
            spans[spanCount].xe = x + 1;
            next += count;
            continue;
        }
        // Some pixels are invalid: the valid ones' entries move down over
        // them, never past an entry still to be read.
        const SpanEntry *block = next;
        for (int32_t k = 0; k < count; ++k, --x) {
            if ((mask >> k) & 1) {
                const SpanEntry e = block[k];
                if (!open) {
                    spans[spanCount] = Span{x, x, next};
                    open = true;
                }
                spans[spanCount].xe = x;
                *next++ = e;
            } else if (open) {
                ++spanCount;
                open = false;
            }
        }
    }
    if (open) ++spanCount;
    return spanCount;
}

int32_t MapScanLinePlain(const WarpState &state, const WarpJob &job, SpanEntry *entries,
                         Span *spans, const Quad &d, int32_t y) {
    int32_t xl, xr;
    if (!LineExtent(job, d, y, &xl, &xr)) return 0;
    const PerspectiveMap &map = state.map;
    MappedPoint m = EvaluateMapping(map, xr, y);
    int32_t spanCount = 0;
    bool open = false;
    SpanEntry *next = entries;
    for (int32_t x = xr; x >= xl; --x) {
        SpanEntry e;
        if (FormEntry(m, state.origin, &e) && MayBeSampled(e, job)) {
            if (!open) {
                spans[spanCount] = Span{x, x, next};
                open = true;
            }
            spans[spanCount].xe = x;
            *next++ = e;
        } else if (open) {
            ++spanCount;
            open = false;
        }
        m.dn -= map.dX;
        m.u -= map.uX;
        m.v -= map.vX;
    }
    if (open) ++spanCount;
    return spanCount;
}

// ---- The line loop --------------------------------------------------------------

int32_t WarpScanLines(const WarpState &state, int32_t destination, const WarpJob &job,
                      const Quad &d, const ProgressInfo *info) {
    Progress progress(info);
    if (destination < 0) return ERR_BAD_PARAMETER;
    Bounds b;
    if (!ClipBounds(d.p, kQuadCorners, job.destWidth - 1, job.destHeight - 1, &b))
        return ERR_BAD_PARAMETER;
    const int32_t lines = b.maxY - b.minY + 1;
    const size_t columns = static_cast<size_t>(b.maxX - b.minX + 1);

    // One block for the whole call: an entry per column of the bounds, and
    // room for the line's spans (at most one per column) behind them.
    HeapBuffer buffer(columns * (sizeof(SpanEntry) + sizeof(Span)));
    if (!buffer) return ERR_NO_MEMORY;
    auto *entries = buffer.as<SpanEntry>();
    auto *spans = reinterpret_cast<Span *>(buffer.get() + columns * sizeof(SpanEntry));

    StoreAccess target(destination, IMG_READ_WRITE);
    if (!target) return ERR_NO_ACCESS;

    const int32_t type = job.pixelType;
    const size_t pixelBytes = type == KEP_TYPE_BILEVEL ? 0 : static_cast<size_t>(BytesPerPixel(type));
    const int32_t firstStep = lines / 10;
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t y = b.maxY - i;
        if (progress.stepCancels(firstStep + i)) return ERR_CANCELLED;
        int32_t spanCount = MapScanLine(state, job, entries, spans, d, y);
        if (spanCount == 0) continue;
        uint8_t *line = ImgLine(target.get(), y);
        if (!line) return ERR_NO_ACCESS;
        for (int32_t k = 0; k < spanCount; ++k) {
            const Span &span = spans[k];
            uint8_t *pixel = line + static_cast<size_t>(span.xs) * pixelBytes;
            if (!ResampleSpan(pixel, span.entries, span.xe, span.xs, type, state.source))
                return ERR_NO_ACCESS;
        }
    }
    return 0;
}

// ---- The warp -------------------------------------------------------------------

int32_t WarpImage(int32_t source, const Quad *s, int32_t destination, const Quad *d,
                  const WarpJob &job, const ProgressInfo *progress) {
    if (!s || !d) return ERR_BAD_PARAMETER;
    // Corners this far out describe no picture that fits a store image; they
    // are refused before their products could leave 64 bits.
    if (!WithinCoordinateLimit(*d)) return ERR_BAD_PARAMETER;
    if (!CheckConvex(d->p, kQuadCorners)) return ERR_BAD_PARAMETER;

    WarpState state;
    state.source.lastColumn = s->p[2].x;
    state.source.lastLine = s->p[2].y;
    state.origin = s->p[0];
    Quad atOrigin = *s;
    for (Point &p : atOrigin.p) {
        p.x -= state.origin.x;
        p.y -= state.origin.y;
    }

    // Mode 2 although the source is only read: the store is given the mode
    // its callers have always asked for.  No rectangle: the access addresses
    // the whole frame, the coordinates that s and the valid rectangle use.
    StoreAccess access(source, IMG_READ_WRITE);
    if (!access) return ERR_NO_ACCESS;
    state.source.access = access.get();

    if (SolveMapping(d->p, atOrigin.p, kQuadCorners, &state.map) != 0) return ERR_NO_MAPPING;
    return WarpScanLines(state, destination, job, *d, progress);
}

}  // namespace kep
