// Transform2D: identity, product, translation, turn and point mapping.
//
//   TransformIdentity / TransformMultiply
//   TransformTranslate / TransformRotate / TransformRotateAbout
//   TransformPoint

#include "warp/transform2d.h"

#include "warp/exact_trig.h"

namespace kep {

void TransformIdentity(Transform2D &m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = i == j ? 1.0 : 0.0;
}

void TransformMultiply(Transform2D &a, const Transform2D &b) {
    Transform2D product;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            product.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    a = product;
}

void TransformTranslate(Transform2D &m, double tx, double ty) {
    Transform2D t;
    TransformIdentity(t);
    t.m[2][0] = tx;
    t.m[2][1] = ty;
    TransformMultiply(m, t);
}

void TransformRotate(Transform2D &m, double tenths) {
    // The degree constant is 3.14159265359 / 180, a rounded pi, and the
    // product comes before the division by 10: the turned corners, and with
    // them every destination size, depend on these exact bits.
    // The sine and cosine are correctly rounded on every platform, so the
    // corners turn to the same pixels everywhere.
    double r = tenths * 0.017453292519944444 / 10.0;
    double cosine = ExactCos(r), sine = ExactSin(r);
    Transform2D t;
    TransformIdentity(t);
    t.m[0][0] = cosine;
    t.m[0][1] = -sine;
    t.m[1][0] = sine;
    t.m[1][1] = cosine;
    TransformMultiply(m, t);
}

void TransformRotateAbout(Transform2D &m, double px, double py, double tenths) {
    TransformTranslate(m, -px, -py);
    TransformRotate(m, tenths);
    TransformTranslate(m, px, py);
}

Point2D TransformPoint(const Transform2D &m, double x, double y) {
    return Point2D{x * m.m[0][0] + y * m.m[1][0] + m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + m.m[2][1]};
}

}  // namespace kep
