// The perspective mapping from four corner pairs, solved by Gaussian
// elimination on a small heap matrix.
//
//   PerspectiveMap                       the eight coefficients
//   Matrix / MatrixCreate / MatrixFree / MatrixAugment
//   BuildMappingSystem / EliminateForward
//   SolveMapping
//
// Destination pixel (x, y) maps to source column u and line v:
//   u = (uConst + uX·x + uY·y) / (1 + dX·x + dY·y)
//   v = (vConst + vX·x + vY·y) / (1 + dX·x + dY·y)
#ifndef KEPXFM_WARP_MAPPING_SOLVER_H
#define KEPXFM_WARP_MAPPING_SOLVER_H

#include <cstdint>

#include "warp/quad.h"

namespace kep {

// In the order of the unknowns of the equation system (0 ... 7).
struct PerspectiveMap {
    double uConst, uX, uY, dX, dY, vConst, vX, vY;
};

// A dense matrix on the process heap: each row is a block of its own, so
// that two rows are exchanged by exchanging their pointers.  Element (i, j)
// is rows[i][j].  Nothing is cleared when a matrix is made.
struct Matrix {
    double **rows;
    int32_t rowCount;
    int32_t columnCount;
};

// A rows x columns matrix (both at least 1), or null when memory runs out;
// a failed creation frees what it had allocated.
Matrix *MatrixCreate(int32_t rows, int32_t columns);

// Frees every row, the row array and the record; null is ignored.
void MatrixFree(Matrix *matrix);

// T <- [A | B].  T must already have A's rows and A's plus B's columns, so
// that nothing is written outside it.  -1 when a matrix is missing or the
// shapes do not fit, else 0.
int32_t MatrixAugment(const Matrix *a, const Matrix *b, Matrix *t);

// Fills the 8 x 9 matrix m with the system [A | B] of the `count` = 4 pairs
// d[i] -> s[i]: row 2i says u·(1 + dX·x + dY·y) = uConst + uX·x + uY·y, row
// 2i + 1 the same for v.  0, or -1 when memory runs out or m is not 8 x 9.
int32_t BuildMappingSystem(Matrix *m, const Point *d, const Point *s, int32_t count);

// Brings m to upper-triangular form in place, by partial pivoting.
void EliminateForward(Matrix *m);

// The mapping that sends d[i] to s[i], i = 0 ... 3, into *map.  0 on
// success; -1 when memory runs out; 1 when the system is singular.  *map is
// written only on success.
int32_t SolveMapping(const Point *d, const Point *s, int32_t count, PerspectiveMap *map);

}  // namespace kep

#endif
