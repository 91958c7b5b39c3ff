// The 8-bit smooth enlargements' tables (kernels/enlarge/bytes.h), one per
// channel count: every row the processor allows, on every plan it fits,
// gives the one-shot enlarger's bytes; the choice takes the last such row at
// each processor level.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/enlarge/bytes.h"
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
    const kep::EnlargeBytesForm *(*forms)(size_t *count);
    const kep::EnlargeBytesForm &(*choose)(const kep::LinePlan &, kep::CpuLevel);
};

// Both tests branch on the channel count, so an entry with a new count needs its own branches
// there: otherwise expected would stay all 0xEE, and held would fall through to enlargeQuad.
const Table kTables[] = {
    {"gray8", 1, kep::LineLayout::kGray8, kep::EnlargeGrayForms, kep::ChooseEnlargeGray},
    {"rgb", 3, kep::LineLayout::kRgb, kep::EnlargeRgbForms, kep::ChooseEnlargeRgb},
    {"quad", 4, kep::LineLayout::kQuad, kep::EnlargeQuadForms, kep::ChooseEnlargeQuad},
};

// Ratios from just above 1 to 64x, lines shorter than a block and lines
// whose last blocks' windows reach the line's end; then random ones.
std::vector<Counts> Cases() {
    // Each pair is the destination count, then the source count: {640, 10} stretches 10 pixels to
    // 640, the 64x case.
    std::vector<Counts> cases{{3, 2},       {17, 2},      {16, 15},     {33, 32},    {100, 17}, {4096, 1515},
                              {8192, 4096}, {4097, 4096}, {6144, 4096}, {1000, 999}, {640, 10}, {65, 64}};
    // The fixed seed gives both tests the same list on each run.
    std::mt19937 random(47);
    for (int i = 0; i < 60; ++i) {
        const int32_t S = 2 + static_cast<int32_t>(random() % 300);
        // D runs from S + 1 to 4 * S, so it is an enlargement even at the smallest draw; S = 2
        // gives 3 to 8.
        cases.push_back({S + 1 + static_cast<int32_t>(random() % (3 * S)), S});
    }
    return cases;
}

TEST(EnlargeBytes, EveryFormTheProcessorRunsGivesTheOneShotBytes) {
    std::mt19937 random(49);
    for (const Table &table : kTables) {
        size_t count = 0;
        const kep::EnlargeBytesForm *forms = table.forms(&count);
        // A null fits marks a row that takes every plan, which leaves the choice a row to fall
        // back on when the others' conditions fail.
        ASSERT_EQ(forms[0].fits, nullptr) << table.name;
        // Shared by all cases and fills of one table, since a row with a condition may fit only
        // some of the plans.
        std::set<std::string> seen;
        for (const Counts &c : Cases()) {
            HeldPlan p(c, table.layout);
            ASSERT_NE(p.plan.positions, nullptr) << c.S << " -> " << c.D;
            const size_t n = static_cast<size_t>(table.channels);
            for (int fill = 0; fill < 3; ++fill) {
                // The 32 bytes past the line's n * S are filled like the rest, so a wide load that
                // runs over the end stays inside the vector.
                std::vector<uint8_t> source(n * size_t(c.S) + 32);
                for (size_t j = 0; j < source.size(); ++j) {
                    // The last fill alternates by byte, not by pixel: with 1 or 3 channels a
                    // channel swings between 0 and 255 from pixel to pixel, while with 4 each
                    // channel is constant, 0, 255, 0, 255.
                    source[j] = fill == 0   ? static_cast<uint8_t>(random())
                                : fill == 1 ? 255
                                            : (j % 2 ? 255 : 0);
                }
                // The extra last byte keeps its 0xEE as long as the one-shot enlarger stops at n *
                // D bytes.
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

TEST(EnlargeBytes, ChoiceIsTheLastRowTheLevelAllowsAndThePlanFits) {
    for (const Table &table : kTables) {
        size_t count = 0;
        const kep::EnlargeBytesForm *forms = table.forms(&count);
        for (const Counts &c : Cases()) {
            HeldPlan p(c, table.layout);
            // The routine the plan itself carries for this layout, passed on with the table's own
            // choice function.
            const kep::BytesLineRoutine held = table.channels == 1   ? p.plan.enlargeGray
                                               : table.channels == 3 ? p.plan.enlargeRgb
                                                                     : p.plan.enlargeQuad;
            kep_tests::ExpectChoicesAtEveryLevel(
                forms, count, p.plan, table.choose, held,
                std::string(table.name) + " " + std::to_string(c.S) + " -> " + std::to_string(c.D));
        }
    }
}

}  // namespace
