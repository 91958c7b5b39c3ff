// Bilevel area averaging with the bands kept as lines and weighed at the
// close, against the 64-bit sums packed by the threshold, image for image:
// random, empty, full and striped images of many size pairs (ratios near
// 0.37 and 0.5, odd widths, a single destination column or line), windows
// at every bit offset, and bands on either side of the tallest the 16-bit
// sums of the lines between hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/bands/bilevel.h"
#include "smooth_test_util.h"

namespace kep::test {
namespace {

class BilevelBandsTest : public StoreTest {};

void ExpectBandsMatchTheWideSums(int32_t source, int32_t Wd, int32_t Hd, int32_t bitOffset,
                                 const std::string &what) {
    DriverResult fast = RunDriver(AreaAverageScaleImage, source, Wd, Hd, nullptr, bitOffset);
    DriverResult wide = RunDriver(AreaAverageScaleImageWide, source, Wd, Hd, nullptr, bitOffset);
    ASSERT_EQ(fast.code, 0) << what;
    ASSERT_EQ(wide.code, 0) << what;
    EXPECT_EQ(ImageBytes(fast.destination), ImageBytes(wide.destination)) << what;
}

enum class Fill { kRandom, kClear, kSet, kRows, kColumns, kChecks, kDense };

int32_t BilevelImage(Fill fill, int32_t W, int32_t H, uint32_t seed) {
    if (fill == Fill::kRandom) return RandomBytesImage(KEP_TYPE_BILEVEL, W, H, seed);
    std::mt19937 random(seed);
    const int32_t period = 1 + static_cast<int32_t>(seed % 5);
    return MakePatternImage(KEP_TYPE_BILEVEL, W, H, [&](int32_t x, int32_t y) -> uint32_t {
        switch (fill) {
        case Fill::kClear: return 0;
        case Fill::kSet: return 1;
        case Fill::kRows: return (y / period) % 2;
        case Fill::kColumns: return (x / period) % 2;
        case Fill::kChecks: return ((x + y) / period) % 2;
        case Fill::kDense: return random() % 8 != 0;  // averages close to the threshold
        default: return 0;
        }
    });
}

TEST_F(BilevelBandsTest, ImagesOfManySizesMatchTheWideSums) {
    struct Sizes {
        int32_t W, H, Wd, Hd;
    };
    std::vector<Sizes> sizes = {{409, 409, 151, 151}, {4096, 40, 1515, 15}, {401, 203, 200, 101},
                                {400, 200, 200, 100}, {133, 97, 131, 96},   {127, 61, 8, 60},
                                {300, 300, 9, 1},     {300, 300, 300, 1},   {17, 300, 16, 300},
                                {8, 20, 8, 7},        {1000, 19, 371, 7},   {255, 255, 254, 254}};
    std::mt19937 random(57);
    for (int i = 0; i < 12; ++i) {
        const int32_t W = 8 + static_cast<int32_t>(random() % 600),
                      H = 1 + static_cast<int32_t>(random() % 90);
        sizes.push_back({W, H, 8 + static_cast<int32_t>(random() % static_cast<uint32_t>(W - 7)),
                         1 + static_cast<int32_t>(random() % static_cast<uint32_t>(H))});
    }
    uint32_t seed = 1;
    for (const Sizes &s : sizes)
        for (Fill fill : {Fill::kRandom, Fill::kClear, Fill::kSet, Fill::kRows, Fill::kColumns, Fill::kChecks,
                          Fill::kDense}) {
            OwnedImage source(BilevelImage(fill, s.W, s.H, ++seed));
            ExpectBandsMatchTheWideSums(source, s.Wd, s.Hd, 0,
                                        std::to_string(s.W) + "x" + std::to_string(s.H) + " -> " +
                                            std::to_string(s.Wd) + "x" + std::to_string(s.Hd) + " fill " +
                                            std::to_string(static_cast<int>(fill)));
        }
}

TEST_F(BilevelBandsTest, WindowsAtEveryBitOffsetMatchTheWideSums) {
    for (int32_t left = 0; left < 8; ++left) {
        const int32_t W = 300 + left, H = 41;
        OwnedImage frame(RandomBytesImage(KEP_TYPE_BILEVEL, left + W + 5, H, uint32_t(200 + left)));
        const int32_t rect[4] = {left, 0, left + W - 1, H - 1};
        ASSERT_EQ(ImgSetInfo(frame, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(rect)), 0);
        ExpectBandsMatchTheWideSums(frame, 111, 15, left, "offset " + std::to_string(left));
    }
}

// 257 lines between a band's top and bottom are the most the 16-bit sums
// hold; taller bands keep to the 32-bit sums.  Full images sum to the
// largest values either way.
TEST_F(BilevelBandsTest, BandsOnEitherSideOfTheTallestThatFit) {
    EXPECT_TRUE(BilevelBandsFit(8, 258 * 256 - 1));
    EXPECT_FALSE(BilevelBandsFit(8, 258 * 256));
    EXPECT_FALSE(BilevelBandsFit(7, 256));
    for (int32_t lines : {255, 257, 258, 259, 261}) {
        for (Fill fill : {Fill::kSet, Fill::kDense, Fill::kRandom}) {
            OwnedImage source(BilevelImage(fill, 37, 2 * lines, static_cast<uint32_t>(lines)));
            ExpectBandsMatchTheWideSums(source, 19, 2, 0, "band of " + std::to_string(lines));
        }
    }
}

}  // namespace
}  // namespace kep::test
