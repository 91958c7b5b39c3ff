// Every float row of the band sums' table that the processor runs against
// the 64-bit integer sums of its first row, byte for byte: bands of one to
// several lines, odd line lengths around the eight-sample rounds, and samples of every kind (negatives, values near
// whole numbers, values at and past 2^31, infinities, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kernels/bands/bands.h"

namespace {

std::vector<float> RandomSamples(std::mt19937 &random, size_t count) {
    const float specials[] = {0.0f,
                              -0.0f,
                              0.5f,
                              -0.5f,
                              0.99999994f,
                              -0.99999994f,
                              2147483520.0f,
                              2147483648.0f,
                              -2147483648.0f,
                              -2147483904.0f,
                              3.4e38f,
                              -3.4e38f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              1e-45f};
    std::vector<float> out(count);
    for (float &f : out) {
        switch (random() % 4) {
        case 0: f = specials[random() % (sizeof(specials) / sizeof(specials[0]))]; break;
        case 1:
            f = std::nextafter(static_cast<float>(static_cast<int32_t>(random() % 2001) - 1000), 0.0f);
            break;
        case 2: f = static_cast<float>(static_cast<int32_t>(random())) / 3.0f; break;
        default: f = (static_cast<float>(random() % 100000) - 50000.0f) / 7.0f; break;
        }
    }
    return out;
}

// One band walked by each set of routines: the first line with weight
// 256 - f0, `middle` lines with 256, the last with f1; the averages as bytes.
std::vector<uint8_t> Average(const kep::BandSteps &r, const std::vector<std::vector<float>> &lines,
                             size_t count, int64_t f0, int64_t f1) {
    std::vector<int64_t> sums(count + 1, 0x5A5A5A5A);
    std::vector<uint8_t> out(4 * count + 4, 0xEE);
    const int64_t middle = static_cast<int64_t>(lines.size()) - 2;
    const int64_t total = std::max<int64_t>(middle * 256 + (256 - f0) + f1, 1);
    auto bytes = [&](size_t i) { return reinterpret_cast<const uint8_t *>(lines[i].data()); };
    r.start(sums.data(), bytes(0), count, 256 - f0);
    for (size_t i = 1; i + 1 < lines.size(); ++i) r.add(sums.data(), bytes(i), count, 256);
    r.close(out.data(), sums.data(), bytes(lines.size() - 1), count, f1, total);
    return out;
}

// The float rows the processor runs; the first, the 64-bit sums.
std::vector<const kep::BandForm *> Rows() {
    size_t count = 0;
    const kep::BandForm *forms = kep::BandsFloatForms(&count);
    std::vector<const kep::BandForm *> rows;
    for (size_t i = 0; i < count; ++i)
        if (forms[i].level <= kep::CpuLevelInUse()) rows.push_back(forms + i);
    return rows;
}

TEST(FloatBandSums, EveryRowMatchesTheIntegerSums) {
    const std::vector<const kep::BandForm *> rows = Rows();
    std::mt19937 random(31);
    for (int trial = 0; trial < 400; ++trial) {
        const size_t count = trial < 40 ? static_cast<size_t>(trial) : 1 + random() % 300;
        const size_t lines = 2 + random() % 5;
        const int64_t f0 = static_cast<int64_t>(random() % 256), f1 = static_cast<int64_t>(random() % 257);
        std::vector<std::vector<float>> band;
        for (size_t i = 0; i < lines; ++i) band.push_back(RandomSamples(random, count));
        const auto expected = Average(rows[0]->run, band, count, f0, f1);
        for (const kep::BandForm *row : rows) {
            EXPECT_EQ(Average(row->run, band, count, f0, f1), expected) << trial << " " << row->name;
        }
    }
}

// A band's close and the next band's start in one pass give the averages
// and the next sums of the two calls.
TEST(FloatBandSums, CloseAndStartInOnePassMatchTheTwoCalls) {
    std::mt19937 random(32);
    for (const kep::BandForm *row : Rows()) {
        const kep::BandSteps &r = row->run;
        if (!r.closeStart) continue;
        for (int trial = 0; trial < 200; ++trial) {
            const size_t count = trial < 40 ? static_cast<size_t>(trial) : 1 + random() % 300;
            const int64_t f1 = static_cast<int64_t>(random() % 257);
            const int64_t total = 1 + static_cast<int64_t>(random() % 2000);
            const std::vector<float> first = RandomSamples(random, count);
            const std::vector<float> last = RandomSamples(random, count);
            const auto *firstBytes = reinterpret_cast<const uint8_t *>(first.data());
            const auto *lastBytes = reinterpret_cast<const uint8_t *>(last.data());
            std::vector<int64_t> twoCalls(count + 1, 0x5A5A5A5A), onePass = twoCalls;
            r.start(twoCalls.data(), firstBytes, count, 256);
            r.start(onePass.data(), firstBytes, count, 256);
            std::vector<uint8_t> averagesTwo(4 * count + 4, 0xEE), averagesOne = averagesTwo;
            r.close(averagesTwo.data(), twoCalls.data(), lastBytes, count, f1, total);
            r.start(twoCalls.data(), lastBytes, count, 256 - f1);
            r.closeStart(averagesOne.data(), onePass.data(), lastBytes, count, f1, total, 256 - f1);
            EXPECT_EQ(averagesOne, averagesTwo) << row->name << " " << trial;
            EXPECT_EQ(onePass, twoCalls) << row->name << " " << trial;
        }
    }
}

}  // namespace
