// The 16-bit smooth reduction's table (kernels/reduce/words.h): every row
// the processor allows, on every plan it fits, gives the one-shot reducer's
// samples; the choice takes the last such row at each processor level; a
// 16-bit plan holds only the tables its rows use.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/reduce/words.h"
#include "lines/line_plan.h"
#include "table_checks.h"

namespace {

using kep_tests::Counts;

struct WordPlan : kep_tests::HeldPlan {
    explicit WordPlan(Counts c, kep::LineLayout layout = kep::LineLayout::kGray16) : HeldPlan(c, layout) {}
};
std::vector<uint16_t> Fill(std::mt19937 &random, size_t count, int fill) {
    std::vector<uint16_t> line(count);
    for (size_t j = 0; j < count; ++j) {
        switch (fill) {
        case 0: line[j] = static_cast<uint16_t>(random()); break;
        case 1: line[j] = 65535; break;  // the sums at their bound
        case 2: line[j] = 0; break;
        case 3: line[j] = static_cast<uint16_t>(j * 65535 / count); break;
        default: line[j] = j % 2 ? 65535 : static_cast<uint16_t>(j); break;  // each shuffle's pick seen
        }
    }
    return line;
}

// Ratios near 0.37 and at the word blocks' limit of two whole pixels a
// step, just past it, just above 1, down to one pixel, past the 255 whole
// pixels the running sums take, and odd and short lines that leave a long
// tail after the blocks; then random ones.
std::vector<Counts> Cases() {
    std::vector<Counts> cases{{1515, 4096}, {1516, 4096}, {1517, 4099}, {371, 1001}, {37, 100},
                              {2048, 4095}, {4095, 4096}, {1, 2},       {1, 3},      {3, 7},
                              {32, 33},     {16, 48},     {16, 49},     {9, 31},     {255, 256},
                              {1000, 2999}, {333, 999},   {12, 35},     {1, 256},    {1, 257},
                              {2, 513},     {100, 25600}, {100, 25800}, {7, 9}};
    std::mt19937 random(39);
    for (int i = 0; i < 80; ++i) {
        const int32_t D = 1 + static_cast<int32_t>(random() % 400);
        cases.push_back({D, D + 1 + static_cast<int32_t>(random() % (4 * D + 20))});
    }
    return cases;
}

std::string At(Counts c, const char *form, int fill) {
    return std::to_string(c.S) + " -> " + std::to_string(c.D) + " " + form + " fill " + std::to_string(fill);
}

TEST(ReduceWords, EveryFormTheProcessorRunsGivesTheOneShotSamples) {
    size_t count = 0;
    const kep::ReduceWordsForm *forms = kep::ReduceWordsForms(&count);
    ASSERT_GT(count, 0u);
    ASSERT_EQ(forms[0].fits, nullptr);  // the plain form takes every plan
    std::set<std::string> seen;
    std::mt19937 random(41);
    for (const Counts &c : Cases()) {
        WordPlan p(c);
        ASSERT_NE(p.plan.steps, nullptr) << c.S << " -> " << c.D;
        for (int fill = 0; fill < 5; ++fill) {
            const std::vector<uint16_t> source = Fill(random, size_t(c.S), fill);
            std::vector<uint16_t> oneShot(size_t(c.D) + 1, 0xEEEE);
            KepScaleBilinearLineGray16(oneShot.data(), source.data(), c.D, c.S);
            kep_tests::ExpectEveryRowGives(forms, count, p.plan, source.data(), oneShot, At(c, "", fill),
                                           &seen);
        }
    }
    kep_tests::ExpectEveryRowSeen(forms, count, seen, "gray16");
}

// The last row the level allows and the plan fits; the plan made for the
// level in use holds that row's routine.
TEST(ReduceWords, ChoiceIsTheLastRowTheLevelAllowsAndThePlanFits) {
    size_t count = 0;
    const kep::ReduceWordsForm *forms = kep::ReduceWordsForms(&count);
    for (const Counts &c : Cases()) {
        WordPlan p(c);
        kep_tests::ExpectChoicesAtEveryLevel(forms, count, p.plan, kep::ChooseReduceWords, p.plan.reduceWords,
                                             std::to_string(c.S) + " -> " + std::to_string(c.D));
    }
#if defined(KEP_X86_DISPATCH)
    // A ratio the word blocks take, at each level: the forms named for it.
    WordPlan p({1515, 4096});
    EXPECT_STREQ(kep::ChooseReduceWords(p.plan, kep::CpuLevel::kSse2).name, "walk_plain");
    EXPECT_STREQ(kep::ChooseReduceWords(p.plan, kep::CpuLevel::kSsse3).name, "blocks_ssse3");
    EXPECT_STREQ(kep::ChooseReduceWords(p.plan, kep::CpuLevel::kAvx).name, "blocks_ssse3");
    EXPECT_STREQ(kep::ChooseReduceWords(p.plan, kep::CpuLevel::kAvx2).name, "blocks_avx2");
    // Past the word blocks' two whole pixels a step, the running sums while
    // they pay, up to three; the walk beyond, and at the lower levels.
    WordPlan three({16, 49});
    EXPECT_STREQ(kep::ChooseReduceWords(three.plan, kep::CpuLevel::kAvx2).name, "sums_avx2");
    EXPECT_STREQ(kep::ChooseReduceWords(three.plan, kep::CpuLevel::kAvx).name, "walk_plain");
    WordPlan ten({100, 1000});
    EXPECT_STREQ(kep::ChooseReduceWords(ten.plan, kep::CpuLevel::kAvx2).name, "walk_plain");
#endif
}

// A 16-bit plan holds the running sums and word blocks its rows use and
// none of the 8-bit, bilevel or float tables, in less memory than a plan of
// every layout.
TEST(ReduceWords, PlanHoldsOnlyItsLayoutsTables) {
    const Counts c{1515, 4096};
    WordPlan words(c), every(c, kep::LineLayout::kEvery);
    EXPECT_NE(words.plan.wordPrefix, nullptr);
    EXPECT_GT(words.plan.wordBlocks.count, 0u);
    EXPECT_EQ(words.plan.prefix, nullptr);
    EXPECT_EQ(words.plan.grayBlocks.count, 0u);
    EXPECT_EQ(words.plan.rgbBlocks.count, 0u);
    EXPECT_EQ(words.plan.bitBlocks.count, 0u);
    EXPECT_EQ(words.plan.floatRoundCount, 0u);
    EXPECT_EQ(words.plan.partScale, nullptr);
    EXPECT_LT(kep::LinePlanBytes(c.D, c.S, kep::LineLayout::kGray16), kep::LinePlanBytes(c.D, c.S) / 2);
    // Enlarging, a 16-bit plan gathers by the positions alone.
    WordPlan up({4096, 1515});
    EXPECT_NE(up.plan.positions, nullptr);
    EXPECT_EQ(up.plan.blocks, nullptr);
    EXPECT_EQ(up.plan.rgbEnlarge, nullptr);
}

// The word blocks' quotient from a float ratio and one correction is
// floor(255 sum / total) for every total a block allows and every sum it
// can meet (at most 257 x total).  The estimate is monotonic in the sum,
// but every sum is cheap enough to try.
TEST(ReduceWords, WordBlockQuotientIsExactForEveryTotalAndSum) {
    for (uint32_t total = 1; total <= kep::kWordBlockMostTotal; ++total) {
        const float ratio = kep::WordBlockRatio(total);
        uint32_t wrong = 0, first = 0;
        for (uint32_t sum = 0; sum <= 257 * total; ++sum) {
            if (kep::WordBlockQuotient(sum, total, ratio) != sum * 255 / total && wrong++ == 0) first = sum;
        }
        ASSERT_EQ(wrong, 0u) << "total " << total << " first sum " << first;
    }
}

}  // namespace
