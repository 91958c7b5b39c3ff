// The quadrilateral warp's line mapping: destination pixels to the source
// positions they sample, as runs of valid pixels.  (The entry forms:
// kernels/warp/entries_<level>.cpp; the shape of D: quad_shape.cpp; the
// line loop and the whole warp: warp_lines.cpp.)
//
//   EvaluateMapping                          the terms at one pixel
//   MapScanLineWith / MapScanLine / MapScanLinePlain   one line
//   LinesStepTogether / MapScanLinesWith / MapScanLines   four lines at once

#include <cstddef>
#include <limits>

#include "interfaces/cpu_features.h"
#include "kernels/warp/entries.h"
#include "warp/quad_warp.h"

namespace kep {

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

namespace {

// The spans and kept entries of one line's blocks: a block's entries go
// straight behind the ones kept so far (fewer entries than pixels have been
// kept, so they fit in the line's room), and where some of its pixels are
// invalid the valid ones' entries move down over them, never past an entry
// still to be read.
struct SpanCollector {
    Span *spans;
    SpanEntry *next;
    int32_t spanCount = 0;
    bool open = false;

    // Block pixels x, x - 1, ... x - count + 1, whose entries are at next;
    // returns the column after the block.
    int32_t Take(int32_t x, int32_t count, uint64_t mask) {
        const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        if (mask == all) {
            if (!open) {
                spans[spanCount] = Span{x, x, next};
                open = true;
            }
            x -= count;
            spans[spanCount].xe = x + 1;
            next += count;
            return x;
        }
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
        return x;
    }
    int32_t Finish() { return open ? spanCount + 1 : spanCount; }
};

// The next `count` pixels' terms stepped from *m (the line's subtractions).
void StepTerms(MappedPoint *m, const PerspectiveMap &map, int32_t count, double *dn, double *u, double *v) {
    // Stepping rather than evaluating keeps three subtractions a pixel;
    // the values carry the error of the repeated subtraction, which every
    // result depends on.
    for (int32_t k = 0; k < count; ++k) {
        dn[k] = m->dn;
        u[k] = m->u;
        v[k] = m->v;
        m->dn -= map.dX;
        m->u -= map.uX;
        m->v -= map.vX;
    }
}

}  // namespace

#if defined(KEP_X86_DISPATCH)
// MapScanLineWith in the reciprocal form on a line along which only u
// changes (FormFourAlongAvx), from its first pixel's terms m: the line's sy
// and fy are found once, and a line on which they are invalid or outside
// the sampling limits has no valid pixel.
int32_t MapLineAlongAvx(const WarpState &state, const WarpJob &job, const SampleLimits &limits,
                        SpanCollector &out, MappedPoint m, int32_t xl, int32_t xr) {
    int32_t sy, fy;
    if (!TruncateToInt32(m.v / m.dn, &sy) || !TruncateToInt32((m.v - sy * m.dn) * 128 / m.dn, &fy)) return 0;
    if (sy < limits.yLo || sy > limits.yHi) return 0;
    const PerspectiveMap &map = state.map;
    double terms[2][kBlockPixels];
    int32_t current = 0;
    const int32_t first = xr - xl + 1 < kBlockPixels ? xr - xl + 1 : kBlockPixels;
    for (int32_t k = 0; k < first; ++k) {
        terms[0][k] = m.u;
        m.u -= map.uX;
    }
    for (int32_t x = xr; x >= xl;) {
        const int32_t count = x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels;
        const int32_t left = x - count - xl + 1;
        const int32_t ahead = left < kBlockPixels ? left : kBlockPixels;
        const double *now = terms[current];
        const int32_t grouped = count & ~3;
        uint64_t mask = FormAlongAndStepAvx(now, grouped / 4, &m, map.uX, ahead, terms[current ^ 1], sy, fy,
                                            state.origin, limits, out.next);
        if (grouped < count) {
            double dn[4], v[4];
            for (int32_t k = 0; k < 4; ++k) {
                dn[k] = m.dn;
                v[k] = m.v;
            }
            mask |= FormBlock(EntryForm::kAvxReciprocal, dn, now + grouped, v, count - grouped, state.origin,
                              job, out.next + grouped)
                    << grouped;
        }
        current ^= 1;
        x = out.Take(x, count, mask);
    }
    return out.Finish();
}
#endif

int32_t MapScanLineWith(EntryForm form, const WarpState &state, const WarpJob &job, SpanEntry *entries,
                        Span *spans, const Quad &d, int32_t y) {
    int32_t xl, xr;
    if (!LineExtent(job, d, y, &xl, &xr)) return 0;

    const PerspectiveMap &map = state.map;
    MappedPoint m = EvaluateMapping(map, xr, y);
    SpanCollector out{spans, entries};
#if defined(KEP_X86_DISPATCH)
    const SampleLimits limits = LimitsOf(job, state.origin);
    if (form == EntryForm::kAvxReciprocal && map.dX == 0.0 && map.vX == 0.0 && m.dn != 0.0 && m.v != 0.0)
        return MapLineAlongAvx(state, job, limits, out, m, xl, xr);
    if (form == EntryForm::kAvxReciprocal && map.dX == 0.0) {
        // The terms a block ahead of the pixels being formed (FormAndStepAvx).
        double terms[2][3][kBlockPixels];
        int32_t current = 0;
        const int32_t first = xr - xl + 1 < kBlockPixels ? xr - xl + 1 : kBlockPixels;
        StepTerms(&m, map, first, terms[0][0], terms[0][1], terms[0][2]);
        for (int32_t x = xr; x >= xl;) {
            const int32_t count = x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels;
            const int32_t left = x - count - xl + 1;
            const int32_t ahead = left < kBlockPixels ? left : kBlockPixels;
            double(&now)[3][kBlockPixels] = terms[current];
            double(&then)[3][kBlockPixels] = terms[current ^ 1];
            const int32_t grouped = count & ~3;
            uint64_t mask = FormAndStepAvx(now[0], now[1], now[2], grouped / 4, &m, map, ahead, then[0],
                                           then[1], then[2], state.origin, limits, out.next);
            if (grouped < count)
                mask |= FormBlock(form, now[0] + grouped, now[1] + grouped, now[2] + grouped, count - grouped,
                                  state.origin, job, out.next + grouped)
                        << grouped;
            current ^= 1;
            x = out.Take(x, count, mask);
        }
        return out.Finish();
    }
#endif
    double dn[kBlockPixels], u[kBlockPixels], v[kBlockPixels];
    for (int32_t x = xr; x >= xl;) {
        const int32_t count = x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels;
        uint64_t mask = 0;
        int32_t stepped = 0;
#if defined(KEP_X86_DISPATCH)
        // With perspective along the line, one division of four lanes for
        // the reciprocals and the multiplications and tests that replace
        // the other three measured no faster than the four divisions here,
        // where each group's terms wait for the line's chain of steps (four
        // lines side by side do gain from them: MapScanLinesWith).
        if (form == EntryForm::kAvx || form == EntryForm::kAvxReciprocal) {
            stepped = count & ~3;
            mask = StepAndFormAvx(&m, map, stepped / 4, state.origin, limits, out.next);
        }
#endif
        StepTerms(&m, map, count - stepped, dn, u, v);
        if (stepped < count)
            mask |= FormBlock(form, dn, u, v, count - stepped, state.origin, job, out.next + stepped)
                    << stepped;
        x = out.Take(x, count, mask);
    }
    return out.Finish();
}

#if defined(KEP_X86_DISPATCH)
namespace {

// One line of a group: the pixels x down to xl still to map, the terms at x
// and where the line's spans go.
struct GroupLine {
    int32_t x, xl;
    SpanCollector out;
    int32_t BlockCount() const { return x - xl + 1 < kBlockPixels ? x - xl + 1 : kBlockPixels; }
};

// The next block of `count` pixels of a line, as MapScanLineWith's block
// loop forms it, of which the first `done` (with their bits in mask) are
// formed already; *m is at pixel `done`.
void FinishBlock(EntryForm form, const WarpState &state, const WarpJob &job, const SampleLimits &limits,
                 GroupLine &line, MappedPoint *m, int32_t count, int32_t done, uint64_t mask) {
    const int32_t grouped = done + ((count - done) & ~3);
    if (done < grouped)
        mask |= StepAndFormAvx(m, state.map, (grouped - done) / 4, state.origin, limits, line.out.next + done)
                << done;
    if (grouped < count) {
        double dn[4], u[4], v[4];
        StepTerms(m, state.map, count - grouped, dn, u, v);
        mask |= FormBlock(form, dn, u, v, count - grouped, state.origin, job, line.out.next + grouped)
                << grouped;
    }
    line.x = line.out.Take(line.x, count, mask);
}

}  // namespace
#endif

// The four lanes of an AVX vector of doubles.
static_assert(kMappedLines == 4, "a line a lane");

bool LinesStepTogether(EntryForm form, const PerspectiveMap &map) {
    static_cast<void>(map);  // only the AVX forms look at it
#if defined(KEP_X86_DISPATCH)
    return form == EntryForm::kAvx || (form == EntryForm::kAvxReciprocal && !(map.dX == 0.0));
#else
    static_cast<void>(form);
    return false;
#endif
}

void MapScanLinesWith(EntryForm form, const WarpState &state, const WarpJob &job, const Quad &d,
                      const int32_t *ys, SpanEntry *const *entries, Span *const *spans, int32_t *counts) {
#if defined(KEP_X86_DISPATCH)
    const PerspectiveMap &map = state.map;
    int32_t xl[kMappedLines], xr[kMappedLines];
    bool all = LinesStepTogether(form, map);
    for (int32_t j = 0; j < kMappedLines && all; ++j) all = LineExtent(job, d, ys[j], &xl[j], &xr[j]);
    if (all) {
        const SampleLimits limits = LimitsOf(job, state.origin);
        const bool lean = limits.xLo > INT32_MIN && limits.yLo > INT32_MIN;
        GroupLine lines[kMappedLines] = {{xr[0], xl[0], SpanCollector{spans[0], entries[0]}},
                                         {xr[1], xl[1], SpanCollector{spans[1], entries[1]}},
                                         {xr[2], xl[2], SpanCollector{spans[2], entries[2]}},
                                         {xr[3], xl[3], SpanCollector{spans[3], entries[3]}}};
        MappedPoint m[kMappedLines];
        for (int32_t j = 0; j < kMappedLines; ++j) m[j] = EvaluateMapping(map, xr[j], ys[j]);
        for (;;) {
            int32_t steps = kBlockPixels;
            bool open = true;
            for (const GroupLine &line : lines) {
                if (line.x < line.xl) open = false;
                if (line.BlockCount() < steps) steps = line.BlockCount();
            }
            if (!open) break;
            SpanEntry *next[kMappedLines] = {lines[0].out.next, lines[1].out.next, lines[2].out.next,
                                             lines[3].out.next};
            uint64_t masks[kMappedLines];
            const bool reciprocal = form == EntryForm::kAvxReciprocal;
            if (lean) StepAndFormLanesAvx<true>(m, map, steps, reciprocal, state.origin, limits, next, masks);
            else StepAndFormLanesAvx<false>(m, map, steps, reciprocal, state.origin, limits, next, masks);
            for (int32_t j = 0; j < kMappedLines; ++j)
                FinishBlock(form, state, job, limits, lines[j], &m[j], lines[j].BlockCount(), steps,
                            masks[j]);
        }
        for (int32_t j = 0; j < kMappedLines; ++j) {
            while (lines[j].x >= lines[j].xl)
                FinishBlock(form, state, job, limits, lines[j], &m[j], lines[j].BlockCount(), 0, 0);
            counts[j] = lines[j].out.Finish();
        }
        return;
    }
#endif
    for (int32_t j = 0; j < kMappedLines; ++j)
        counts[j] = MapScanLineWith(form, state, job, entries[j], spans[j], d, ys[j]);
}

void MapScanLines(const WarpState &state, const WarpJob &job, const Quad &d, const int32_t *ys,
                  SpanEntry *const *entries, Span *const *spans, int32_t *counts) {
    MapScanLinesWith(state.entryForm, state, job, d, ys, entries, spans, counts);
}

int32_t MapScanLine(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                    const Quad &d, int32_t y) {
    return MapScanLineWith(state.entryForm, state, job, entries, spans, d, y);
}

int32_t MapScanLinePlain(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                         const Quad &d, int32_t y) {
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

}  // namespace kep
