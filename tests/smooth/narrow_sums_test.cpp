// The 32-bit band sums of area averaging against the 64-bit ones, bit for
// bit: seeded random images of every pixel type and odd sizes, bilevel
// windows starting mid-byte, and bands of maxima at the width's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/band_sums.h"
#include "interfaces/cpu_features.h"
#include "kernels/bands/bands.h"
#include "smooth_test_util.h"

namespace kep::test {
namespace {

class NarrowSums : public StoreTest {};

// The narrow 16-bit rows of the band sums' table that the processor runs.
std::vector<const BandForm *> NarrowWordRows() {
    size_t count = 0;
    const BandForm *forms = BandsWordsForms(&count);
    std::vector<const BandForm *> rows;
    for (size_t i = 0; i < count; ++i)
        if (forms[i].run.narrowClose && forms[i].level <= CpuLevelInUse()) rows.push_back(forms + i);
    return rows;
}

void ExpectNarrowMatchesWide(int32_t source, int32_t Wd, int32_t Hd, int32_t bitOffset, const char *what) {
    DriverResult narrow = RunDriver(AreaAverageScaleImage, source, Wd, Hd, nullptr, bitOffset);
    DriverResult wide = RunDriver(AreaAverageScaleImageWide, source, Wd, Hd, nullptr, bitOffset);
    ASSERT_EQ(narrow.code, 0) << what;
    ASSERT_EQ(wide.code, 0) << what;
    EXPECT_EQ(ImageBytes(narrow.destination), ImageBytes(wide.destination)) << what;
}

TEST_F(NarrowSums, RandomImagesOfEveryTypeMatchTheWideSums) {
    std::mt19937 random(41);
    for (int trial = 0; trial < 120; ++trial) {
        const int32_t type = trial % 8;
        const int32_t W = 1 + static_cast<int32_t>(random() % 97);
        const int32_t H = 1 + static_cast<int32_t>(random() % 160);
        const int32_t Wd = 1 + static_cast<int32_t>(random() % 120);
        const int32_t Hd = 1 + static_cast<int32_t>(random() % H);
        OwnedImage source(RandomBytesImage(type, W, H, static_cast<uint32_t>(trial)));
        const std::string what = "type " + std::to_string(type) + " " + std::to_string(W) + "x" +
                                 std::to_string(H) + " -> " + std::to_string(Wd) + "x" + std::to_string(Hd);
        ExpectNarrowMatchesWide(source, Wd, Hd, 0, what.c_str());
    }
}

// Float samples take double sums: values whose integer forms saturate
// (beyond 2^31, infinities, NaN), small negative values whose averages
// truncate to 0, and the quotient's bounds, against the 64-bit sums.
TEST_F(NarrowSums, FloatBandsMatchTheWideSums) {
    std::mt19937 random(43);
    const float specials[] = {
        2147483648.0f, -2147483648.0f, 3.0e38f, -3.0e38f, INFINITY,      -INFINITY,      NAN,
        -0.0f,         -0.5f,          -1.0f,   -1.5f,    2147483520.0f, -2147483520.0f, 1.0f};
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t W = 1 + static_cast<int32_t>(random() % 40),
                      H = 1 + static_cast<int32_t>(random() % 90);
        std::vector<float> values(static_cast<size_t>(W) * static_cast<size_t>(H));
        for (float &v : values) {
            const uint32_t pick = random() % 4;
            if (trial % 3 == 0) v = pick ? -static_cast<float>(random() % 7) / 4.0f : 0.25f;
            else if (pick == 0) v = specials[random() % (sizeof specials / sizeof specials[0])];
            else if (trial % 3 == 1) v = specials[random() % 2];
            else v = static_cast<float>(static_cast<int32_t>(random())) / 2.0f;
        }
        OwnedImage source(FloatImage(W, H, values));
        const int32_t Wd = 1 + static_cast<int32_t>(random() % (W + 5));
        const int32_t Hd = 1 + static_cast<int32_t>(random() % H);
        ExpectNarrowMatchesWide(source, Wd, Hd, 0, ("float trial " + std::to_string(trial)).c_str());
    }
}

TEST_F(NarrowSums, BilevelWindowsAtEveryBitOffsetMatchTheWideSums) {
    for (int32_t left = 0; left < 8; ++left) {
        const int32_t W = 21 + left, H = 37;
        OwnedImage frame(RandomBytesImage(0, left + W + 3, H, uint32_t(100 + left)));
        const int32_t rect[4] = {left, 0, left + W - 1, H - 1};
        ASSERT_EQ(ImgSetInfo(frame, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(rect)), 0);
        ExpectNarrowMatchesWide(frame, 9, 5, left, "bilevel");
    }
}

// 127 lines of 16-bit maxima make the largest band that 32 bits hold; 129
// lines do not, and the driver keeps to 64 bits there.  Both average to
// the maximum, and random bands of those heights match the wide sums.
TEST_F(NarrowSums, SixteenBitBandsOnEitherSideOfTheLimit) {
    EXPECT_TRUE(NarrowSumsHold(65535, 127 * 256));
    EXPECT_FALSE(NarrowSumsHold(65535, 129 * 256));
    EXPECT_TRUE(NarrowSumsHold(255, 32000 * 256));
    EXPECT_FALSE(NarrowSumsHold(255, 33000 * 256));
    for (int32_t lines : {127, 128, 129}) {
        OwnedImage maxima(MakePatternImage(6, 5, 2 * lines, [](int32_t, int32_t) { return 65535u; }));
        DriverResult run = RunDriver(AreaAverageScaleImage, maxima, 3, 2);
        ASSERT_EQ(run.code, 0);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(run.destination, x, y), 65535u) << lines;
        OwnedImage noise(RandomBytesImage(6, 7, 2 * lines + 1, uint32_t(lines)));
        ExpectNarrowMatchesWide(noise, 4, 2, 0, "16-bit");
    }
}

// The closing averages of 16-bit lines straight from the band routines, in
// the SSE2 form and (where the processor has it) the AVX2 one, lines long
// enough for every width of round and a tail: every sum at its bound
// (maxima), at zero, just below a multiple of the total and at random
// within its range, for totals from 1 to the narrow sums' limit and every
// kind of last-line weight.
TEST(NarrowSixteenBitClose, AveragesMatchTheWideSums) {
    std::mt19937 random(47);
    constexpr size_t kCount = 16 * 2 + 8 + 5;
    using Close = void (*)(uint8_t *, const int32_t *, const uint8_t *, size_t, int32_t, int32_t);
    std::vector<Close> forms;
    for (const BandForm *row : NarrowWordRows()) forms.push_back(row->run.narrowClose);
    for (int32_t total : {1, 2, 3, 255, 256, 257, 691, 692, 1000, 4097, 25600, 32511, 32767}) {
        for (int32_t weight : {0, 1, 128, 255, 256}) {
            if (weight > total) continue;
            for (int fill = 0; fill < 4; ++fill) {
                std::vector<uint16_t> samples(kCount);
                std::vector<int32_t> narrow(kCount);
                std::vector<int64_t> wide(kCount);
                const int64_t most = int64_t{65535} * (total - weight);
                for (size_t k = 0; k < kCount; ++k) {
                    int64_t sum = static_cast<int64_t>(random() % static_cast<uint64_t>(most + 1));
                    samples[k] = static_cast<uint16_t>(random());
                    if (fill == 0) sum = most, samples[k] = 65535;
                    if (fill == 1) sum = 0, samples[k] = 0;
                    if (fill == 2) {
                        // n = samples x weight + sum one short of a multiple of the total.
                        const int64_t n = std::max<int64_t>(samples[k] * int64_t{weight}, total - 1);
                        sum = std::min(most, (n / total + 1) * total - 1 - samples[k] * int64_t{weight});
                        if (sum < 0) sum = 0;
                    }
                    narrow[k] = static_cast<int32_t>(sum);
                    wide[k] = sum;
                }
                ASSERT_TRUE(NarrowSumsHold(65535, total));
                std::vector<uint16_t> plain(kCount + 1, 0xEEEE);
                BandSums<uint16_t>::Close(reinterpret_cast<uint8_t *>(plain.data()), wide.data(),
                                          reinterpret_cast<const uint8_t *>(samples.data()), kCount, weight,
                                          total);
                for (size_t form = 0; form < forms.size(); ++form) {
                    std::vector<uint16_t> fast(kCount + 1, 0xEEEE);
                    forms[form](reinterpret_cast<uint8_t *>(fast.data()), narrow.data(),
                                reinterpret_cast<const uint8_t *>(samples.data()), kCount, weight, total);
                    EXPECT_EQ(fast, plain)
                        << "total " << total << " weight " << weight << " fill " << fill << " form " << form;
                }
            }
        }
    }
}

// Each narrow 16-bit row's sums of a band's lines, random and of maxima,
// against the plain form's.
TEST(NarrowSixteenBitClose, EveryRowsSumsMatchThePlainSums) {
    std::mt19937 random(53);
    for (const BandForm *row : NarrowWordRows()) {
        for (size_t count : {size_t{1}, size_t{7}, size_t{8}, size_t{45}}) {
            std::vector<int32_t> fast(count + 1, -1), plain = fast;
            for (int line = 0; line < 127; ++line) {
                std::vector<uint16_t> samples(count);
                for (uint16_t &s : samples) s = line % 3 ? static_cast<uint16_t>(random()) : 65535;
                const int32_t weight = line == 0 ? 1 + static_cast<int32_t>(random() % 256) : 256;
                const auto *table = reinterpret_cast<const uint8_t *>(samples.data());
                if (line == 0) {
                    row->run.narrowStart(fast.data(), table, count, weight);
                    NarrowBandSums<uint16_t>::Start(plain.data(), table, count, weight);
                } else {
                    row->run.narrowAdd(fast.data(), table, count, weight);
                    NarrowBandSums<uint16_t>::Add(plain.data(), table, count, weight);
                }
                ASSERT_EQ(fast, plain) << row->name << " count " << count << " line " << line;
            }
        }
    }
}

// Tall 8-bit bands of maxima, where the narrow sums come closest to 2^31.
TEST_F(NarrowSums, TallEightBitBandsOfMaxima) {
    OwnedImage maxima(MakePatternImage(1, 2, 30000, [](int32_t, int32_t) { return 255u; }));
    DriverResult run = RunDriver(AreaAverageScaleImage, maxima, 1, 1);
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(PixelAt(run.destination, 0, 0), 255u);
    OwnedImage noise(RandomBytesImage(3, 3, 9001, 77));
    ExpectNarrowMatchesWide(noise, 2, 3, 0, "tall rgb");
}

// 8-bit bands whose totals lie on either side of 2^16, where the closing
// values of lines of maxima pass 2^24 and the averages leave single
// precision for double; wide enough lines for sixteen samples a round.
TEST_F(NarrowSums, EightBitBandsAroundSixteenBitTotals) {
    for (int32_t lines : {254, 255, 256, 257}) {
        for (int fill = 0; fill < 2; ++fill) {
            OwnedImage source(fill ? MakePatternImage(1, 37, 2 * lines, [](int32_t, int32_t) { return 255u; })
                                   : RandomBytesImage(1, 37, 2 * lines, static_cast<uint32_t>(lines)));
            ExpectNarrowMatchesWide(source, 35, 2, 0, ("8-bit band of " + std::to_string(lines)).c_str());
        }
    }
}

}  // namespace
}  // namespace kep::test
