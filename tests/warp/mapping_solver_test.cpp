// The 2-D transforms and the perspective mapping solver.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>

#include "test_support.h"
#include "warp/mapping_solver.h"
#include "warp/transform2d.h"

namespace {

using kep::test::StoreTest;

// The solver and the matrices allocate heap blocks, so their tests run on the store fixture; the
// transforms are plain stack values and use bare TEST.
class MappingSolverTest : public StoreTest {};

// Corners run top-left, bottom-left, bottom-right, top-right and are pixel positions, so the last
// column of a source 100 wide is 99. Corner i of a destination is paired with corner i here, so
// its corners must be listed in matching order.
const kep::Quad kSource{{{0, 0}, {0, 49}, {99, 49}, {99, 0}}};

// The destination comes first because the map leads from destination to source. A failed solve is
// recorded without ending the test, which goes on with the map as it stands.
kep::PerspectiveMap Solve(const kep::Quad &d, const kep::Quad &s = kSource) {
    kep::PerspectiveMap map{};
    EXPECT_EQ(kep::SolveMapping(d.p, s.p, 4, &map), 0);
    return map;
}

// Source position of destination pixel (x, y) under the map.
std::pair<double, double> Apply(const kep::PerspectiveMap &m, double x, double y) {
    // Both coordinates share this denominator, whose constant term is fixed at 1. That leaves
    // eight unknowns, and four corner pairs give two equations each.
    double dn = 1 + m.dX * x + m.dY * y;
    return {(m.uConst + m.uX * x + m.uY * y) / dn, (m.vConst + m.vX * x + m.vY * y) / dn};
}

TEST(Transform2DTest, TurnAboutAPivotMatchesItsClosedForm) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-500, 500);
    std::uniform_int_distribution<int> tenths(-3600, 3600);
    for (int n = 0; n < 200; ++n) {
        double px = coordinate(random), py = coordinate(random), x = coordinate(random),
               y = coordinate(random);
        int angle = tenths(random);
        kep::Transform2D m;
        kep::TransformIdentity(m);
        kep::TransformRotateAbout(m, px, py, angle);
        kep::Point2D p = kep::TransformPoint(m, x, y);
        // The angle is in tenths of a degree, so 900 becomes 90 degrees or about 1.5708 radians,
        // and the drawn range of -3600 to 3600 covers a full turn either way.
        double r = angle * 0.017453292519944444 / 10;
        EXPECT_NEAR(p.x, (x - px) * std::cos(r) + (y - py) * std::sin(r) + px, 1e-9);
        EXPECT_NEAR(p.y, -(x - px) * std::sin(r) + (y - py) * std::cos(r) + py, 1e-9);
    }
}

TEST(Transform2DTest, PositiveAnglesTurnCounterClockwiseOnScreen) {
    // y grows downwards, so a point right of the pivot moves up.
    kep::Transform2D m;
    kep::TransformIdentity(m);
    kep::TransformRotate(m, 900);
    kep::Point2D p = kep::TransformPoint(m, 10, 0);
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, -10, 1e-9);
}

TEST(Transform2DTest, MultiplyMayTakeItsOwnMatrix) {
    kep::Transform2D m;
    kep::TransformIdentity(m);
    kep::TransformTranslate(m, 3, -4);
    // Input and output are the same object, so a product written in place before its factors are
    // fully read would spoil the result. Two shifts by (3, -4) take (1, 1) to (7, -7), which
    // doubles hold exactly.
    kep::TransformMultiply(m, m);  // translation twice
    kep::Point2D p = kep::TransformPoint(m, 1, 1);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, -7);
}

TEST_F(MappingSolverTest, EqualCornersSolveToTheIdentity) {
    kep::PerspectiveMap m = Solve(kSource);
    // Compared exactly, not within a tolerance: the elimination must leave no rounding residue
    // when the corners are equal.
    EXPECT_EQ(m.uX, 1.0);
    EXPECT_EQ(m.vY, 1.0);
    for (double zero : {m.uConst, m.uY, m.dX, m.dY, m.vConst, m.vX}) EXPECT_EQ(zero, 0.0);
}

TEST_F(MappingSolverTest, TurnedCornersGiveAnAffineMapping) {
    // The corners form a parallelogram: (0, 70) to (35, 104) and (70, 0) to (105, 34) are both
    // steps of (35, 34). Parallel sides stay parallel, so the denominator must be exactly 1
    // everywhere.
    kep::PerspectiveMap m = Solve(kep::Quad{{{0, 70}, {35, 104}, {105, 34}, {70, 0}}});
    EXPECT_EQ(m.dX, 0.0);
    EXPECT_EQ(m.dY, 0.0);
    EXPECT_NEAR(m.uConst, 50.217, 5e-4);
    EXPECT_NEAR(m.uX, 0.69689, 5e-6);
    EXPECT_NEAR(m.uY, -0.71739, 5e-6);
    EXPECT_NEAR(m.vConst, -49.710, 5e-4);
    EXPECT_NEAR(m.vX, 0.71014, 5e-6);
    EXPECT_NEAR(m.vY, 0.71014, 5e-6);
}

TEST_F(MappingSolverTest, KeystoneCornersGiveAPerspectiveMapping) {
    kep::Quad d{{{10, 0}, {0, 49}, {99, 49}, {89, 0}}};
    kep::PerspectiveMap m = Solve(d);
    // The top side spans 79 columns and the bottom 99, so the denominator grows from 1 at y = 0 to
    // 99/79 at y = 49, and (99/79 - 1)/49 = 0.0051666. At the top, u = (x - 10) * 99/79, which
    // gives the constant -12.532.
    EXPECT_NEAR(m.dY, 0.0051666, 5e-8);
    EXPECT_NEAR(m.uConst, -12.532, 5e-4);
    // Every corner pair holds.
    for (int i = 0; i < 4; ++i) {
        auto [u, v] = Apply(m, d.p[i].x, d.p[i].y);
        EXPECT_NEAR(u, kSource.p[i].x, 1e-9);
        EXPECT_NEAR(v, kSource.p[i].y, 1e-9);
    }
}

TEST_F(MappingSolverTest, RandomConvexCornersMapBackOntoTheSource) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> jitter(-30, 30);
    for (int n = 0; n < 100; ++n) {
        // Each corner strays at most 30 from a square with sides of 300, which is too little to
        // make the quad lose its convexity or its corner order.
        kep::Quad d{{{100 + jitter(random), 100 + jitter(random)},
                     {100 + jitter(random), 400 + jitter(random)},
                     {400 + jitter(random), 400 + jitter(random)},
                     {400 + jitter(random), 100 + jitter(random)}}};
        kep::PerspectiveMap m = Solve(d);
        for (int i = 0; i < 4; ++i) {
            auto [u, v] = Apply(m, d.p[i].x, d.p[i].y);
            EXPECT_NEAR(u, kSource.p[i].x, 1e-7);
            EXPECT_NEAR(v, kSource.p[i].y, 1e-7);
        }
    }
}

TEST_F(MappingSolverTest, CoincidingSourceCornersAreSingular) {
    kep::Quad thin{{{5, 0}, {5, 49}, {5, 49}, {5, 0}}};  // one pixel wide
    kep::PerspectiveMap m{1, 2, 3, 4, 5, 6, 7, 8};
    // The result 1 means singular, as distinct from -1 for lack of memory. With u = 5 at every
    // corner, raising dY by 1, uY by 5 and vY by 49 alters no corner's equation, so no single
    // solution exists.
    EXPECT_EQ(kep::SolveMapping(kSource.p, thin.p, 4, &m), 1);
    EXPECT_EQ(m.uConst, 1);  // no partial result
}

TEST_F(MappingSolverTest, EveryFailedAllocationReportsMemoryAndFreesAll) {
    const int32_t heapBefore = KrnHeapBlocksAlive();
    int failures = 0;
    // Each round fails a later allocation. The loop ends with the first round whose solve finishes
    // before reaching the nth one, and that round must succeed.
    for (int nth = 1;; ++nth) {
        KrnFaultReset();
        KrnFaultArm(KRN_FAULT_HEAP, nth);
        kep::PerspectiveMap m{};
        int32_t result = kep::SolveMapping(kSource.p, kSource.p, 4, &m);
        // Read before the reset, which clears the fault for the next round.
        bool fired = KrnFaultFired(KRN_FAULT_HEAP);
        KrnFaultReset();
        EXPECT_EQ(KrnHeapBlocksAlive(), heapBefore) << "nth " << nth;
        if (!fired) {
            EXPECT_EQ(result, 0);
            break;
        }
        EXPECT_EQ(result, -1) << "nth " << nth;
        ++failures;
    }
    // The failure test of the warp counts on this number too: it expects the solve to use up
    // blocks 1 to 30.
    EXPECT_EQ(failures, 30);  // the system, its coefficients and right-hand sides: 3 x (1 + 1 + 8)
}

TEST_F(MappingSolverTest, AugmentRefusesMissingAndMismatchedMatrices) {
    kep::Matrix *a = kep::MatrixCreate(2, 2), *b = kep::MatrixCreate(2, 1);
    kep::Matrix *c = kep::MatrixCreate(3, 1), *t = kep::MatrixCreate(2, 3);
    kep::Matrix *small = kep::MatrixCreate(2, 2);
    ASSERT_TRUE(a && b && c && t && small);
    for (int i = 0; i < 2; ++i) {
        a->rows[i][0] = 10 * i + 1;
        a->rows[i][1] = 10 * i + 2;
        b->rows[i][0] = 10 * i + 3;
    }
    EXPECT_EQ(kep::MatrixAugment(nullptr, b, t), -1);
    EXPECT_EQ(kep::MatrixAugment(a, nullptr, t), -1);
    EXPECT_EQ(kep::MatrixAugment(a, b, nullptr), -1);
    // The third matrix must have the rows of both inputs and the sum of their columns: c has three
    // rows against two, and small has two columns where 2 + 1 are needed.
    EXPECT_EQ(kep::MatrixAugment(a, c, t), -1);
    EXPECT_EQ(kep::MatrixAugment(a, b, small), -1);
    ASSERT_EQ(kep::MatrixAugment(a, b, t), 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t->rows[i][j], 10 * i + j + 1);
    for (kep::Matrix *m : {a, b, c, t, small}) kep::MatrixFree(m);
    kep::MatrixFree(nullptr);
    EXPECT_EQ(kep::MatrixCreate(0, 3), nullptr);
}

// Rows as given; the matrix is freed by the caller.
kep::Matrix *MatrixOf(std::initializer_list<std::initializer_list<double>> rows) {
    // The first row sets the column count, so the list must not be empty and no later row may be
    // longer.
    kep::Matrix *m =
        kep::MatrixCreate(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows.begin()->size()));
    int i = 0;
    for (const auto &row : rows) {
        int j = 0;
        for (double v : row) m->rows[i][j++] = v;
        ++i;
    }
    return m;
}

TEST_F(MappingSolverTest, EliminationPivotsOnLargerMagnitudesAndSkipsZeroColumns) {
    // Column 0 is all zero: the same pivot row tries column 1, where -4 beats
    // 2; in column 2, 4 beats 2.
    kep::Matrix *m = MatrixOf({{0, 2, 1, 5}, {0, -4, 2, 6}, {0, 2, 3, 7}});
    // Taken before the elimination, because exchanging rows moves these pointers and not the
    // values.
    double *original[3] = {m->rows[0], m->rows[1], m->rows[2]};
    // Row 1 moves to the top for its -4. Adding half of it to the others gives {0, 0, 2, 8} and
    // {0, 0, 4, 10}; the latter becomes the second pivot row, and subtracting half of it leaves
    // {0, 0, 0, 3}. The factors are halves, so the results are exact.
    kep::EliminateForward(m);
    EXPECT_EQ(m->rows[0], original[1]);  // exchanged by pointer
    EXPECT_EQ(m->rows[1], original[2]);
    EXPECT_EQ(m->rows[2], original[0]);
    const double expected[3][4] = {{0, -4, 2, 6}, {0, 0, 4, 10}, {0, 0, 0, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m->rows[i][j], expected[i][j]) << i << "," << j;
    kep::MatrixFree(m);

    // Equal magnitudes keep the earlier row.
    kep::Matrix *tie = MatrixOf({{2, 1}, {-2, 3}});
    double *first = tie->rows[0];
    kep::EliminateForward(tie);
    EXPECT_EQ(tie->rows[0], first);
    EXPECT_EQ(tie->rows[1][0], 0);
    EXPECT_EQ(tie->rows[1][1], 4);
    kep::MatrixFree(tie);
}

}  // namespace
