// The quadrilateral warp: fills a destination so that the source rectangle
// is stretched onto a convex four-cornered shape, walking the destination
// and mapping each pixel back into the source.
//
//   WarpJob                          the request of rotation and distortion
//   Bounds / ClipBounds              inclusive bounds of points, clipped
//   TurnSign / CheckConvex           strict convexity of the corners
//   QuadRowExtent                    where one destination line meets D
//   EntryForm / EntryForms / ChooseEntryForm / EntryFormName  the mapping's
//                                    forms, as a table
//   WarpState / EvaluateMapping      the per-call state and the mapping
//   FormEntriesWith / FormEntriesPlain   mapping terms -> entries, a block at a time
//   Span / MapScanLine               one line's runs of valid pixels
//   MapScanLines / LinesStepTogether kMappedLines lines' runs at once
//   WarpScanLines / WarpImage        the line loop and the whole warp
#ifndef KEPXFM_WARP_QUAD_WARP_H
#define KEPXFM_WARP_QUAD_WARP_H

#include <cstddef>
#include <cstdint>

#include "interfaces/cpu_features.h"
#include "kernels/kernel_table.h"
#include "kepbase.h"
#include "warp/mapping_solver.h"
#include "warp/quad.h"
#include "kernels/warp/group_blend.h"
#include "warp/span_resample.h"

namespace kep {

// One per call, on the process heap, filled by KepRotate or KepDistort.
// Rectangles are inclusive left, top, right, bottom in frame coordinates.
struct WarpJob {
    int32_t pivot;         // rotation only: pivot code 1 ... 9
    int32_t sourceWidth;   // attribute 20
    int32_t sourceHeight;  // attribute 20; rotation: part of the progress range
    int32_t frameWidth;    // attribute 17; distortion: the clip bound
    int32_t frameHeight;   // attribute 17; warp: the limit on source lines
    int32_t destWidth;     // computed by the entry point
    int32_t destHeight;
    int32_t pixelType;    // attribute 1
    int32_t xResolution;  // attribute 9, copied to the destination
    int32_t yResolution;
    int32_t angle;          // rotation only: tenths of a degree, 0 ... 3599
    int32_t sourceRect[4];  // attribute 21: the pixel rectangle
    int32_t validRect[4];   // attribute 18: which source positions may be sampled
};

struct Bounds {
    int32_t minX, minY, maxX, maxY;
};

// The bounds of the `count` points, clipped to 0 ... maxX and 0 ... maxY.
// False, leaving *bounds unwritten, when the points lie wholly outside.
bool ClipBounds(const Point *points, int32_t count, int32_t maxX, int32_t maxY, Bounds *bounds);

// The sign (-1, 0, +1) of (y2 - y1)·(x1 - x3) + (y3 - y1)·(x2 - x1): the way
// the path 1 -> 2 -> 3 turns at 2, 0 when the three points lie on one line.
// Exact for coordinates inside +-kWarpCoordinateLimit.
int32_t TurnSign(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// True when every corner of the closed path turns the same way and none is
// straight.  Either winding is accepted; a clockwise Quad gives a mirrored
// picture.
bool CheckConvex(const Point *points, int32_t count);

// The smallest and largest x at which the sides of d meet line y; false when
// no side does (never for a line inside d's bounds).
bool QuadRowExtent(const Quad &d, int32_t y, int32_t *left, int32_t *right);

// Destination corners must lie strictly inside +-2^30 so that the side
// products of TurnSign and QuadRowExtent fit in 64 bits.  Rotation corners
// stay below 100,000; distortion corners come from the caller.
constexpr int32_t kWarpCoordinateLimit = 1 << 30;

// What the routines of one warp call share.  The mapping is solved for the
// source rectangle moved to the origin, and `origin` (the rectangle's
// left, top) is added to every truncated position: truncation toward zero
// then treats a rectangle inside its frame exactly as one at column 0 and
// line 0, and the coefficients are the same bits either way.
// The forms in which entries are formed (FormEntriesWith): see there.
enum class EntryForm { kPlain, kSse2, kAvx, kAvxReciprocal };
// The table of the forms: a row names a form (any map fits every row).
using EntryFormRow = KernelForm<PerspectiveMap, EntryForm>;
const EntryFormRow *EntryForms(size_t *count);
// The table's last row that `level` allows, and a form's name as
// KEP_DEBUG_KERNELS prints it.
EntryForm ChooseEntryForm(CpuLevel level);
const char *EntryFormName(EntryForm form);

struct WarpState {
    SpanSource source;   // the source access, its last column and line (frame)
    PerspectiveMap map;  // destination -> source, relative to origin
    Point origin;        // the source rectangle's left, top in its frame
    // The blend chosen for the call's layout (kernels/warp/group_blend.h);
    // null: ResampleSpan's own.
    SpanBlendRoutine blend = nullptr;
    // The entry form of the call, chosen when the state is made: no line
    // asks the processor.
    EntryForm entryForm = ChooseEntryForm(CpuLevelInUse());
};

// The mapping's numerator and denominator terms at one destination pixel.
struct MappedPoint {
    double dn, u, v;
};

// Dn = dX·x + dY·y + 1, U = uX·x + uY·y + uConst, V = vX·x + vY·y + vConst.
MappedPoint EvaluateMapping(const PerspectiveMap &map, int32_t x, int32_t y);

// The entries of `count` pixels (at most 64) from their mapping terms, and
// whether each may be sampled: a position with a 32-bit value inside the
// frame's line limit and the valid rectangle.  Entries of invalid pixels are
// unspecified.  The forms give the same entries and validity: kPlain one
// pixel at a time, the reference; kSse2 two at a time; kAvx four at a time
// (where the processor has AVX); kAvxReciprocal four at a time from
// reciprocals, dividing only where a truncation is in doubt.  The form must
// be one the processor runs (EntryForms: its level); FormEntriesPlain is
// the plain one.
void FormEntriesWith(EntryForm form, const double *dn, const double *u, const double *v, int32_t count,
                     Point origin, const WarpJob &job, SpanEntry *entries, uint8_t *valid);
void FormEntriesPlain(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                      const WarpJob &job, SpanEntry *entries, uint8_t *valid);

// A run of valid pixels xs down to xe (xs >= xe) and its xs - xe + 1
// entries, in that order.
struct Span {
    int32_t xs, xe;
    const SpanEntry *entries;
};

// Maps line y of the destination: the pixels between d's sides (within the
// destination) from right to left, the first one evaluated and every other
// one reached by subtracting dX, uX and vX.  Entries hold frame positions.
// Valid positions append their
// entries to `entries`; their runs are written to `spans`.  Both arrays hold
// at least as many elements as the line has pixels inside the destination
// columns that d covers.  Returns the number of spans.
int32_t MapScanLine(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                    const Quad &d, int32_t y);
// The same with the entries formed in the given form (one available here).
int32_t MapScanLineWith(EntryForm form, const WarpState &state, const WarpJob &job, SpanEntry *entries,
                        Span *spans, const Quad &d, int32_t y);
// The same spans and entries, one pixel at a time: the reference that
// MapScanLine is compared with.
int32_t MapScanLinePlain(const WarpState &state, const WarpJob &job, SpanEntry *entries, Span *spans,
                         const Quad &d, int32_t y);

// Lines ys[0 ... kMappedLines - 1] mapped at once, each with the spans and
// entries that MapScanLineWith(form, ...) gives it, into entries[j] and
// spans[j]; counts[j] is line j's number of spans.  Where the form steps
// the pixels one at a time, the lines' chains of steps run side by side.
constexpr int32_t kMappedLines = 4;
void MapScanLinesWith(EntryForm form, const WarpState &state, const WarpJob &job, const Quad &d,
                      const int32_t *ys, SpanEntry *const *entries, Span *const *spans, int32_t *counts);
// The same in the state's form, as MapScanLine takes it.
void MapScanLines(const WarpState &state, const WarpJob &job, const Quad &d, const int32_t *ys,
                  SpanEntry *const *entries, Span *const *spans, int32_t *counts);
// Whether MapScanLinesWith maps lines side by side in the form: those whose
// lines MapScanLineWith steps pixel by pixel (the reciprocal form's lines
// with dX zero go their own ways).  The line loops map such lines
// kMappedLines at a time.
bool LinesStepTogether(EntryForm form, const PerspectiveMap &map);

// Walks the destination lines that d covers, bottom line first, with one
// step call (s0 + i, s0 = lines / 10) before each, and resamples their
// spans.  On one thread the store is asked for each line as a pixel by
// pixel walk asks for it; each worker asks for a source line once a call.
// Memory: the entry and span sets (four lines of 32 bytes a column of the
// bounds on one thread; the same for each worker), and for each worker a
// pointer for each line of the source frame.  0, or -985 (negative
// destination, d outside it), -999 (no entry buffer), -998 (no access or
// line), -1000 (cancelled).
int32_t WarpScanLines(const WarpState &state, int32_t destination, const WarpJob &job, const Quad &d,
                      const ProgressInfo *progress);

// The whole warp of source (a validated handle) onto destination, s's
// corners to d's.  s is the source rectangle (frame coordinates, inside the
// frame; job.validRect inside the frame too), so that no sample is read
// outside a source line; job.destWidth and destHeight are the
// destination's size.  0, or -985 (a Quad missing, d not strictly convex or
// beyond the coordinate limit), -998, -993 (no mapping), and the codes of
// WarpScanLines.  Never creates or destroys an image.
int32_t WarpImage(int32_t source, const Quad *s, int32_t destination, const Quad *d, const WarpJob &job,
                  const ProgressInfo *progress);

}  // namespace kep

#endif
