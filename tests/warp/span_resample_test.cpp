// Span resampling: the blend arithmetic and ResampleSpan on small sources.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "test_support.h"
#include "warp/span_resample.h"

namespace {

using kep::SpanEntry;
using kep::test::MakePatternImage;
using kep::test::StoreTest;

class SpanResampleTest : public StoreTest {};

// The blend in its weights form: every sample times its weight, /128 rounded
// down.  Equal to the incremental form for fractions of 0 or more.
int32_t WeightedBlend(int32_t fx, int32_t fy, int32_t p00, int32_t p10, int32_t p01, int32_t p11) {
    int32_t w = (fx * fy) >> 7;
    int32_t sum = p00 * (128 - fx - fy + w) + p01 * (fx - w) + p10 * (fy - w) + p11 * w;
    return sum >> 7;
}

TEST(BlendTest, WorkedExamples) {
    EXPECT_EQ(kep::BilinearSample8(127, 127, 126, 0, 255, 255, 0), 3);
    EXPECT_EQ(kep::BilinearSample8(64, 0, 0, 10, 10, 100, 10), 55);
}

TEST(BlendTest, ZeroFractionsCopyTheFirstSample) {
    EXPECT_EQ(kep::BilinearSample8(0, 0, 0, 77, 1, 2, 3), 77);
    EXPECT_EQ(kep::BilinearSample12(0, 0, 0, 4095, 1, 2, 3), 4095);
    EXPECT_EQ(kep::BilinearSample16(0, 0, 0, 65535, 1, 2, 3), 65535);
    EXPECT_EQ(kep::BilinearSampleFloat(0, 0, 0, -2.5f, 1, 2, 3), -2.5f);
}

TEST(BlendTest, EveryWidthMatchesTheWeightedSum) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> fraction(0, 127), byte(0, 255), word(0, 65535), small(-1000, 1000);
    for (int n = 0; n < 20000; ++n) {
        int32_t fx = fraction(random), fy = fraction(random), w = (fx * fy) >> 7;
        int32_t b[4] = {byte(random), byte(random), byte(random), byte(random)};
        EXPECT_EQ(kep::BilinearSample8(fx, fy, w, b[0], b[1], b[2], b[3]),
                  WeightedBlend(fx, fy, b[0], b[1], b[2], b[3]));
        uint32_t u[4] = {uint32_t(word(random)), uint32_t(word(random)), uint32_t(word(random)),
                         uint32_t(word(random))};
        int32_t expected = WeightedBlend(fx, fy, int32_t(u[0]), int32_t(u[1]), int32_t(u[2]), int32_t(u[3]));
        EXPECT_EQ(kep::BilinearSample12(fx, fy, w, u[0], u[1], u[2], u[3]), expected);
        EXPECT_EQ(kep::BilinearSample16(fx, fy, w, u[0], u[1], u[2], u[3]), expected);
        // Small integers keep every step exact, so the float blend is the
        // weighted sum over 128 to the bit.
        int32_t f[4] = {small(random), small(random), small(random), small(random)};
        int32_t weighted = f[0] * (128 - fx - fy + w) + f[2] * (fx - w) + f[1] * (fy - w) + f[3] * w;
        EXPECT_EQ(kep::BilinearSampleFloat(fx, fy, w, float(f[0]), float(f[1]), float(f[2]), float(f[3])),
                  float(weighted / 128.0));
    }
}

TEST(BlendTest, UnsignedWordsKeepTheLowBitsOfTheSignedBlend) {
    // Negative fractions can push the signed sum below zero; the unsigned
    // form then differs only above bit 15.
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> fraction(-127, 127), word(0, 65535);
    for (int n = 0; n < 20000; ++n) {
        int32_t fx = fraction(random), fy = fraction(random), w = (fx * fy) >> 7;
        int32_t p[4] = {word(random), word(random), word(random), word(random)};
        EXPECT_EQ(kep::BilinearSample16(fx, fy, w, p[0], p[1], p[2], p[3]),
                  kep::BilinearSample12(fx, fy, w, p[0], p[1], p[2], p[3]));
    }
}

// A 2 x 2 source of the type with samples p00, p01 (line 0) and p10, p11
// (line 1), and one destination pixel resampled from the entry.
struct OnePixel {
    int32_t type;
    uint32_t p00, p01, p10, p11;
};

std::vector<uint8_t> ResampleOne(const OnePixel &c, const SpanEntry &entry, int32_t *status = nullptr) {
    const uint32_t values[2][2] = {{c.p00, c.p01}, {c.p10, c.p11}};
    int32_t source = MakePatternImage(c.type, 2, 2, [&](int32_t x, int32_t y) { return values[y][x]; });
    kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 1, 1};
    std::vector<uint8_t> destination(8, 0);
    int32_t result = kep::ResampleSpan(destination.data(), &entry, 0, 0, c.type, span);
    if (status) *status = result;
    ImgClose(span.access);
    ImgDestroy(source);
    return destination;
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

TEST_F(SpanResampleTest, PaletteTakesTheNearestOfFourByFixedThresholds) {
    const struct {
        int32_t fx, fy;
        uint8_t expected;
    } cases[] = {{50, 49, 1}, {51, 49, 2}, {51, 50, 4}, {50, 50, 3}, {0, 0, 1}, {127, 127, 4}};
    for (const auto &c : cases) {
        auto pixel = ResampleOne({KEP_TYPE_PALETTE, 1, 2, 3, 4}, SpanEntry{0, c.fx, 0, c.fy});
        EXPECT_EQ(pixel[0], c.expected) << c.fx << ", " << c.fy;
    }
}

TEST_F(SpanResampleTest, BilevelSetsAPixelAboveHalfway) {
    // 0 and 255 samples can blend to 127 or 129 but never to 128 itself.
    EXPECT_EQ(ResampleOne({KEP_TYPE_BILEVEL, 0, 1, 0, 0}, SpanEntry{0, 64, 0, 0})[0], 0x00);  // 127
    EXPECT_EQ(ResampleOne({KEP_TYPE_BILEVEL, 0, 1, 0, 0}, SpanEntry{0, 65, 0, 0})[0], 0x80);  // 129
    EXPECT_EQ(ResampleOne({KEP_TYPE_BILEVEL, 1, 1, 1, 1}, SpanEntry{0, 99, 0, 99})[0], 0x80);
    EXPECT_FALSE(kep::BilevelBlendIsSet(128));
    EXPECT_TRUE(kep::BilevelBlendIsSet(129));
}

TEST_F(SpanResampleTest, EveryLayoutBlendsTheSameWay) {
    // Sample values that every layout holds exactly; each channel of RGB and
    // of the four-byte type is blended like one 8-bit gray pixel.
    const SpanEntry entry{0, 77, 0, 30};
    const uint32_t p[4] = {200, 10, 60, 130};  // p00, p01, p10, p11
    const uint32_t gray = WeightedBlend(77, 30, 200, 60, 10, 130);
    for (int32_t type : {1, 3, 4, 6, 7}) {
        auto pixel = ResampleOne({type, p[0], p[1], p[2], p[3]}, entry);
        int32_t samples = type == 3 ? 3 : type == 7 ? 4 : 1;
        for (int32_t c = 0; c < samples; ++c) {
            uint32_t v = type == 4 || type == 6 ? pixel[0] | pixel[1] << 8 : pixel[c];
            EXPECT_EQ(v, gray) << "type " << type << " channel " << c;
        }
    }
    auto pixel = ResampleOne({KEP_TYPE_FLOAT, p[0], p[1], p[2], p[3]}, entry);
    float f;
    std::memcpy(&f, pixel.data(), 4);
    int32_t w = (77 * 30) >> 7;
    double weighted = 200.0 * (128 - 77 - 30 + w) + 10.0 * (77 - w) + 60.0 * (30 - w) + 130.0 * w;
    EXPECT_EQ(FloatBits(f), FloatBits(float(weighted / 128)));
}

TEST_F(SpanResampleTest, TheLastColumnAndLineRepeatTheirPixels) {
    // sx = R and sy = B: every neighbour is p00, and line B + 1 is never asked
    // for (an armed fault on it would fail the span).
    int32_t source =
        MakePatternImage(KEP_TYPE_GRAY8, 4, 3, [](int32_t x, int32_t y) { return 10 * y + x + 1; });
    kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 2, 1};
    KrnFaultArmLineNumber(2);
    SpanEntry entries[2] = {{2, 100, 1, 100}, {2, 0, 1, 120}};
    uint8_t destination[2] = {0, 0};
    EXPECT_EQ(kep::ResampleSpan(destination + 1, entries, 0, 1, KEP_TYPE_GRAY8, span), 1);
    EXPECT_EQ(destination[1], 13);  // column 2 of line 1
    EXPECT_EQ(destination[0], 13);
    KrnFaultReset();
    ImgClose(span.access);
    ImgDestroy(source);
}

TEST_F(SpanResampleTest, PositionsLeftOfOrAboveTheSourceRepeatTheEdge) {
    // A negative fraction with position 0 would extrapolate: 200 beside 0
    // with fx = -64 gives 300, stored as 44.  It repeats the edge pixel.
    EXPECT_EQ(ResampleOne({KEP_TYPE_GRAY8, 200, 0, 0, 0}, SpanEntry{0, -64, 0, 0})[0], 200);
    EXPECT_EQ(ResampleOne({KEP_TYPE_GRAY8, 200, 0, 0, 0}, SpanEntry{0, 0, 0, -64})[0], 200);
    EXPECT_EQ(ResampleOne({KEP_TYPE_GRAY8, 200, 0, 100, 0}, SpanEntry{-3, -100, 0, 64})[0], 150);
    EXPECT_EQ(ResampleOne({KEP_TYPE_GRAY12, 4000, 0, 0, 0}, SpanEntry{0, -127, 0, -127})[0], 4000 & 0xFF);
}

TEST_F(SpanResampleTest, AMissingSourceLineEndsTheSpan) {
    int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 4, 4, [](int32_t x, int32_t) { return x + 1; });
    kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 3, 3};
    SpanEntry entries[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}};
    uint8_t destination[3] = {0, 0, 0};
    KrnFaultArmLineNumber(2);  // the lower line of the second pixel
    EXPECT_EQ(kep::ResampleSpan(destination + 2, entries, 0, 2, KEP_TYPE_GRAY8, span), 0);
    EXPECT_EQ(destination[2], 1);  // written before the failure
    EXPECT_EQ(destination[1], 0);
    KrnFaultReset();
    ImgClose(span.access);
    ImgDestroy(source);
}

TEST_F(SpanResampleTest, BilevelSpansAddressBitsOfTheLineItself) {
    int32_t source = MakePatternImage(KEP_TYPE_BILEVEL, 16, 1, [](int32_t x, int32_t) { return x % 3 == 0; });
    kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 15, 0};
    std::vector<SpanEntry> entries;
    for (int32_t x = 12; x >= 3; --x) entries.push_back({x, 0, 0, 0});
    uint8_t line[2] = {0xFF, 0xFF};  // bits outside 3 ... 12 stay set
    ASSERT_EQ(kep::ResampleSpan(line, entries.data(), 3, 12, KEP_TYPE_BILEVEL, span), 1);
    // Bits 3 ... 12 copy source pixels 3 ... 12 (set at 3, 6, 9, 12).
    EXPECT_EQ(line[0], 0b11110010);
    EXPECT_EQ(line[1], 0b01001111);
    ImgClose(span.access);
    ImgDestroy(source);
}

}  // namespace
