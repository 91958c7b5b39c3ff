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
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KEP_WARP_AVX 1
#endif

#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"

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

// Pixels mapped per block: the block's terms and entries live on the stack.
constexpr int32_t kBlockPixels = 64;

#if defined(__SSE2__)
// Two pixels at a time, the same operations in the same order as FormEntry:
// each division is the correctly rounded IEEE quotient whether it is done
// one or two at a time, and a lane whose quotient has no 32-bit value is
// marked invalid however its later values come out.
inline __m128d InInt32Range(__m128d q) {
    return _mm_and_pd(_mm_cmpgt_pd(q, _mm_set1_pd(-2147483649.0)),
                      _mm_cmplt_pd(q, _mm_set1_pd(2147483648.0)));
}

void FormEntryPairs(const double *dn, const double *u, const double *v, int32_t pairs, int32_t *sx,
                    int32_t *fx, int32_t *sy, int32_t *fy, uint8_t *ok) {
    const __m128d scale = _mm_set1_pd(128.0);
    for (int32_t k = 0; k < 2 * pairs; k += 2) {
        const __m128d d = _mm_loadu_pd(dn + k), a = _mm_loadu_pd(u + k), b = _mm_loadu_pd(v + k);
        const __m128d qx = _mm_div_pd(a, d), qy = _mm_div_pd(b, d);
        const __m128i ix = _mm_cvttpd_epi32(qx), iy = _mm_cvttpd_epi32(qy);
        const __m128d rx = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(a, _mm_mul_pd(_mm_cvtepi32_pd(ix), d)), scale), d);
        const __m128d ry = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(b, _mm_mul_pd(_mm_cvtepi32_pd(iy), d)), scale), d);
        const __m128d valid = _mm_and_pd(_mm_and_pd(InInt32Range(qx), InInt32Range(qy)),
                                         _mm_and_pd(InInt32Range(rx), InInt32Range(ry)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(sx + k), ix);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(sy + k), iy);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(fx + k), _mm_cvttpd_epi32(rx));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(fy + k), _mm_cvttpd_epi32(ry));
        const int mask = _mm_movemask_pd(valid);
        ok[k] = static_cast<uint8_t>(mask & 1);
        ok[k + 1] = static_cast<uint8_t>((mask >> 1) & 1);
    }
}
#endif

#if defined(KEP_WARP_AVX)
// Four pixels at a time where the processor has AVX: the divider takes four
// quotients in about the time it takes two, and they are the same quotients.
__attribute__((target("avx"))) inline __m256d InInt32Range4(__m256d q) {
    return _mm256_and_pd(_mm256_cmp_pd(q, _mm256_set1_pd(-2147483649.0), _CMP_GT_OQ),
                         _mm256_cmp_pd(q, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
}

__attribute__((target("avx"))) void FormEntryQuads(const double *dn, const double *u,
                                                   const double *v, int32_t quads, int32_t *sx,
                                                   int32_t *fx, int32_t *sy, int32_t *fy,
                                                   uint8_t *ok) {
    const __m256d scale = _mm256_set1_pd(128.0);
    for (int32_t k = 0; k < 4 * quads; k += 4) {
        const __m256d d = _mm256_loadu_pd(dn + k), a = _mm256_loadu_pd(u + k),
                      b = _mm256_loadu_pd(v + k);
        const __m256d qx = _mm256_div_pd(a, d), qy = _mm256_div_pd(b, d);
        const __m128i ix = _mm256_cvttpd_epi32(qx), iy = _mm256_cvttpd_epi32(qy);
        const __m256d rx = _mm256_div_pd(
            _mm256_mul_pd(_mm256_sub_pd(a, _mm256_mul_pd(_mm256_cvtepi32_pd(ix), d)), scale), d);
        const __m256d ry = _mm256_div_pd(
            _mm256_mul_pd(_mm256_sub_pd(b, _mm256_mul_pd(_mm256_cvtepi32_pd(iy), d)), scale), d);
        const __m256d valid = _mm256_and_pd(_mm256_and_pd(InInt32Range4(qx), InInt32Range4(qy)),
                                            _mm256_and_pd(InInt32Range4(rx), InInt32Range4(ry)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sx + k), ix);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sy + k), iy);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fx + k), _mm256_cvttpd_epi32(rx));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fy + k), _mm256_cvttpd_epi32(ry));
        const int mask = _mm256_movemask_pd(valid);
        for (int32_t lane = 0; lane < 4; ++lane) ok[k + lane] = static_cast<uint8_t>((mask >> lane) & 1);
    }
    _mm256_zeroupper();
}

bool HasAvx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#endif

}  // namespace

// ---- Entries of a block of pixels -----------------------------------------------

void FormEntriesPlain(const double *dn, const double *u, const double *v, int32_t count,
                      Point origin, const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
    for (int32_t k = 0; k < count; ++k)
        valid[k] = FormEntry(MappedPoint{dn[k], u[k], v[k]}, origin, &entries[k]) &&
                   MayBeSampled(entries[k], job);
}

void FormEntries(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                 const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
#if defined(__SSE2__)
    int32_t sx[kBlockPixels], fx[kBlockPixels], sy[kBlockPixels], fy[kBlockPixels];
    uint8_t ok[kBlockPixels];
    int32_t done = 0;
    while (done + 1 < count) {
        int32_t pairs = (count - done) / 2 < kBlockPixels / 2 ? (count - done) / 2 : kBlockPixels / 2;
#if defined(KEP_WARP_AVX)
        if (pairs >= 2 && HasAvx()) {
            pairs &= ~1;
            FormEntryQuads(dn + done, u + done, v + done, pairs / 2, sx, fx, sy, fy, ok);
        } else
#endif
            FormEntryPairs(dn + done, u + done, v + done, pairs, sx, fx, sy, fy, ok);
        for (int32_t k = 0; k < 2 * pairs; ++k) {
            SpanEntry &e = entries[done + k];
            const int64_t frameX = int64_t{sx[k]} + origin.x, frameY = int64_t{sy[k]} + origin.y;
            e = SpanEntry{static_cast<int32_t>(frameX), fx[k], static_cast<int32_t>(frameY), fy[k]};
            valid[done + k] = ok[k] && frameX == static_cast<int32_t>(frameX) &&
                              frameY == static_cast<int32_t>(frameY) && MayBeSampled(e, job);
        }
        done += 2 * pairs;
    }
    if (done < count)
        FormEntriesPlain(dn + done, u + done, v + done, count - done, origin, job, entries + done,
                         valid + done);
#else
    FormEntriesPlain(dn, u, v, count, origin, job, entries, valid);
#endif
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

int32_t MapScanLine(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                    const Quad &d, int32_t y) {
    int32_t xl, xr;
    if (!QuadRowExtent(d, y, &xl, &xr)) return 0;
    // The extent lies within d's own columns, so after these clips it lies
    // within the clipped bounds that size the entry buffer.
    if (xl < 0) xl = 0;
    if (xr > job.destWidth - 1) xr = job.destWidth - 1;
    if (xl > xr) return 0;

    const PerspectiveMap &map = state.map;
    MappedPoint m = EvaluateMapping(map, xr, y);
    int32_t spanCount = 0;
    bool open = false;
    SpanEntry *next = entries;
    double dn[kBlockPixels], u[kBlockPixels], v[kBlockPixels];
    SpanEntry block[kBlockPixels];
    uint8_t valid[kBlockPixels];
    for (int32_t x = xr; x >= xl;) {
        const int32_t count = x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels;
        // Stepping rather than evaluating keeps three subtractions a pixel;
        // the values carry the error of the repeated subtraction, which
        // every result depends on.
        for (int32_t k = 0; k < count; ++k) {
            dn[k] = m.dn;
            u[k] = m.u;
            v[k] = m.v;
            m.dn -= map.dX;
            m.u -= map.uX;
            m.v -= map.vX;
        }
        FormEntries(dn, u, v, count, state.origin, job, block, valid);
        for (int32_t k = 0; k < count; ++k, --x) {
            if (valid[k]) {
                if (!open) {
                    spans[spanCount] = Span{x, x, next};
                    open = true;
                }
                spans[spanCount].xe = x;
                *next++ = block[k];
            } else if (open) {
                ++spanCount;
                open = false;
            }
        }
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
