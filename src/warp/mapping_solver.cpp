// Perspective mapping solver: the matrix record, the equation system, the
// elimination and the back substitution.
//
//   MatrixCreate / MatrixFree / MatrixAugment
//   BuildMappingSystem
//   EliminateForward
//   SolveMapping (with the back substitution)
//
// The coefficients are bit-for-bit those of this exact order of operations:
// rows exchanged on a strictly larger magnitude, exact-zero pivots skipped,
// every sum added in increasing column order.  Rotation sizes and every
// warped pixel depend on them, so none of the loops below may be reordered.

#include "warp/mapping_solver.h"

#include <cmath>
#include <cstddef>

#include "kepkrn.h"

namespace kep {

namespace {

enum : int32_t { kUnknowns = 8, kSystemColumns = 9 };

// Frees the first `count` rows, the row array and the record.
void FreePartial(Matrix *matrix, int32_t count) {
    for (int32_t i = 0; i < count; ++i) KrnHeapFree(matrix->rows[i]);
    KrnHeapFree(matrix->rows);
    KrnHeapFree(matrix);
}

// -(a·b), with a product of zero kept as positive zero so that no negative
// zero enters the system.
double NegatedProduct(double a, double b) {
    double product = a * b;
    return product == 0.0 ? 0.0 : -product;
}

}  // namespace

Matrix *MatrixCreate(int32_t rows, int32_t columns) {
    if (rows < 1 || columns < 1) return nullptr;
    auto *matrix = static_cast<Matrix *>(KrnHeapAlloc(sizeof(Matrix)));
    if (!matrix) return nullptr;
    matrix->rows = static_cast<double **>(KrnHeapAlloc(sizeof(double *) * static_cast<size_t>(rows)));
    if (!matrix->rows) {
        KrnHeapFree(matrix);
        return nullptr;
    }
    matrix->rowCount = rows;
    matrix->columnCount = columns;
    for (int32_t i = 0; i < rows; ++i) {
        matrix->rows[i] = static_cast<double *>(KrnHeapAlloc(sizeof(double) * static_cast<size_t>(columns)));
        if (!matrix->rows[i]) {
            FreePartial(matrix, i);
            return nullptr;
        }
    }
    return matrix;
}

void MatrixFree(Matrix *matrix) {
    if (!matrix) return;
    FreePartial(matrix, matrix->rowCount);
}

int32_t MatrixAugment(const Matrix *a, const Matrix *b, Matrix *t) {
    if (!a || !b || !t) return -1;
    if (a->rowCount != b->rowCount) return -1;
    if (t->rowCount != a->rowCount || t->columnCount != a->columnCount + b->columnCount) return -1;
    for (int32_t i = 0; i < a->rowCount; ++i) {
        for (int32_t j = 0; j < a->columnCount; ++j) t->rows[i][j] = a->rows[i][j];
        for (int32_t j = 0; j < b->columnCount; ++j) t->rows[i][a->columnCount + j] = b->rows[i][j];
    }
    return 0;
}

int32_t BuildMappingSystem(Matrix *m, const Point *d, const Point *s, int32_t count) {
    if (!m || !d || !s || count != kQuadCorners) return -1;
    if (m->rowCount != kUnknowns || m->columnCount != kSystemColumns) return -1;
    Matrix *a = MatrixCreate(kUnknowns, kUnknowns);
    Matrix *b = MatrixCreate(kUnknowns, 1);
    if (!a || !b) {
        MatrixFree(a);
        MatrixFree(b);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        double x = d[i].x, y = d[i].y, u = s[i].x, v = s[i].y;
        double *uRow = a->rows[2 * i];
        double *vRow = a->rows[2 * i + 1];
        const double uCoefficients[kUnknowns] = {1.0, x,   y,  NegatedProduct(x, u), NegatedProduct(y, u),
                                                 0.0, 0.0, 0.0};
        const double vCoefficients[kUnknowns] = {0.0, 0.0, 0.0, NegatedProduct(x, v), NegatedProduct(y, v),
                                                 1.0, x,   y};
        for (int32_t j = 0; j < kUnknowns; ++j) {
            uRow[j] = uCoefficients[j];
            vRow[j] = vCoefficients[j];
        }
        b->rows[2 * i][0] = u;
        b->rows[2 * i + 1][0] = v;
    }
    int32_t result = MatrixAugment(a, b, m);
    MatrixFree(a);
    MatrixFree(b);
    return result;
}

void EliminateForward(Matrix *m) {
    const int32_t rows = m->rowCount, columns = m->columnCount;
    int32_t r = 0;
    for (int32_t c = 0; c < columns && r < rows; ++c) {
        // Each later row with a strictly larger magnitude takes the pivot
        // place in turn; equal magnitudes keep the earlier row.
        for (int32_t k = r + 1; k < rows; ++k) {
            if (std::fabs(m->rows[k][c]) > std::fabs(m->rows[r][c])) {
                double *swap = m->rows[r];
                m->rows[r] = m->rows[k];
                m->rows[k] = swap;
            }
        }
        const double *pivotRow = m->rows[r];
        double pivot = pivotRow[c];
        if (pivot == 0.0) continue;  // the same pivot row tries the next column
        for (int32_t k = r + 1; k < rows; ++k) {
            double *row = m->rows[k];
            double f = -(row[c] / pivot);
            row[c] = 0.0;
            for (int32_t j = c + 1; j < columns; ++j) row[j] = pivotRow[j] * f + row[j];
        }
        ++r;
    }
}

int32_t SolveMapping(const Point *d, const Point *s, int32_t count, PerspectiveMap *map) {
    Matrix *m = MatrixCreate(kUnknowns, kSystemColumns);
    if (!m) return -1;
    if (BuildMappingSystem(m, d, s, count) != 0) {
        MatrixFree(m);
        return -1;
    }
    EliminateForward(m);

    // Back substitution from the last unknown up.  Once coefficient i is
    // known, column i of every row above is replaced by its solved term with
    // the sign it has on the right-hand side, so each row's sum over the
    // columns right of its diagonal (right-hand side included) is what is
    // left for its own unknown.
    double coefficient[kUnknowns];
    for (int32_t i = kUnknowns - 1; i >= 0; --i) {
        const double *row = m->rows[i];
        double sum = 0.0;
        for (int32_t j = i + 1; j < kSystemColumns; ++j) sum += row[j];
        if (row[i] == 0.0) {
            MatrixFree(m);
            return 1;
        }
        coefficient[i] = sum / row[i];
        for (int32_t j = 0; j < i; ++j) m->rows[j][i] = -(m->rows[j][i] * coefficient[i]);
    }
    MatrixFree(m);
    *map = PerspectiveMap{coefficient[0], coefficient[1], coefficient[2], coefficient[3],
                          coefficient[4], coefficient[5], coefficient[6], coefficient[7]};
    return 0;
}

}  // namespace kep
