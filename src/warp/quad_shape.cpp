// The shape of the destination quadrilateral D.
//
//   ClipBounds / TurnSign / CheckConvex      its bounds and convexity
//   QuadRowExtent                            where a line meets it

#include "warp/quad_warp.h"

namespace kep {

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

}  // namespace kep
