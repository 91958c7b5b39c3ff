// AreaAverageScaleImage, the driver for the same or a smaller height: band
// weights in 1/256 of a line, truncating totals, each type's samples and
// writing, float images averaged as integers, progress and failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "smooth_test_util.h"

namespace kep::test {
namespace {

class AreaAverage : public StoreTest {};

TEST_F(AreaAverage, FourLinesToTwoAreMeansOfPairs) {
    const uint32_t column[4] = {10, 31, 200, 100};
    OwnedImage source(MakePatternImage(1, 1, 4, [&](int32_t, int32_t y) { return column[y]; }));
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 1, 2);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(Column(run.destination), (std::vector<uint32_t>{20, 150}));  // 41 / 2 truncated
}

TEST_F(AreaAverage, ThreeLinesToTwoSplitTheMiddleLine) {
    const uint32_t column[3] = {0, 90, 180};
    OwnedImage source(MakePatternImage(1, 1, 3, [&](int32_t, int32_t y) { return column[y]; }));
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 1, 2);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(Column(run.destination), (std::vector<uint32_t>{30, 150}));
}

// 5 -> 3: totals 426, 427, 427.  One source line at 65,535 at a time shows
// each line's weight in each band as floor(65,535 * weight / total).
TEST_F(AreaAverage, FiveLinesToThreeWeights) {
    const int32_t weights[3][5] = {{256, 170, 0, 0, 0}, {0, 86, 256, 85, 0}, {0, 0, 0, 171, 256}};
    const int32_t totals[3] = {426, 427, 427};
    for (int32_t lit = 0; lit < 5; ++lit) {
        OwnedImage source(
            MakePatternImage(6, 1, 5, [&](int32_t, int32_t y) { return y == lit ? 65535u : 0u; }));
        DriverResult run = RunDriver(AreaAverageScaleImage, source, 1, 3);
        ASSERT_EQ(run.code, 0);
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(PixelAt(run.destination, 0, y),
                      65535u * uint32_t(weights[y][lit]) / uint32_t(totals[y]))
                << "line " << lit << " band " << y;
    }
}

// At equal heights each line is its source line resampled to the new width.
TEST_F(AreaAverage, EqualHeightsResampleEachLine) {
    OwnedImage source(RandomBytesImage(1, 11, 4, 17));
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 6, 4);
    ASSERT_EQ(run.code, 0);
    for (int32_t y = 0; y < 4; ++y) {
        std::vector<uint8_t> expected(6);
        KepScaleBilinearGray(expected.data(), ImgLine(source, y), 6, 11);
        EXPECT_EQ(std::vector<uint8_t>(ImgLine(run.destination, y), ImgLine(run.destination, y) + 6),
                  expected);
    }
}

// Float images are averaged in integers, each sample truncated toward zero.
// Samples without an integer form saturate (NaN counts as 0), so they come
// back as +-2^31, the float nearest the saturated integer.
TEST_F(AreaAverage, FloatSamplesAreTruncatedAndSaturated) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {2.7f, -2.7f, 0.5f, -0.99f, 1e9f,          std::nanf(""),
                            inf,  -inf,  3e9f, -3e9f,  -2147483648.0f};
    const float expected[] = {2.0f,          -2.0f,          0.0f,          0.0f,
                              1e9f,          0.0f,           2147483648.0f, -2147483648.0f,
                              2147483648.0f, -2147483648.0f, -2147483648.0f};
    const int32_t n = int32_t(std::size(values));
    OwnedImage source(FloatImage(n, 1, std::vector<float>(values, values + n)));
    DriverResult run = RunDriver(AreaAverageScaleImage, source, n, 1);
    ASSERT_EQ(run.code, 0);
    for (int32_t x = 0; x < n; ++x) {
        const float got = FloatAt(run.destination, x, 0);
        EXPECT_EQ(std::memcmp(&got, &expected[x], 4), 0) << values[x] << " gave " << got;
    }

    // Negative averages truncate toward zero too: (-3 * 256 + -2 * 256) / 512.
    OwnedImage pair(FloatImage(1, 2, {-3.0f, -2.0f}));
    DriverResult mean = RunDriver(AreaAverageScaleImage, pair, 1, 1);
    ASSERT_EQ(mean.code, 0);
    EXPECT_EQ(FloatAt(mean.destination, 0, 0), -2.0f);
}

// Three set pixels of every 2 x 2 block average to 191, below the threshold
// 225: the half-size image is clear.  An image of set pixels stays set.
TEST_F(AreaAverage, BilevelThreshold) {
    OwnedImage mostly(
        MakePatternImage(0, 8, 4, [](int32_t x, int32_t y) { return (x % 2 || y % 2) ? 1u : 0u; }));
    DriverResult clear = RunDriver(AreaAverageScaleImage, mostly, 4, 2);
    ASSERT_EQ(clear.code, 0);
    EXPECT_EQ(ImageBytes(clear.destination), (std::vector<uint8_t>{0x00, 0x00}));

    OwnedImage white(MakePatternImage(0, 8, 4, [](int32_t, int32_t) { return 1u; }));
    DriverResult set = RunDriver(AreaAverageScaleImage, white, 4, 2);
    ASSERT_EQ(set.code, 0);
    EXPECT_EQ(ImageBytes(set.destination), (std::vector<uint8_t>{0xF0, 0xF0}));
}

// One band over 1,000 lines of 65,535: sums of 65,535 * 256 * 1,000 need
// more than 32 bits.
TEST_F(AreaAverage, ThousandLinesOfMaximaToOne) {
    OwnedImage source(MakePatternImage(6, 3, 1000, [](int32_t, int32_t) { return 65535u; }));
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 3, 1);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(Column(run.destination, 2), (std::vector<uint32_t>{65535}));
}

TEST_F(AreaAverage, StepsEveryDestinationLine) {
    OwnedImage source(RandomBytesImage(4, 5, 9, 8));
    ProgressRecorder progress;
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 3, 4, progress.info());
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(progress.steps(), StepsUpTo(4));
    EXPECT_EQ(progress.calls.size(), 4u);
}

// Stopped at the first step: source line 0 has been read and resampled,
// no destination line has been fetched, and the accumulator is freed
// (the fixture checks).
TEST_F(AreaAverage, CancelAtFirstStep) {
    OwnedImage source(MakePatternImage(1, 3, 6, [](int32_t, int32_t) { return 77u; }));
    ProgressRecorder progress;
    progress.answer = [](const ProgressCall &) { return 1; };
    KrnFaultArm(KRN_FAULT_LINE, 1 << 30);
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 3, 2, progress.info());
    EXPECT_EQ(run.code, ERR_CANCELLED);
    EXPECT_EQ(KrnFaultEvents(KRN_FAULT_LINE), 1);
    EXPECT_EQ(progress.steps(), StepsUpTo(1));
    EXPECT_EQ(Column(run.destination), (std::vector<uint32_t>{0, 0}));
}

// No accumulator: -999 before any report or line.
TEST_F(AreaAverage, NoAccumulatorGivesNoMemory) {
    OwnedImage source(RandomBytesImage(6, 300, 400, 3));
    ProgressRecorder progress;
    KrnFaultArm(KRN_FAULT_MEMBLOCK, 1);
    DriverResult run = RunDriver(AreaAverageScaleImage, source, 200, 3, progress.info());
    EXPECT_EQ(run.code, ERR_NO_MEMORY);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(KrnFaultEvents(KRN_FAULT_LINE), 0);
}

TEST_F(AreaAverage, MissingLineGivesNoAccess) {
    OwnedImage source(RandomBytesImage(3, 4, 7, 12));
    KrnFaultArm(KRN_FAULT_LINE, 1 << 30);
    ASSERT_EQ(RunDriver(AreaAverageScaleImage, source, 5, 3).code, 0);
    const int32_t fetches = KrnFaultEvents(KRN_FAULT_LINE);
    EXPECT_EQ(fetches, 7 + 1 + 3);  // each source line once, the last twice, 3 destination lines
    for (int32_t nth = 1; nth <= fetches; ++nth) {
        KrnFaultReset();
        KrnFaultArm(KRN_FAULT_LINE, nth);
        EXPECT_EQ(RunDriver(AreaAverageScaleImage, source, 5, 3).code, ERR_NO_ACCESS) << nth;
    }
}

}  // namespace
}  // namespace kep::test
