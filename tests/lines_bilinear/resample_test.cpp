// Smooth line resamplers: the worked values, copies at equal counts, the
// closed forms of both directions over seeded random lengths up to 65,535,
// the bounds that averaging keeps, and nothing read or written outside the
// two lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kepxfm.h"
#include "line_buffers.h"
#include "lines/bilinear_lines.h"
#include "reference.h"

namespace {

using kep::test::FencedSource;
using kep::test::GuardedLine;

std::vector<uint8_t> Gray(const std::vector<uint8_t> &source, int32_t D) {
    std::vector<uint8_t> out(static_cast<size_t>(D), 0xEE);
    KepScaleBilinearGray(out.data(), source.data(), D, int32_t(source.size()));
    return out;
}

// ---- Worked values ----------------------------------------------------------------------

TEST(BilinearGray, WorkedValues) {
    struct Case {
        std::vector<uint8_t> source;
        int32_t D;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0, 100}, 5, {0, 25, 50, 75, 100}},
        {{0, 100, 50}, 7, {0, 33, 66, 100, 83, 66, 50}},
        {{200, 0}, 4, {200, 133, 67, 0}},  // falling steps round toward minus infinity
        {{10}, 3, {10, 10, 10}},
        {{0, 100, 200, 50}, 2, {50, 125}},
        {{0, 90, 180}, 2, {29, 150}},  // the middle pixel splits 127 / 128
        {{10, 20, 30, 40, 50}, 1, {30}},
        {{255, 255, 255}, 2, {255, 255}},
    };
    for (const Case &c : cases) EXPECT_EQ(Gray(c.source, c.D), c.expected) << c.source.size() << "->" << c.D;
}

TEST(BilinearChunks, ChannelsShareThePosition) {
    const uint8_t source[6] = {0, 10, 20, 100, 110, 120};
    uint8_t one[3], three[9];
    KepScaleBilinearChunks(one, source, 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(one, one + 3), (std::vector<uint8_t>{50, 60, 70}));
    KepScaleBilinearChunks(three, source, 3, 2);
    EXPECT_EQ(std::vector<uint8_t>(three, three + 9),
              (std::vector<uint8_t>{0, 10, 20, 50, 60, 70, 100, 110, 120}));
}

TEST(BilinearFloat, WorkedValues) {
    const float ramp[2] = {0.0f, 1.0f};
    float three[3];
    KepScaleBilinearLineFloat(three, ramp, 3, 2);
    EXPECT_EQ(three[0], 0.0f);
    EXPECT_EQ(three[1], 0.5f);
    EXPECT_EQ(three[2], 1.0f);

    // 0.5 1.5 2.5 -> 2: the split weight is 127, so about 0.8325 and 2.1658
    // rather than 0.8333 and 2.1667.  The bits follow the steps by hand.
    const float source[3] = {0.5f, 1.5f, 2.5f};
    float two[2];
    KepScaleBilinearLineFloat(two, source, 2, 3);
    const float part = float(127.0 * 1.5 / 255.0);
    const float sum0 = float(0.5 + double(part));
    const float first = float(double(sum0) * 255.0 / double(float(255 + 127)));
    const float rest = float(1.5 - double(part));
    const float sum1 = float(double(rest) + double(float(255.0 * 2.5 / 255.0)));
    const float second = float(double(sum1) * 255.0 / double(float(128 + 255)));
    EXPECT_EQ(std::memcmp(&two[0], &first, 4), 0) << two[0];
    EXPECT_EQ(std::memcmp(&two[1], &second, 4), 0) << two[1];
    EXPECT_NEAR(two[0], 0.8325, 1e-4);
    EXPECT_NEAR(two[1], 2.1658, 1e-4);

    // t = (b - a) * frac / 256 is rounded to single precision before a + t
    // is: for this pair at frac 216 (pixel 27 of 33) rounding once would
    // give a value one unit lower.
    const float pair[2] = {0x1.35274p+9f, -0x1.9c8668p+9f};
    float out[33];
    KepScaleBilinearLineFloat(out, pair, 33, 2);
    ASSERT_EQ(kep::test::EnlargePosition(27, 33, 2), 216u);
    EXPECT_EQ(out[27], -0x1.2bc344p+9f);
    EXPECT_NE(out[27], float(double(pair[0]) + (double(pair[1]) - double(pair[0])) * 216.0 / 256.0));
}

// A 16-bit line of 65,535 pixels at the largest value: the sums need 64 bits.
TEST(BilinearWords, LongestLineOfMaximaAveragesToMaximum) {
    FencedSource source(65535 * 2);
    ASSERT_TRUE(source.valid());
    std::fill_n(source.as<uint16_t>(), 65535, uint16_t{65535});
    for (auto routine : {KepScaleBilinearLineGray12, KepScaleBilinearLineGray16}) {
        uint16_t out[2] = {0, 0};
        routine(out, source.as<uint16_t>(), 1, 65535);
        EXPECT_EQ(out[0], 65535);
        routine(out, source.as<uint16_t>(), 2, 65535);
        EXPECT_EQ(out[0], 65535);
        EXPECT_EQ(out[1], 65535);
    }
}

// ---- Every routine by its bytes -----------------------------------------------------------

using ByteRoutine = void (*)(uint8_t *, const uint8_t *, int32_t, int32_t);

struct Layout {
    const char *name;
    size_t pixelBytes;
    ByteRoutine resample;
    size_t sampleBytes = 1;  // lines of 16-bit and float samples are aligned to them
};

const Layout kLayouts[] = {
    {"Gray", 1,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleBilinearGray(d, s, dc, sc); }},
    {"Chunks", 3,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleBilinearChunks(d, s, dc, sc); }},
    {"Quad", 4, kep::ResampleLineQuad},
    {"Gray12", 2,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleBilinearLineGray12(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s),
                                    dc, sc);
     },
     2},
    {"Gray16", 2,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleBilinearLineGray16(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s),
                                    dc, sc);
     },
     2},
    {"Float", 4,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleBilinearLineFloat(reinterpret_cast<float *>(d), reinterpret_cast<const float *>(s), dc, sc);
     },
     4},
};

// Random bytes, or for floats random finite values of mixed sign and scale.
void FillRandom(uint8_t *bytes, size_t count, const Layout &layout, std::mt19937 &random) {
    if (layout.pixelBytes == 4 && std::string(layout.name) == "Float") {
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        for (size_t i = 0; i < count / 4; ++i) {
            float v = value(random);
            std::memcpy(bytes + 4 * i, &v, 4);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(random());
}

// Lengths over every order of magnitude up to 65,535.
int32_t RandomLength(std::mt19937 &random) {
    const int32_t limits[] = {2, 8, 64, 1000, 20000, 65535};
    const int32_t limit = limits[random() % 6];
    return 1 + int32_t(random() % uint32_t(limit));
}

std::vector<uint8_t> Reference(const Layout &layout, const uint8_t *source, int32_t D, int32_t S) {
    std::vector<uint8_t> bytes(size_t(D) * layout.pixelBytes);
    auto put = [&](const auto &values) { std::memcpy(bytes.data(), values.data(), bytes.size()); };
    const std::string name = layout.name;
    if (S == D) {
        std::memcpy(bytes.data(), source, bytes.size());
    } else if (name == "Float") {
        const float *s = reinterpret_cast<const float *>(source);
        put(S > D ? kep::test::ReferenceReduceFloat(s, D, S) : kep::test::ReferenceEnlargeFloat(s, D, S));
    } else if (layout.pixelBytes == 2) {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(source);
        put(S > D ? kep::test::ReferenceReduce(s, D, S, 1) : kep::test::ReferenceEnlarge(s, D, S, 1));
    } else {
        const int channels = int(layout.pixelBytes);
        put(S > D ? kep::test::ReferenceReduce(source, D, S, channels)
                  : kep::test::ReferenceEnlarge(source, D, S, channels));
    }
    return bytes;
}

// Seeded random lines against the closed forms; the source ends at a page
// nobody may read and the destination has guards, so a stray access shows.
TEST(BilinearLines, RandomLinesMatchClosedForms) {
    std::mt19937 random(31337);
    for (const Layout &layout : kLayouts) {
        for (int trial = 0; trial < 60; ++trial) {
            int32_t S = RandomLength(random), D = RandomLength(random);
            if (trial == 0) S = 65534, D = 65535;  // positions past 2^32 in the walk
            if (trial == 1) S = 65535, D = 1;
            if (trial == 2) S = 5000, D = 6000;
            FencedSource source(size_t(S) * layout.pixelBytes);
            ASSERT_TRUE(source.valid());
            FillRandom(source.data(), source.size(), layout, random);
            GuardedLine out(size_t(D) * layout.pixelBytes, (random() % 4) * layout.sampleBytes);
            // The upper 16 bits of the counts are not part of them.
            layout.resample(out.data(), source.data(), int32_t((random() << 16) | uint32_t(D)),
                            int32_t((random() << 16) | uint32_t(S)));
            ASSERT_TRUE(out.GuardsIntact()) << layout.name << " " << S << "->" << D;
            ASSERT_EQ(out.bytes(), Reference(layout, source.data(), D, S))
                << layout.name << " " << S << "->" << D;
        }
    }
}

// Growing lines keep their ends and stay between neighbouring samples.
TEST(BilinearLines, EnlargedEndsMeetAndValuesStayBetweenNeighbours) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t S = 1 + int32_t(random() % 3000);
        const int32_t D = S + 1 + int32_t(random() % 60000);
        std::vector<uint16_t> source(static_cast<size_t>(S)), out(static_cast<size_t>(D));
        for (auto &v : source) v = uint16_t(random());
        KepScaleBilinearLineGray16(out.data(), source.data(), D, S);
        EXPECT_EQ(out.front(), source.front());
        EXPECT_EQ(out.back(), source.back());
        for (int32_t i = 0; i + 1 < D && S > 1; ++i) {
            const uint64_t idx = kep::test::EnlargePosition(i, D, S) / 256;
            const auto [low, high] = std::minmax(source[idx], source[idx + 1]);
            ASSERT_GE(out[size_t(i)], low);
            ASSERT_LE(out[size_t(i)], high);
        }
    }
}

// Averaging never leaves the range of the line's samples by more than the
// one unit that the rounded-down parts can lose; lines at 0 and at the
// layout's largest value stay exactly constant, and so does any constant
// when the line grows.
TEST(BilinearLines, ConstantLinesStayConstant) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t S = 1 + int32_t(random() % 65535), D = 1 + int32_t(random() % 65535);
        const uint8_t value = uint8_t(random());
        for (uint8_t c : {uint8_t{0}, uint8_t{255}, value}) {
            std::vector<uint8_t> source(size_t(S) * 3, c), out(size_t(D) * 3);
            KepScaleBilinearChunks(out.data(), source.data(), D, S);
            for (uint8_t v : out) {
                if (c == 0 || c == 255 || S <= D) ASSERT_EQ(v, c) << S << "->" << D;
                else ASSERT_TRUE(v == c || v == c - 1) << int(v) << " " << int(c);
            }
        }
        std::vector<uint16_t> words(size_t(S), 65535), wout(static_cast<size_t>(D));
        KepScaleBilinearLineGray16(wout.data(), words.data(), D, S);
        for (uint16_t v : wout) ASSERT_EQ(v, 65535);
    }
}

// Each averaged pixel lies within the samples of the source pixels under it
// (one below the smallest at worst, for the rounded-down parts), so neither
// the sums nor the products may wrap, and nothing exceeds the layout's max.
TEST(BilinearLines, ReductionStaysWithinTheCoveredSamples) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t D = 1 + int32_t(random() % 2000);
        const int32_t S = D + 1 + int32_t(random() % 63000);
        std::vector<uint16_t> words(static_cast<size_t>(S)), out(static_cast<size_t>(D));
        const uint16_t floor = uint16_t(random() % 60000);
        for (auto &v : words) v = uint16_t(floor + random() % (65536 - floor));
        KepScaleBilinearLineGray16(out.data(), words.data(), D, S);
        int64_t first = 0;
        for (int32_t k = 0; k < D; ++k) {
            const int64_t last = kep::test::SplitAt(k, D, S).last;
            const auto [low, high] = std::minmax_element(words.begin() + first, words.begin() + last + 1);
            ASSERT_LE(out[size_t(k)], *high) << S << "->" << D << " at " << k;
            ASSERT_GE(out[size_t(k)] + 1, *low) << S << "->" << D << " at " << k;
            first = last;
        }
    }
}

// ---- Counts at their edges ---------------------------------------------------------------

// Equal counts copy every byte, float bits included.
TEST(BilinearLines, EqualCountsCopy) {
    std::mt19937 random(3);
    for (const Layout &layout : kLayouts) {
        for (int32_t n : {1, 2, 7, 4096}) {
            std::vector<uint8_t> source(size_t(n) * layout.pixelBytes);
            for (auto &b : source) b = uint8_t(random());
            GuardedLine out(source.size());
            layout.resample(out.data(), source.data(), n, n);
            EXPECT_TRUE(out.GuardsIntact());
            EXPECT_EQ(out.bytes(), source) << layout.name << " " << n;
        }
    }
}

// A destination count of 0 writes nothing.  A source count of 0 leaves the
// destination untouched and reads nothing (the source is empty and fenced).
TEST(BilinearLines, ZeroCountsTouchNothing) {
    for (const Layout &layout : kLayouts) {
        FencedSource empty(0);
        ASSERT_TRUE(empty.valid());
        GuardedLine out(8 * layout.pixelBytes);
        layout.resample(out.data(), empty.data(), 8, 0);
        layout.resample(out.data(), empty.data(), 8 | (3 << 16), 1 << 16);
        layout.resample(out.data(), empty.data(), 0, 0);
        EXPECT_TRUE(out.Untouched()) << layout.name;

        FencedSource source(5 * layout.pixelBytes);
        std::memset(source.data(), 0x40, source.size());
        GuardedLine nothing(0);
        layout.resample(nothing.data(), source.data(), 0, 5);
        EXPECT_TRUE(nothing.Untouched()) << layout.name;
    }
}

// The internal routines stay inside both lines even with the counts the
// other way round from what they are meant for.
TEST(BilinearLines, InternalRoutinesStayInsideWithSwappedCounts) {
    for (auto [D, S] :
         {std::pair{3, 7}, std::pair{1, 9}, std::pair{9, 3}, std::pair{1, 1}, std::pair{5, 5}}) {
        FencedSource source(size_t(S) * 4);
        std::memset(source.data(), 0x7F, source.size());
        GuardedLine gray{static_cast<size_t>(D)}, words(size_t(D) * 2), floats(size_t(D) * 4),
            rgb(size_t(D) * 3);
        kep::EnlargeLineGray(gray.data(), source.data(), D, S);
        kep::ReduceLineGray(gray.data(), source.data(), D, S);
        kep::EnlargeLineWords(words.as<uint16_t>(), source.as<uint16_t>(), D, S);
        kep::ReduceLineWords(words.as<uint16_t>(), source.as<uint16_t>(), D, S);
        kep::EnlargeLineFloat(floats.as<float>(), source.as<float>(), D, S);
        kep::ReduceLineFloat(floats.as<float>(), source.as<float>(), D, S);
        kep::EnlargeLineRgb(rgb.data(), source.data(), D, S);
        kep::ReduceLineRgb(rgb.data(), source.data(), D, S);
        EXPECT_TRUE(gray.GuardsIntact() && words.GuardsIntact() && floats.GuardsIntact() &&
                    rgb.GuardsIntact())
            << D << " " << S;
    }
}

}  // namespace
