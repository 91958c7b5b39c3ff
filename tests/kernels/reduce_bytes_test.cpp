// The 8-bit smooth reductions' tables (kernels/reduce/bytes.h), one per
// channel count: every row the processor allows, on every plan it fits,
// gives the one-shot reducer's bytes; the choice takes the last such row at each processor level.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "lines/bilinear_lines.h"
#include "lines/line_plan.h"
#include "table_checks.h"

namespace {

using kep_tests::Counts;
using kep_tests::HeldPlan;

struct Table {
    const char *name;
    int channels;
    kep::LineLayout layout;
    const kep::ReduceBytesForm *(*forms)(size_t *count);
    const kep::ReduceBytesForm &(*choose)(const kep::LinePlan &, kep::CpuLevel);
};

const Table kTables[] = {
    {"gray8", 1, kep::LineLayout::kGray8, kep::ReduceGrayForms, kep::ChooseReduceGray},
    {"rgb", 3, kep::LineLayout::kRgb, kep::ReduceRgbForms, kep::ChooseReduceRgb},
    {"quad", 4, kep::LineLayout::kQuad, kep::ReduceQuadForms, kep::ChooseReduceQuad},
};

// Ratios from just above 1 to past the 255 whole pixels the running sums
// take, the even forms' runs of 0 to 3 whole pixels, the byte blocks' limit,
// odd and short lines that leave a long tail; then random ones.
std::vector<Counts> Cases() {
    std::vector<Counts> cases{{1515, 4096}, {2048, 4096}, {4095, 4096}, {1, 2},      {1, 3},
                              {3, 7},       {7, 9},       {8, 17},      {9, 31},     {15, 16},
                              {16, 33},     {16, 49},     {17, 40},     {255, 256},  {1000, 2999},
                              {333, 999},   {1, 256},     {1, 257},     {2, 513},    {100, 25600},
                              {100, 25800}, {40, 109},    {371, 1001},  {1228, 4096}};
    std::mt19937 random(43);
    for (int i = 0; i < 60; ++i) {
        const int32_t D = 1 + static_cast<int32_t>(random() % 400);
        cases.push_back({D, D + 1 + static_cast<int32_t>(random() % (4 * D + 20))});
    }
    return cases;
}

std::vector<uint8_t> Fill(std::mt19937 &random, size_t count, int fill) {
    std::vector<uint8_t> line(count);
    for (size_t j = 0; j < count; ++j) {
        switch (fill) {
        case 0: line[j] = static_cast<uint8_t>(random()); break;
        case 1: line[j] = 255; break;  // the sums at their bound
        case 2: line[j] = 0; break;
        default: line[j] = j % 2 ? 255 : static_cast<uint8_t>(j); break;  // each shuffle's pick seen
        }
    }
    return line;
}

TEST(ReduceBytes, EveryFormTheProcessorRunsGivesTheOneShotBytes) {
    std::mt19937 random(45);
    for (const Table &table : kTables) {
        size_t count = 0;
        const kep::ReduceBytesForm *forms = table.forms(&count);
        ASSERT_EQ(forms[0].fits, nullptr) << table.name;  // the plain form takes every plan
        std::set<std::string> seen;
        for (const Counts &c : Cases()) {
            HeldPlan p(c, table.layout);
            ASSERT_NE(p.plan.steps, nullptr) << c.S << " -> " << c.D;
            const size_t n = static_cast<size_t>(table.channels);
            for (int fill = 0; fill < 4; ++fill) {
                const std::vector<uint8_t> source = Fill(random, n * size_t(c.S), fill);
                std::vector<uint8_t> expected(n * size_t(c.D) + 1, 0xEE);
                if (table.channels == 1) KepScaleBilinearGray(expected.data(), source.data(), c.D, c.S);
                if (table.channels == 3) KepScaleBilinearChunks(expected.data(), source.data(), c.D, c.S);
                if (table.channels == 4) kep::ResampleLineQuad(expected.data(), source.data(), c.D, c.S);
                kep_tests::ExpectEveryRowGives(forms, count, p.plan, source.data(), expected,
                                               std::string(table.name) + " " + std::to_string(c.S) + " -> " +
                                                   std::to_string(c.D) + " fill " + std::to_string(fill),
                                               &seen);
            }
        }
        kep_tests::ExpectEveryRowSeen(forms, count, seen, table.name);
    }
}

TEST(ReduceBytes, ChoiceIsTheLastRowTheLevelAllowsAndThePlanFits) {
    for (const Table &table : kTables) {
        size_t count = 0;
        const kep::ReduceBytesForm *forms = table.forms(&count);
        for (const Counts &c : Cases()) {
            HeldPlan p(c, table.layout);
            const kep::BytesLineRoutine held = table.channels == 1   ? p.plan.reduceGray
                                               : table.channels == 3 ? p.plan.reduceRgb
                                                                     : p.plan.reduceQuad;
            kep_tests::ExpectChoicesAtEveryLevel(
                forms, count, p.plan, table.choose, held,
                std::string(table.name) + " " + std::to_string(c.S) + " -> " + std::to_string(c.D));
        }
    }
}

// The bilevel table the same way (its rows run in the line tests,
// tests/lines_bilinear/bit_blocks_test.cpp, against the unpacked line).
TEST(ReduceBytes, BilevelChoiceIsTheLastRowTheLevelAllowsAndThePlanFits) {
    size_t count = 0;
    const kep::ReduceBitsForm *forms = kep::ReduceBitsForms(&count);
    for (const Counts &c : Cases()) {
        HeldPlan p(c, kep::LineLayout::kBilevel);
        kep_tests::ExpectChoicesAtEveryLevel(forms, count, p.plan, kep::ChooseReduceBits, p.plan.reduceBits,
                                             "bilevel " + std::to_string(c.S) + " -> " + std::to_string(c.D));
    }
}

// Each layout's plan holds its own tables and none of the others'.
TEST(ReduceBytes, PlansHoldOnlyTheirLayoutsTables) {
    const Counts c{1515, 4096};
    HeldPlan gray(c, kep::LineLayout::kGray8), rgb(c, kep::LineLayout::kRgb), quad(c, kep::LineLayout::kQuad);
    EXPECT_GT(gray.plan.grayBlocks.count, 0u);
    EXPECT_NE(gray.plan.prefix, nullptr);
    EXPECT_EQ(gray.plan.rgbBlocks.count, 0u);
    EXPECT_EQ(gray.plan.reduceRgb, nullptr);
    EXPECT_GT(rgb.plan.rgbBlocks.count, 0u);
    EXPECT_EQ(rgb.plan.prefix, nullptr);
    EXPECT_EQ(rgb.plan.grayBlocks.count, 0u);
    EXPECT_EQ(rgb.plan.reduceGray, nullptr);
    EXPECT_EQ(quad.plan.prefix, nullptr);
    EXPECT_EQ(quad.plan.grayBlocks.count + quad.plan.rgbBlocks.count + quad.plan.wordBlocks.count, 0u);
    EXPECT_NE(quad.plan.reduceQuad, nullptr);
}

}  // namespace
