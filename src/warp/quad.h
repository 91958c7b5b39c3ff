// Corner points and four-cornered shapes, as rotation, distortion, the
// mapping solver and the warp pass them to each other.
//
//   Point: one corner, integer pixel coordinates
//   Quad:  four corners in the order of the source rectangle's corners
#ifndef KEPXFM_WARP_QUAD_H
#define KEPXFM_WARP_QUAD_H

#include <cstdint>

namespace kep {

struct Point {
    int32_t x, y;
};

// Always in the order top-left (left, top), bottom-left (left, bottom),
// bottom-right (right, bottom), top-right (right, top) of the source
// rectangle; a destination Quad holds where those corners land, point for
// point.
struct Quad {
    Point p[4];
};

enum : int32_t { kQuadCorners = 4 };

// The source Quad of an inclusive rectangle left, top, right, bottom.
inline Quad QuadOfRect(const int32_t rect[4]) {
    return Quad{{{rect[0], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}, {rect[2], rect[1]}}};
}

}  // namespace kep

#endif
