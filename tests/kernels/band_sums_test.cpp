// The band sums' tables (kernels/bands/bands.h): every row the processor
// allows, on every run of bands it fits, gives the bytes of the table's
// first row, the 64-bit sums; the choice takes the last such row at each
// processor level.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bilevel_lines.h"
#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/bands/bands.h"
#include "kernels/bands/bilevel.h"
#include "table_checks.h"

namespace {

struct Table {
    const char *name;
    int32_t pixelType;
    size_t sampleBytes;
    const kep::BandForm *(*forms)(size_t *);
};
const Table kTables[] = {{"bytes", KEP_TYPE_GRAY8, 1, kep::BandsBytesForms},
                         {"words", KEP_TYPE_GRAY16, 2, kep::BandsWordsForms},
                         {"float", KEP_TYPE_FLOAT, 4, kep::BandsFloatForms},
                         {"bilevel", KEP_TYPE_BILEVEL, 1, kep::BandsBilevelForms}};

// A run of bands as the area-averaging walk makes them: band b's top line
// is band b - 1's bottom and weighs what that one left of it.
struct Band {
    int32_t between, f1;  // lines of weight 256 between top and bottom; the bottom's weight
};

std::vector<uint8_t> Walk(const kep::BandSteps &steps, const Table &table, const std::vector<Band> &bands,
                          const std::vector<std::vector<uint8_t>> &lines, size_t count) {
    std::vector<int64_t> sums(count + 2, 0x5A5A5A5A);
    auto *narrow = reinterpret_cast<int32_t *>(sums.data());
    std::vector<uint8_t> out, line(table.sampleBytes * count + 8);
    size_t at = 0;
    int32_t f0 = 0;
    bool started = false;
    for (const Band &band : bands) {
        const int32_t wTop = 256 - f0;
        const int64_t total = int64_t{band.between} * 256 + wTop + band.f1;
        if (steps.start && !started) steps.start(sums.data(), lines[at].data(), count, wTop);
        if (steps.narrowStart) steps.narrowStart(narrow, lines[at].data(), count, wTop);
        for (int32_t j = 0; j < band.between; ++j) {
            ++at;
            if (steps.add) steps.add(sums.data(), lines[at].data(), count, 256);
            if (steps.narrowAdd) steps.narrowAdd(narrow, lines[at].data(), count, 256);
        }
        ++at;
        started = steps.closeStart != nullptr;
        if (steps.closeStart)
            steps.closeStart(line.data(), sums.data(), lines[at].data(), count, band.f1, total,
                             256 - band.f1);
        else if (steps.close) steps.close(line.data(), sums.data(), lines[at].data(), count, band.f1, total);
        if (steps.narrowClose)
            steps.narrowClose(line.data(), narrow, lines[at].data(), count, band.f1,
                              static_cast<int32_t>(total));
        if (table.pixelType == KEP_TYPE_BILEVEL && !steps.packs) {
            std::vector<uint8_t> bytes = line;
            kep::PackBilevelLine(line.data(), bytes.data(), static_cast<uint32_t>(count),
                                 kep::kBilevelReduceThreshold);
        }
        const size_t written = table.pixelType == KEP_TYPE_BILEVEL ? (count + 7) / 8
                                                                   : table.sampleBytes * count;
        out.insert(out.end(), line.begin(), line.begin() + static_cast<long>(written));
        f0 = band.f1;
    }
    return out;
}

// Lines of random samples, of maxima (the narrow sums at their bound) or
// of floats of every size.
std::vector<uint8_t> Line(std::mt19937 &random, const Table &table, size_t count, int fill) {
    std::vector<uint8_t> line(table.sampleBytes * count + 8);
    if (table.pixelType == KEP_TYPE_FLOAT) {
        auto *f = reinterpret_cast<float *>(line.data());
        for (size_t k = 0; k < count; ++k)
            f[k] = fill ? 3e9f * (k % 2 ? -1.0f : 1.0f)
                        : static_cast<float>(static_cast<int32_t>(random())) / 7.0f;
    } else {
        for (uint8_t &b : line) b = fill ? 0xFF : static_cast<uint8_t>(random());
    }
    return line;
}

// Bands of one line and a fraction up to the tallest that the narrow rows
// take for 16-bit samples, and past it, at widths around the rows' rounds.
std::vector<std::vector<Band>> Runs(std::mt19937 &random) {
    std::vector<std::vector<Band>> runs{{{0, 128}, {1, 0}, {0, 255}}, {{126, 64}, {127, 0}}, {{300, 17}}};
    for (int i = 0; i < 30; ++i) {
        std::vector<Band> run;
        const int32_t tallest = i % 3 == 0 ? 2 : i % 3 == 1 ? 130 : 10;
        for (int b = 0; b < 3; ++b)
            run.push_back({static_cast<int32_t>(random() % static_cast<uint32_t>(tallest)),
                           static_cast<int32_t>(random() % 256)});
        runs.push_back(run);
    }
    return runs;
}

kep::BandFacts FactsOf(const std::vector<Band> &run, size_t count) {
    int64_t largest = 1;
    int32_t f0 = 0;
    for (const Band &band : run) {
        largest = std::max<int64_t>(largest, int64_t{band.between} * 256 + (256 - f0) + band.f1);
        f0 = band.f1;
    }
    return {largest, count, false};
}

TEST(BandSums, EveryRowTheProcessorRunsGivesTheWideSums) {
    std::mt19937 random(61);
    for (const Table &table : kTables) {
        size_t rows = 0;
        const kep::BandForm *forms = table.forms(&rows);
        ASSERT_EQ(forms[0].fits, nullptr) << table.name;
        std::set<std::string> seen;
        for (const std::vector<Band> &run : Runs(random)) {
            for (size_t count : {size_t{1}, size_t{8}, size_t{15}, size_t{16}, size_t{37}, size_t{300}}) {
                size_t lineCount = 1;
                for (const Band &band : run) lineCount += static_cast<size_t>(band.between) + 1;
                for (int fill = 0; fill < 2; ++fill) {
                    std::vector<std::vector<uint8_t>> lines;
                    for (size_t i = 0; i < lineCount; ++i) lines.push_back(Line(random, table, count, fill));
                    const kep::BandFacts facts = FactsOf(run, count);
                    const std::vector<uint8_t> wide = Walk(forms[0].run, table, run, lines, count);
                    for (size_t i = 1; i < rows; ++i) {
                        if (forms[i].level > kep::CpuLevelInUse() || !forms[i].fits(facts)) continue;
                        seen.insert(forms[i].name);
                        ASSERT_EQ(Walk(forms[i].run, table, run, lines, count), wide)
                            << table.name << " " << forms[i].name << " width " << count << " fill " << fill;
                    }
                }
            }
        }
        for (size_t i = 1; i < rows; ++i) {
            if (forms[i].level <= kep::CpuLevelInUse()) {
                EXPECT_TRUE(seen.count(forms[i].name)) << table.name << " " << forms[i].name;
            }
        }
    }
}

// The last row the level allows and the bands fit, at every level; the
// reference walk's 64-bit sums whatever the bands.
TEST(BandSums, ChoiceIsTheLastRowTheLevelAllowsAndTheBandsFit) {
    for (const Table &table : kTables) {
        size_t rows = 0;
        const kep::BandForm *forms = table.forms(&rows);
        for (int64_t largest : {int64_t{1}, int64_t{512}, int64_t{33000}, int64_t{70000}, int64_t{1} << 22}) {
            for (bool wide : {false, true}) {
                const kep::BandFacts facts{largest, 64, wide};
                for (kep::CpuLevel level : kep_tests::kLevels) {
                    size_t last = 0;
                    for (size_t i = 1; i < rows; ++i)
                        if (forms[i].level <= level && forms[i].fits(facts)) last = i;
                    EXPECT_EQ(kep::ChooseBands(table.pixelType, facts, level, 2, 1),
                              forms + (wide ? 0 : last))
                        << table.name << " " << largest << " at " << kep::CpuLevelName(level);
                }
            }
        }
    }
    EXPECT_EQ(kep::ChooseBands(99, {1, 1, false}, kep::CpuLevel::kSse2, 2, 1), nullptr);
}

}  // namespace
