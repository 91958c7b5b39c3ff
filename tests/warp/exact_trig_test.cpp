// The platform-independent sine and cosine: correctly rounded where C
// libraries are known to round the other way, and exact at the quadrants.
#include <gtest/gtest.h>

#include <cmath>

#include "warp/exact_trig.h"

namespace {

double Radians(int tenths) { return tenths * 0.017453292519944444 / 10.0; }

TEST(ExactTrig, CorrectlyRoundedWhereLibrariesDiffer) {
    // Reference values rounded from a 60-digit evaluation of the series.
    struct Case {
        int tenths;
        double sine, cosine;
    };
    const Case cases[] = {
        {160, 0x1.1a40add328f67p-2, 0x1.ec2a7e35e7b52p-1},
        {1073, 0x1.e8d66852bbfddp-1, -0x1.308309fb4450cp-2},
        {1933, -0x1.d724510d6af79p-3, -0x1.f244804f78960p-1},
        {2175, -0x1.37af93f951ae1p-1, -0x1.963268b571f39p-1},
        {2613, -0x1.fa1bdee847619p-1, -0x1.35c83ba1036afp-3},
        {3419, -0x1.3e21f6439a0bfp-2, 0x1.e6a9ff7b59c9dp-1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kep::ExactSin(Radians(c.tenths)), c.sine) << c.tenths;
        EXPECT_EQ(kep::ExactCos(Radians(c.tenths)), c.cosine) << c.tenths;
    }
}

TEST(ExactTrig, SquaresAddUpToOneOnEveryAngle) {
    for (int tenths = 0; tenths < 3600; ++tenths) {
        double s = kep::ExactSin(Radians(tenths)), c = kep::ExactCos(Radians(tenths));
        EXPECT_NEAR(s * s + c * c, 1.0, 4e-16) << tenths;
    }
}

#if defined(__GLIBC__)
// The GNU C library is within one unit of the correctly rounded result (other
// C libraries, such as the one of the Windows cross-build, are not).
TEST(ExactTrig, AgreesWithTheLibraryToOneUnitEverywhere) {
    for (int tenths = 0; tenths < 3600; ++tenths) {
        double r = Radians(tenths);
        EXPECT_LE(std::fabs(kep::ExactSin(r) - std::sin(r)),
                  std::fabs(std::nextafter(std::sin(r), 2.0) - std::sin(r)));
        EXPECT_LE(std::fabs(kep::ExactCos(r) - std::cos(r)),
                  std::fabs(std::nextafter(std::cos(r), 2.0) - std::cos(r)));
    }
}
#endif

TEST(ExactTrig, QuadrantsAreExact) {
    EXPECT_EQ(kep::ExactSin(0.0), 0.0);
    EXPECT_EQ(kep::ExactCos(0.0), 1.0);
    EXPECT_EQ(kep::ExactSin(Radians(900)), 1.0);
    EXPECT_EQ(kep::ExactCos(Radians(1800)), -1.0);
}

}  // namespace
