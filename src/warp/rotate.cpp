// Rotation by any angle about one of nine pivot points.
//
//   ReduceAngle / PivotOf / RoundHalfAway    small helpers
//   TurnCorners                              the turned, shifted corners
//   RotateByAngle                            destination, progress, warp
//   KepRotate                                checks, copy and quarter turns, job

#include "warp/rotate.h"
#include "warp/warp_source.h"

#include <cstdint>

#include "frame/frame.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "warp/quad_warp.h"
#include "warp/transform2d.h"

namespace kep {

namespace {

// Only the low 16 bits count, as a signed value; the remainder keeps the
// dividend's sign, so negative angles are lifted by one full turn.
int32_t ReduceAngle(int32_t angle) {
    int32_t tenths = static_cast<int16_t>(angle & 0xFFFF) % 3600;
    return tenths < 0 ? tenths + 3600 : tenths;
}

// Pivot code 1 ... 9: columns left, middle, right by (code - 1) % 3, lines
// top, middle, bottom by (code - 1) / 3; middles rounded down.
Point PivotOf(int32_t code, const int32_t rect[4]) {
    const int32_t columns[3] = {rect[0], (rect[0] + rect[2]) / 2, rect[2]};
    const int32_t lines[3] = {rect[1], (rect[1] + rect[3]) / 2, rect[3]};
    return Point{columns[(code - 1) % 3], lines[(code - 1) / 3]};
}

// Half away from zero: above 0 add 0.5, otherwise subtract it, then
// truncate.  Turned coordinates stay within about 93,000.
int32_t RoundHalfAway(double value) { return static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5); }

enum : int32_t { kRotateMaxX = 65534, kRotateMaxY = 31999 };

}  // namespace

void TurnCorners(const int32_t rect[4], int32_t pivotCode, int32_t tenths, Quad *d, Point *pivot) {
    // The shift below removes where the rectangle sits in its frame, so it
    // is turned at the origin: a windowed source then gets the very corners
    // of the same pixels at column 0 and line 0, with no rounding of its own.
    const int32_t atOrigin[4] = {0, 0, rect[2] - rect[0], rect[3] - rect[1]};
    const Quad s = QuadOfRect(atOrigin);
    const Point about = PivotOf(pivotCode, atOrigin);
    Transform2D m;
    TransformIdentity(m);
    TransformRotateAbout(m, about.x, about.y, tenths);

    for (int32_t i = 0; i < kQuadCorners; ++i) {
        Point2D p = TransformPoint(m, s.p[i].x, s.p[i].y);
        d->p[i] = Point{RoundHalfAway(p.x), RoundHalfAway(p.y)};
    }
    Point2D turned = TransformPoint(m, about.x, about.y);
    *pivot = Point{RoundHalfAway(turned.x), RoundHalfAway(turned.y)};

    // The pivot follows the shift but does not take part in the minimum.
    int32_t minX = d->p[0].x, minY = d->p[0].y;
    for (const Point &p : d->p) {
        if (p.x < minX) minX = p.x;
        if (p.y < minY) minY = p.y;
    }
    for (Point &p : d->p) {
        p.x -= minX;
        p.y -= minY;
    }
    pivot->x -= minX;
    pivot->y -= minY;
}

int32_t RotateByAngle(int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t pivotCode, WarpJob *job, int32_t *pivotPosition, const ProgressInfo *info) {
    Progress progress(info);
    int32_t source = ImgValidate(image);
    if (source < 0) return ERR_BAD_IMAGE;

    const int32_t rect[4] = {left, top, right, bottom};
    const Quad s = QuadOfRect(rect);
    Quad d;
    Point pivot;
    TurnCorners(rect, pivotCode, job->angle, &d, &pivot);
    if (pivotPosition) {
        pivotPosition[0] = pivot.x;
        pivotPosition[1] = pivot.y;
    }

    // The corners start at 0, so the clip cannot fail.
    Bounds bounds;
    ClipBounds(d.p, kQuadCorners, kRotateMaxX, kRotateMaxY, &bounds);
    job->destWidth = bounds.maxX + 1;
    job->destHeight = bounds.maxY + 1;

    uint8_t palette[IMG_PALETTE_BYTES] = {};
    if (job->pixelType == KEP_TYPE_PALETTE) ImgSetInfo(source, IMG_INFO_PALETTE, 0, 0, palette);
    PendingImage destination(CreateDerivedImage(job->destWidth, job->destHeight,
                                                job->pixelType | DerivedImageFlags(image), job->xResolution,
                                                job->yResolution, palette));
    if (destination.get() < 0) return ERR_CANNOT_ROTATE;

    progress.start();
    progress.range(job->sourceHeight + job->destHeight);
    int32_t result = WarpImage(source, &s, destination.get(), &d, *job, info);
    progress.end();
    if (result != 0) return result;  // the destination goes with its owner
    return destination.release();
}

}  // namespace kep

extern "C" KEPXFM_API int32_t KEP_CALL KepRotate(int32_t image, int32_t angle, int32_t pivot,
                                                 int32_t *pivotPosition, const ProgressInfo *progress) {
    using namespace kep;
    if (ImgValidate(image) < 0) return ERR_BAD_IMAGE;
    const int32_t pivotCode = pivot & 0xFFFF;
    if (pivotCode < 1 || pivotCode > 9) return ERR_BAD_PARAMETER;

    const int32_t tenths = ReduceAngle(angle);
    if (tenths == 0) {
        int32_t type = 0;
        ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
        return CnvCopyImage(image, type, progress);
    }
    if (tenths == 900) return KepOrient(image, KEP_ORIENT_TURN_LEFT, progress);
    if (tenths == 1800) return KepOrient(image, KEP_ORIENT_HALF_TURN, progress);
    if (tenths == 2700) return KepOrient(image, KEP_ORIENT_TURN_RIGHT, progress);

    uint16_t frame[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_FRAME, 0, 0, frame);
    HeapBuffer jobBlock(sizeof(WarpJob));
    if (!jobBlock) return ERR_NO_MEMORY;
    WarpJob &job = *jobBlock.as<WarpJob>();
    job = WarpJob{};

    FillWarpSource(image, frame, job);
    // A single column or line has no second corner to map from.
    if (job.sourceWidth == 1 || job.sourceHeight == 1) return ERR_CANNOT_ROTATE;
    job.pivot = pivotCode;
    job.angle = tenths;
    const int32_t *r = job.sourceRect;
    return RotateByAngle(image, r[0], r[1], r[2], r[3], pivotCode, &job, pivotPosition, progress);
}
