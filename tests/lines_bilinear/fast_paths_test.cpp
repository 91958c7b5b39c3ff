// The planned forms of the bilinear line routines against their plain
// forms, bit for bit, over seeded random lines: lines resampled with a
// prepared plan against the one-shot routines in every layout.  (The
// two-line blends' rows: tests/kernels/blend_lines_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kepxfm.h"
#include "interfaces/cpu_features.h"
#include "lines/bilinear_lines.h"
#include "lines/line_plan.h"
#include "kernels/enlarge/bytes.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "kernels/reduce/float.h"

namespace {

template <typename Sample>
std::vector<Sample> RandomSamples(std::mt19937 &random, size_t count) {
    std::vector<Sample> out(count);
    for (Sample &s : out) s = static_cast<Sample>(random());
    return out;
}

// Floats from random bits: NaNs, infinities, subnormals and signed zeros
// take part, and are compared as bits.
std::vector<float> RandomFloats(std::mt19937 &random, size_t count) {
    std::vector<float> out(count);
    for (float &f : out) {
        const uint32_t bits = random() % 4 == 0 ? static_cast<uint32_t>(random())
                                                : (static_cast<uint32_t>(random() % 2) << 31) |
                                                      ((120u + random() % 16) << 23) | (random() & 0x7FFFFF);
        std::memcpy(&f, &bits, 4);
    }
    return out;
}

// The rows of a kernel table that this processor runs and the plan fits.
template <typename Form>
std::vector<Form> RowsThatRun(const Form *(*table)(size_t *count), const kep::LinePlan &plan) {
    size_t count = 0;
    const Form *forms = table(&count);
    std::vector<Form> rows;
    for (size_t i = 0; i < count; ++i) {
        if (forms[i].level <= kep::CpuLevelInUse() && (!forms[i].fits || forms[i].fits(plan)))
            rows.push_back(forms[i]);
    }
    return rows;
}

template <typename Sample>
bool SameBytes(const std::vector<Sample> &a, const std::vector<Sample> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

// ---- Prepared plans ---------------------------------------------------------------

struct Counts {
    int32_t D, S;
};

std::vector<Counts> PlanCounts() {
    std::vector<Counts> counts = {{2, 1},    {3, 2},     {7, 3},     {2, 3},     {1, 5},       {5, 3},
                                  {4, 10},   {1, 65535}, {65535, 2}, {3, 65535}, {6000, 5000}, {5000, 6000},
                                  {37, 100}, {100, 37},  {255, 256}, {256, 255}};
    std::mt19937 random(13);
    for (int i = 0; i < 60; ++i) {
        const int32_t limit = i < 50 ? 700 : 20000;
        counts.push_back(
            {1 + static_cast<int32_t>(random() % limit), 1 + static_cast<int32_t>(random() % limit)});
    }
    return counts;
}

TEST(LinePlan, PlannedLinesMatchTheOneShotRoutinesInEveryLayout) {
    std::mt19937 random(14);
    for (const Counts &c : PlanCounts()) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S) + 8);
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        const bool planned = c.S != c.D && !(c.S == 1);
        ASSERT_EQ(kep::PlanReady(plan), planned) << c.D << " " << c.S;
        if (!planned) continue;

        for (int32_t channels : {1, 3, 4}) {
            auto source = RandomSamples<uint8_t>(random, size_t(c.S) * channels);
            std::vector<uint8_t> fast(size_t(c.D) * channels + 1, 0xEE), plain = fast;
            kep::ResampleLinePlannedBytes(plan, fast.data(), source.data(), channels);
            if (channels == 1) KepScaleBilinearGray(plain.data(), source.data(), c.D, c.S);
            if (channels == 3) KepScaleBilinearChunks(plain.data(), source.data(), c.D, c.S);
            if (channels == 4) kep::ResampleLineQuad(plain.data(), source.data(), c.D, c.S);
            ASSERT_TRUE(SameBytes(fast, plain)) << c.D << " " << c.S << " channels " << channels;
        }
        auto words = RandomSamples<uint16_t>(random, size_t(c.S));
        std::vector<uint16_t> wfast(size_t(c.D) + 1, 0xEEEE), wplain = wfast;
        kep::ResampleLinePlannedWords(plan, wfast.data(), words.data());
        KepScaleBilinearLineGray16(wplain.data(), words.data(), c.D, c.S);
        ASSERT_TRUE(SameBytes(wfast, wplain)) << c.D << " " << c.S << " words";

        auto floats = RandomFloats(random, size_t(c.S));
        std::vector<float> ffast(size_t(c.D) + 1, 7.0f), fplain = ffast;
        kep::ResampleLinePlannedFloat(plan, ffast.data(), floats.data());
        KepScaleBilinearLineFloat(fplain.data(), floats.data(), c.D, c.S);
        ASSERT_TRUE(SameBytes(ffast, fplain)) << c.D << " " << c.S << " floats";
    }
}

// The 16-pixel shuffles of 8-bit enlargement and the plain walk, each
// against the one-shot enlarger: ratios just above 1 and far above, counts
// around a block's and a window's length, and lines of only 0 and 255,
// where the steps (b - a)·frac reach their bounds.  Only the last window's
// worth of a line is left to the walk.
TEST(LinePlan, EnlargementShufflesMatchTheOneShotEnlarger) {
    std::mt19937 random(16);
    std::vector<Counts> counts = {{3, 2},     {17, 16},       {18, 17},     {34, 17},
                                  {33, 18},   {8192, 4096},   {6144, 4096}, {4097, 4096},
                                  {65535, 2}, {65535, 65534}, {1000, 999}};
    for (int i = 0; i < 200; ++i) {
        const int32_t S = 2 + static_cast<int32_t>(random() % 3000);
        counts.push_back({S + 1 + static_cast<int32_t>(random() % (i % 4 == 0 ? 20000 : 3 * S)), S});
    }
    for (const Counts &c : counts) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_TRUE(plan.positions) << c.D << " " << c.S;
        EXPECT_GE(plan.blockCount * 16 + 2 * 16 * (c.D / c.S + 1) + 16, static_cast<uint32_t>(c.D))
            << c.D << " " << c.S;
        for (int fill = 0; fill < 2; ++fill) {
            auto source = RandomSamples<uint8_t>(random, size_t(c.S));
            if (fill)
                for (uint8_t &v : source) v = random() % 2 ? 255 : 0;
            std::vector<uint8_t> expected(size_t(c.D) + 1, 0xEE);
            KepScaleBilinearGray(expected.data(), source.data(), c.D, c.S);
            // Every row of the table that this processor runs.
            for (const kep::EnlargeBytesForm &form : RowsThatRun(kep::EnlargeGrayForms, plan)) {
                std::vector<uint8_t> fast(size_t(c.D) + 1, 0xEE);
                form.run(plan, fast.data(), source.data());
                ASSERT_TRUE(SameBytes(fast, expected)) << c.D << " " << c.S << " " << form.name;
            }
        }
    }
}

// The 16-byte shuffles of 3-byte enlargement, single and paired, and the
// plain walk, each against the one-shot enlarger: ratios near 2 and 1.5,
// odd widths, the shortest source (2 pixels), one pixel more, ratios far
// above 1, and fills of random bytes, of only 0 and 255 (the steps'
// bounds), and of channels that differ in every pixel (a shuffle that took
// a neighbouring channel would show).  Only the last few source pixels'
// worth of a line is left to the walk.
TEST(LinePlan, RgbEnlargementShufflesMatchTheOneShotEnlarger) {
    std::mt19937 random(17);
    std::vector<Counts> counts = {{3, 2},         {4, 2},         {33, 2},      {8192, 4096}, {6144, 4096},
                                  {8191, 4095},   {6143, 4095},   {4097, 4096}, {1999, 1000}, {1501, 1001},
                                  {17, 16},       {18, 17},       {35, 17},     {65535, 2},   {65535, 65534},
                                  {65535, 32768}, {65535, 43690}, {9, 8},       {25, 12},     {49, 33}};
    for (int i = 0; i < 120; ++i) {
        const int32_t S = 2 + static_cast<int32_t>(random() % 3000);
        const int32_t D = i % 3 == 0   ? 2 * S + static_cast<int32_t>(random() % 5) - 2
                          : i % 3 == 1 ? S + (S + static_cast<int32_t>(random() % 5)) / 2
                                       : S + 1 + static_cast<int32_t>(random() % (i % 2 ? 20000 : 3 * S));
        counts.push_back({D > S ? D : S + 1, S});
    }
    for (const Counts &c : counts) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_TRUE(plan.positions) << c.D << " " << c.S;
        EXPECT_GE(plan.rgbEnlargeCount * 16 + 24 * (c.D / c.S + 1) + 16, 3u * static_cast<uint32_t>(c.D - 1))
            << c.D << " " << c.S;
        for (int fill = 0; fill < 3; ++fill) {
            auto source = RandomSamples<uint8_t>(random, 3 * size_t(c.S));
            if (fill == 1)
                for (uint8_t &v : source) v = random() % 2 ? 255 : 0;
            if (fill == 2)
                for (size_t j = 0; j < source.size(); ++j)
                    source[j] = static_cast<uint8_t>((j % 3) * 120 + j / 3 % 7);
            std::vector<uint8_t> expected(3 * size_t(c.D) + 1, 0xEE);
            KepScaleBilinearChunks(expected.data(), source.data(), c.D, c.S);
            for (const kep::EnlargeBytesForm &form : RowsThatRun(kep::EnlargeRgbForms, plan)) {
                std::vector<uint8_t> fast(3 * size_t(c.D) + 1, 0xEE);
                form.run(plan, fast.data(), source.data());
                ASSERT_TRUE(SameBytes(fast, expected))
                    << c.D << " " << c.S << " fill " << fill << " " << form.name;
            }
        }
    }
}

// Lines of maxima are where the sums and the quotient reach their bounds.
TEST(LinePlan, LinesOfMaximaMatchTheOneShotRoutines) {
    for (const Counts &c :
         std::vector<Counts>{{1, 65535}, {2, 65535}, {3, 65534}, {257, 65535}, {65534, 65535}}) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        std::vector<uint8_t> bytes(size_t(c.S), 255), fast(size_t(c.D)), plain(size_t(c.D));
        kep::ResampleLinePlannedBytes(plan, fast.data(), bytes.data(), 1);
        KepScaleBilinearGray(plain.data(), bytes.data(), c.D, c.S);
        EXPECT_TRUE(SameBytes(fast, plain)) << c.D << " " << c.S;
        std::vector<uint16_t> words(size_t(c.S), 65535), wfast(size_t(c.D)), wplain(size_t(c.D));
        kep::ResampleLinePlannedWords(plan, wfast.data(), words.data());
        KepScaleBilinearLineGray16(wplain.data(), words.data(), c.D, c.S);
        EXPECT_TRUE(SameBytes(wfast, wplain)) << c.D << " " << c.S;
    }
}

// Ratios whose plans hold runs of 0 to 3 whole pixels (or one more), which
// take the fixed-run reducer, and wider or uneven ones, which take the
// general walk, against the one-shot routines in every integer layout.
TEST(LinePlan, EvenAndUnevenRunsMatchTheOneShotRoutines) {
    std::mt19937 random(15);
    for (const Counts &c : std::vector<Counts>{{2047, 2048},
                                               {2048, 4096},
                                               {1515, 4096},
                                               {1001, 3000},
                                               {999, 3001},
                                               {3, 13},
                                               {7, 31},
                                               {5, 29},
                                               {11, 65535},
                                               {1, 2},
                                               {1, 3},
                                               {2, 5},
                                               {3, 7},
                                               {64, 255},
                                               {63, 257}}) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_TRUE(kep::PlanReady(plan)) << c.D << " " << c.S;
        for (int32_t channels : {1, 3, 4}) {
            auto source = RandomSamples<uint8_t>(random, size_t(c.S) * channels);
            std::vector<uint8_t> fast(size_t(c.D) * channels + 1, 0xEE), plain = fast;
            kep::ResampleLinePlannedBytes(plan, fast.data(), source.data(), channels);
            if (channels == 1) KepScaleBilinearGray(plain.data(), source.data(), c.D, c.S);
            if (channels == 3) KepScaleBilinearChunks(plain.data(), source.data(), c.D, c.S);
            if (channels == 4) kep::ResampleLineQuad(plain.data(), source.data(), c.D, c.S);
            ASSERT_TRUE(SameBytes(fast, plain)) << c.D << " " << c.S << " channels " << channels;
        }
        for (uint16_t fill : {uint16_t(0), uint16_t(65535)}) {
            auto words = RandomSamples<uint16_t>(random, size_t(c.S));
            if (fill) words.assign(words.size(), fill);
            std::vector<uint16_t> wfast(size_t(c.D) + 1, 0xEEEE), wplain = wfast;
            kep::ResampleLinePlannedWords(plan, wfast.data(), words.data());
            KepScaleBilinearLineGray16(wplain.data(), words.data(), c.D, c.S);
            ASSERT_TRUE(SameBytes(wfast, wplain)) << c.D << " " << c.S << " words";
        }
    }
}

}  // namespace

namespace {

// Every row of the 8-bit and bilevel tables that runs against the one-shot
// reducer, on random lines and on lines of maxima where the running sums
// reach their bound, for ratios up to the largest run of whole pixels the
// running sums take (255) and just past it, where the plan has no columns
// (16-bit: tests/kernels/); the bilevel rows on the line's bits.
TEST(LinePlan, RunningSumReductionsMatchTheOneShotReducer) {
    std::mt19937 random(21);
    std::vector<Counts> counts{{1, 2},       {1, 256},     {1, 257},     {2, 513},    {2, 515}, {7, 9},
                               {8, 17},      {9, 31},      {15, 16},     {16, 33},    {17, 40}, {255, 256},
                               {1515, 4096}, {2047, 4095}, {100, 25600}, {100, 25800}};
    for (int i = 0; i < 60; ++i) {
        const int32_t D = 1 + static_cast<int32_t>(random() % 300);
        counts.push_back({D, D + 1 + static_cast<int32_t>(random() % (4 * D + 20))});
    }
    for (const Counts &c : counts) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_EQ(plan.prefix != nullptr, plan.mostWhole <= 255) << c.D << " " << c.S;
        for (int fill = 0; fill < 3; ++fill) {
            auto source = RandomSamples<uint8_t>(random, size_t(c.S));
            if (fill == 1) source.assign(source.size(), 255);
            std::vector<uint8_t> oneShot(size_t(c.D) + 1, 0xEE);
            KepScaleBilinearGray(oneShot.data(), source.data(), c.D, c.S);
            for (const kep::ReduceBytesForm &form : RowsThatRun(kep::ReduceGrayForms, plan)) {
                std::vector<uint8_t> fast(size_t(c.D) + 1, 0xEE);
                form.run(plan, fast.data(), source.data());
                EXPECT_TRUE(SameBytes(fast, oneShot))
                    << c.D << " " << c.S << " fill " << fill << " " << form.name;
            }
            // The same pixels packed, a set pixel for 255.
            if (fill != 2) {
                std::vector<uint8_t> bits((size_t(c.S) + 7) / 8, 0), unpacked(size_t(c.S));
                for (int32_t j = 0; j < c.S; ++j) {
                    if (source[size_t(j)] & 1) bits[size_t(j) >> 3] |= uint8_t(0x80 >> (j & 7));
                    unpacked[size_t(j)] = source[size_t(j)] & 1 ? 255 : 0;
                }
                std::vector<uint8_t> bitShot(size_t(c.D) + 1, 0xEE), scratch(size_t(c.S) + 64);
                KepScaleBilinearGray(bitShot.data(), unpacked.data(), c.D, c.S);
                for (const kep::ReduceBitsForm &form : RowsThatRun(kep::ReduceBitsForms, plan)) {
                    std::vector<uint8_t> fast(size_t(c.D) + 1, 0xEE);
                    form.run(plan, fast.data(), bits.data(), 0, scratch.data());
                    EXPECT_TRUE(SameBytes(fast, bitShot)) << c.D << " " << c.S << " bits " << form.name;
                }
            }
            std::vector<uint8_t> chunks = RandomSamples<uint8_t>(random, 3 * size_t(c.S));
            if (fill == 1) chunks.assign(chunks.size(), 255);
            std::vector<uint8_t> cfast(3 * size_t(c.D) + 1, 0xEE), cplain = cfast;
            kep::ResampleLinePlannedBytes(plan, cfast.data(), chunks.data(), 3);
            KepScaleBilinearChunks(cplain.data(), chunks.data(), c.D, c.S);
            EXPECT_TRUE(SameBytes(cfast, cplain)) << c.D << " " << c.S << " chunks";
        }
    }
}

// Reductions by byte blocks, 1 and 3 channels, in both vector forms and
// the plain walk, against the one-shot reducers: ratios from just above 1
// to just past the three source pixels a step the blocks take, odd and
// short lines where the windows leave a long tail, and fills that put the
// sums at their bound (maxima), at zero, and alternating so each block's
// shuffles are seen to pick the right bytes.
TEST(LinePlan, ByteBlockReductionsMatchTheOneShotReducers) {
    std::mt19937 random(37);
    struct Case {
        Counts counts;
        bool blocks;  // whether the plan must hold blocks of one channel
    };
    std::vector<Case> cases{{{1515, 4096}, true}, {{1516, 4096}, true}, {{2048, 4095}, true},
                            {{3, 7}, false},      {{5, 6}, false},      {{16, 17}, false},
                            {{16, 48}, true},     {{16, 49}, false},    {{40, 100}, true},
                            {{100, 301}, false},  {{255, 256}, true},   {{1000, 2999}, true}};
    for (int i = 0; i < 80; ++i) {
        const int32_t D = 1 + static_cast<int32_t>(random() % 400);
        cases.push_back({{D, D + 1 + static_cast<int32_t>(random() % (2 * D + 8))}, false});
    }
    for (const Case &test : cases) {
        const Counts c = test.counts;
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        if (test.blocks) {
            EXPECT_GT(plan.grayBlocks.count, 0u) << c.D << " " << c.S;
        }
        for (int fill = 0; fill < 4; ++fill) {
            for (int32_t channels : {1, 3}) {
                const size_t in = size_t(c.S) * channels, out = size_t(c.D) * channels;
                auto source = RandomSamples<uint8_t>(random, in);
                for (size_t j = 0; j < in; ++j) {
                    if (fill == 1) source[j] = 255;
                    if (fill == 2) source[j] = 0;
                    if (fill == 3) source[j] = (j / channels + j % channels) % 2 ? 255 : 0;
                }
                std::vector<uint8_t> oneShot(out + 1, 0xEE);
                if (channels == 1) KepScaleBilinearGray(oneShot.data(), source.data(), c.D, c.S);
                else KepScaleBilinearChunks(oneShot.data(), source.data(), c.D, c.S);
                const std::string at = std::to_string(c.D) + " " + std::to_string(c.S) + " fill " +
                                       std::to_string(fill) + " channels " + std::to_string(channels);
                // The rows of the table that this processor runs, the blocks among them.
                for (const kep::ReduceBytesForm &form :
                     RowsThatRun(channels == 1 ? kep::ReduceGrayForms : kep::ReduceRgbForms, plan)) {
                    std::vector<uint8_t> fast(out + 1, 0xEE);
                    form.run(plan, fast.data(), source.data());
                    EXPECT_TRUE(SameBytes(fast, oneShot)) << at << " " << form.name;
                }
                std::vector<uint8_t> plain(out + 1, 0xEE);
                kep::ReduceBytesPlain(plan, plain.data(), source.data(), channels);
                EXPECT_TRUE(SameBytes(plain, oneShot)) << at;
            }
        }
    }
}

// Packed bilevel lines from every bit offset, by every row of the bilevel
// table that runs, against the one-shot reducer of the unpacked line;
// runs of set pixels make the sums reach 255 x 255 x (whole + 2).
TEST(LinePlan, BitLineReductionsMatchTheUnpackedLine) {
    std::mt19937 random(23);
    for (const Counts &c : std::vector<Counts>{{1, 2},
                                               {1, 256},
                                               {3, 8},
                                               {7, 9},
                                               {5, 64},
                                               {15, 16},
                                               {16, 33},
                                               {40, 109},
                                               {1515, 4096},
                                               {100, 25600}}) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_NE(plan.prefix, nullptr) << c.D << " " << c.S;
        for (int32_t skip = 0; skip < 8; ++skip)
            for (int fill = 0; fill < 2; ++fill) {
                std::vector<uint8_t> bits =
                    RandomSamples<uint8_t>(random, (size_t(skip) + size_t(c.S) + 7) / 8);
                if (fill) bits.assign(bits.size(), 0xFF);
                std::vector<uint8_t> unpacked(size_t(c.S));
                for (int32_t j = 0; j < c.S; ++j)
                    unpacked[size_t(j)] = (bits[size_t(skip + j) >> 3] >> (7 - ((skip + j) & 7))) & 1 ? 255
                                                                                                      : 0;
                std::vector<uint8_t> oneShot(size_t(c.D) + 1, 0xEE), work(size_t(c.S) + 64);
                KepScaleBilinearGray(oneShot.data(), unpacked.data(), c.D, c.S);
                for (const kep::ReduceBitsForm &form : RowsThatRun(kep::ReduceBitsForms, plan)) {
                    std::vector<uint8_t> fast(size_t(c.D) + 1, 0xEE);
                    form.run(plan, fast.data(), bits.data(), skip, work.data());
                    EXPECT_TRUE(SameBytes(fast, oneShot))
                        << c.D << " " << c.S << " skip " << skip << " " << form.name;
                }
            }
    }
}

// Every row of the float table the processor runs (four pixels at a time
// with SSE2 and AVX, eight with AVX2, the walk) against the one-shot
// reducer, for plans of runs of 0 to 3 whole pixels (or one more) and
// others, on floats of every kind.
TEST(LinePlan, FloatLanesMatchTheOneShotReducer) {
    std::mt19937 random(24);
    int taken = 0;
    for (const Counts &c : std::vector<Counts>{{7, 8},
                                               {10, 19},
                                               {1515, 4096},
                                               {2048, 4096},
                                               {5, 13},
                                               {9, 31},
                                               {100, 377},
                                               {33, 160},
                                               {3, 17},
                                               {6, 7},
                                               {13, 14}}) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        auto floats = RandomFloats(random, size_t(c.S));
        std::vector<float> plain(size_t(c.D) + 1, 7.0f);
        KepScaleBilinearLineFloat(plain.data(), floats.data(), c.D, c.S);
        for (const kep::ReduceFloatForm &form : RowsThatRun(kep::ReduceFloatForms, plan)) {
            std::vector<float> out(size_t(c.D) + 1, 7.0f);
            form.run(plan, out.data(), floats.data());
            if (form.fits) ++taken;
            EXPECT_TRUE(SameBytes(out, plain)) << c.D << " " << c.S << " " << form.name;
        }
    }
    EXPECT_GT(taken, 0);
}

// Float lines of every kind of value (negatives, values near whole numbers,
// huge ones, zeros of both signs, subnormals, infinities, NaN) reduced eight
// pixels a round against the one-shot reducer, at ratios from just above 1
// to just below 3 and at lengths around a round's and the windows' reach.
TEST(LinePlan, FloatBlocksMatchTheOneShotReducer) {
    std::mt19937 random(25);
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-45f,
                              -3e-39f,
                              1.0f,
                              -1.0f,
                              0.99999994f,
                              255.0f,
                              3.4e38f,
                              -3.4e38f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              16777215.0f,
                              0.5f,
                              2.5f};
    int taken = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t D = trial < 40 ? 1 + trial : 1 + static_cast<int32_t>(random() % 700);
        const int32_t S = D + 1 + static_cast<int32_t>(random() % (2 * D + 1));  // S / D below 3
        std::vector<uint8_t> memory(kep::LinePlanBytes(D, S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), D, S);
        auto floats = RandomFloats(random, size_t(S));
        for (float &f : floats) {
            const uint32_t kind = random() % 8;
            if (kind == 0) f = specials[random() % (sizeof(specials) / sizeof(specials[0]))];
            else if (kind == 1)
                f = std::nextafter(static_cast<float>(static_cast<int32_t>(random() % 2001) - 1000), 0.0f);
            else if (kind == 2) f = static_cast<float>(static_cast<int32_t>(random() % 513) - 256);
        }
        std::vector<float> plain(size_t(D) + 1, 7.0f);
        KepScaleBilinearLineFloat(plain.data(), floats.data(), D, S);
        for (const kep::ReduceFloatForm &form : RowsThatRun(kep::ReduceFloatForms, plan)) {
            if (std::string(form.name) != "blocks_avx2") continue;
            std::vector<float> blocks(size_t(D) + 1, 7.0f);
            form.run(plan, blocks.data(), floats.data());
            ++taken;
            ASSERT_TRUE(SameBytes(blocks, plain)) << D << " " << S;
        }
    }
    if (kep::CpuHasAvx2()) {
        EXPECT_GT(taken, 0);
    }
}

}  // namespace
