// Transform2D: the 3 x 3 matrix toolkit that turns the rotation's corners.
//
//   Transform2D                     the matrix record
//   TransformIdentity / TransformMultiply / TransformTranslate
//   TransformRotate / TransformRotateAbout
//   TransformPoint
//
// A point (x, y) is the row vector (x, y, 1), multiplied from the left:
// x' = x·M[0][0] + y·M[1][0] + M[2][0], y' = x·M[0][1] + y·M[1][1] + M[2][1].
// The third column is carried along but never read.
#ifndef KEPXFM_WARP_TRANSFORM2D_H
#define KEPXFM_WARP_TRANSFORM2D_H

namespace kep {

struct Transform2D {
    double m[3][3];
};

struct Point2D {
    double x, y;
};

// M <- identity.
void TransformIdentity(Transform2D &m);

// A <- A x B, formed in a temporary so that A may be B.
void TransformMultiply(Transform2D &a, const Transform2D &b);

// M <- M x T, T the translation by (tx, ty).
void TransformTranslate(Transform2D &m, double tx, double ty);

// M <- M x R, R the turn by `tenths` tenths of a degree, counter-clockwise as
// displayed with y growing downwards.
void TransformRotate(Transform2D &m, double tenths);

// M <- M x T(-px, -py) x R(tenths) x T(px, py): the turn about (px, py).
void TransformRotateAbout(Transform2D &m, double px, double py, double tenths);

// (x', y') of the point under M, in doubles.
Point2D TransformPoint(const Transform2D &m, double x, double y);

}  // namespace kep

#endif
