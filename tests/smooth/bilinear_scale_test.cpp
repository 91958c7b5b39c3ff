// BilinearScaleImage, the driver for taller destinations: the weights that
// single-precision positions give, each pixel type's blend, the held-line
// logic, progress, and every failure path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "smooth_test_util.h"

namespace kep::test {
namespace {

class BilinearScale : public StoreTest {};

// Weights 0, 63, 127, 191 and 0 (the last line is source line 1 itself),
// from the factor 255: not 64, 128, 192.
TEST_F(BilinearScale, TwoLinesToFive) {
    OwnedImage source(MakePatternImage(1, 1, 2, [](int32_t, int32_t y) { return y ? 100u : 0u; }));
    DriverResult run = RunDriver(BilinearScaleImage, source, 1, 5);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(Column(run.destination), (std::vector<uint32_t>{0, 24, 49, 74, 100}));

    OwnedImage scaled(KepScale(source, 1, 5, 1, nullptr));
    ASSERT_GE(scaled.get(), 0);
    EXPECT_EQ(Column(scaled), (std::vector<uint32_t>{0, 24, 49, 74, 100}));
}

// Lines 0, 256 and 512 of a 16-bit image give each destination line 256 r + f:
// the weights 0 85 170 0 85 169 0 over upper lines 0 0 0 1 1 1 2.  Line 5
// gets 169 because its position 1.6666666 is held in single precision.
TEST_F(BilinearScale, ThreeLinesToSevenWeights) {
    OwnedImage source(MakePatternImage(6, 1, 3, [](int32_t, int32_t y) { return 256u * uint32_t(y); }));
    DriverResult run = RunDriver(BilinearScaleImage, source, 1, 7);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(Column(run.destination),
              (std::vector<uint32_t>{0, 85, 170, 256 + 0, 256 + 85, 256 + 169, 512}));
}

// With one source line every destination line is that line resampled.
TEST_F(BilinearScale, OneSourceLine) {
    OwnedImage source(RandomBytesImage(1, 9, 1, 4));
    std::vector<uint8_t> expected(4);
    KepScaleBilinearGray(expected.data(), ImgLine(source, 0), 4, 9);
    DriverResult run = RunDriver(BilinearScaleImage, source, 4, 6);
    ASSERT_EQ(run.code, 0);
    for (int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(std::vector<uint8_t>(ImgLine(run.destination, y), ImgLine(run.destination, y) + 4),
                  expected);
}

// Both directions at once: 2 x 2 -> 3 x 3 interpolates along lines and
// between them; 4 x 2 -> 2 x 5 averages pairs along each line first.
TEST_F(BilinearScale, BothAxes) {
    const uint32_t square[2][2] = {{0, 100}, {100, 200}};
    OwnedImage small(MakePatternImage(1, 2, 2, [&](int32_t x, int32_t y) { return square[y][x]; }));
    DriverResult grown = RunDriver(BilinearScaleImage, small, 3, 3);
    ASSERT_EQ(grown.code, 0);
    EXPECT_EQ(ImageBytes(grown.destination), (std::vector<uint8_t>{0, 50, 100, 49, 99, 149, 100, 150, 200}));

    const uint32_t wide[2][4] = {{0, 100, 200, 50}, {255, 255, 255, 255}};
    OwnedImage source(MakePatternImage(1, 4, 2, [&](int32_t x, int32_t y) { return wide[y][x]; }));
    DriverResult mixed = RunDriver(BilinearScaleImage, source, 2, 5);
    ASSERT_EQ(mixed.code, 0);
    EXPECT_EQ(ImageBytes(mixed.destination),
              (std::vector<uint8_t>{50, 125, 100, 156, 151, 189, 202, 221, 255, 255}));
}

// Blends by type: a bilevel image packs its blend with threshold 127 (the
// weights 0 63 127 191 give 0 62 126 190 between 0 and 255); a float image
// blends in double.
TEST_F(BilinearScale, BilevelAndFloatBlends) {
    OwnedImage bilevel(MakePatternImage(0, 1, 2, [](int32_t, int32_t y) { return uint32_t(y); }));
    DriverResult packed = RunDriver(BilinearScaleImage, bilevel, 1, 5);
    ASSERT_EQ(packed.code, 0);
    EXPECT_EQ(Column(packed.destination), (std::vector<uint32_t>{0, 0, 0, 1, 1}));

    OwnedImage floats(FloatImage(1, 2, {0.0f, 1.0f}));
    DriverResult blended = RunDriver(BilinearScaleImage, floats, 1, 5);
    ASSERT_EQ(blended.code, 0);
    const float expected[5] = {0.0f, 63.0f / 256, 127.0f / 256, 191.0f / 256, 1.0f};
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(FloatAt(blended.destination, 0, y), expected[y]) << y;
}

// One step call before each destination line, 0 ... Hd - 1, and nothing else.
TEST_F(BilinearScale, StepsEveryDestinationLine) {
    OwnedImage source(RandomBytesImage(3, 5, 4, 8));
    ProgressRecorder progress;
    DriverResult run = RunDriver(BilinearScaleImage, source, 7, 11, progress.info());
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(progress.steps(), StepsUpTo(11));
    EXPECT_EQ(progress.calls.size(), 11u);
}

// A step answered 1 stops at once; the lines from there on stay as created.
// Any other answer goes on.
TEST_F(BilinearScale, CancelLeavesLaterLinesUnwritten) {
    OwnedImage source(MakePatternImage(1, 3, 2, [](int32_t, int32_t) { return 200u; }));
    for (int32_t stop : {0, 3}) {
        ProgressRecorder progress;
        progress.answer = [&](const ProgressCall &call) { return call.first == stop ? 1 : 2; };
        DriverResult run = RunDriver(BilinearScaleImage, source, 3, 6, progress.info());
        EXPECT_EQ(run.code, ERR_CANCELLED);
        EXPECT_EQ(progress.steps(), StepsUpTo(stop + 1));
        for (int32_t y = 0; y < 6; ++y)
            EXPECT_EQ(PixelAt(run.destination, 0, y), y < stop ? 200u : 0u) << stop << " " << y;
    }
}

// Every line the driver fetches, source or destination, can be missing.
TEST_F(BilinearScale, MissingLineGivesNoAccess) {
    OwnedImage source(RandomBytesImage(6, 4, 3, 12));
    KrnFaultArm(KRN_FAULT_LINE, 1 << 30);  // counts without failing
    ASSERT_EQ(RunDriver(BilinearScaleImage, source, 5, 7).code, 0);
    const int32_t fetches = KrnFaultEvents(KRN_FAULT_LINE);
    EXPECT_EQ(fetches, 3 + 1 + 7);  // each source line once, the last twice, 7 destination lines
    for (int32_t nth = 1; nth <= fetches; ++nth) {
        KrnFaultReset();
        KrnFaultArm(KRN_FAULT_LINE, nth);
        EXPECT_EQ(RunDriver(BilinearScaleImage, source, 5, 7).code, ERR_NO_ACCESS) << nth;
    }
}

// An aligned destination reports a padded line far longer than the tables
// hold; only one resampled line moves between them.
TEST_F(BilinearScale, AlignedDestinationMovesOneResampledLine) {
    for (int32_t type : {1, 3, 5, 6, 7}) {
        OwnedImage source(RandomBytesImage(type, 1, 3, 21));
        DriverResult plain = RunDriver(BilinearScaleImage, source, 1, 8);
        DriverResult aligned = RunDriver(BilinearScaleImage, source, 1, 8, nullptr, 0, IMG_FLAG_ALIGNED);
        ASSERT_EQ(aligned.code, 0);
        EXPECT_EQ(ImageBytes(aligned.destination), ImageBytes(plain.destination)) << type;
    }
}

// Over a tall ramp (line y holds y) the held-line logic keeps the output
// ordered and within two of the exact position, also where single-precision
// positions make the upper line jump a line (16,380 -> 16,382 has one such
// jump, where the held line and the line after the jump are mixed).
TEST_F(BilinearScale, TallRampStaysOrdered) {
    const int32_t H = 16380, Hd = 16382;
    OwnedImage source(MakePatternImage(6, 1, H, [](int32_t, int32_t y) { return uint32_t(y); }));
    DriverResult run = RunDriver(BilinearScaleImage, source, 1, Hd);
    ASSERT_EQ(run.code, 0);
    const std::vector<uint32_t> column = Column(run.destination);
    EXPECT_EQ(column.front(), 0u);
    EXPECT_EQ(column.back(), uint32_t(H - 1));
    for (int32_t y = 1; y < Hd; ++y) {
        ASSERT_GE(column[size_t(y)], column[size_t(y - 1)]) << y;
        const double exact = double(H - 1) * y / (Hd - 1);
        ASSERT_LT(std::abs(double(column[size_t(y)]) - exact), 2.0) << y;
    }
}

TEST_F(BilinearScale, SizesOutsideTheirRangeAreRefused) {
    std::vector<uint8_t> scratch(64), first(64), second(64);
    for (auto [W, H, Wd, Hd] : {std::tuple{0, 2, 3, 4}, std::tuple{2, 0, 3, 4}, std::tuple{2, 2, 0, 4},
                                std::tuple{2, 2, 3, 0}, std::tuple{2, 2, 3, 65536}}) {
        EXPECT_EQ(BilinearScaleImage(1, 0, 0, W, H, Wd, Hd, scratch.data(), first.data(), second.data(),
                                     nullptr, 0),
                  ERR_BAD_PARAMETER);
    }
}

}  // namespace
}  // namespace kep::test
