// Bilevel reductions by bit blocks against the unpacked line reduced by
// the plain walk, byte for byte: many size pairs around the ratios that
// take blocks (between 1/3 and 1), every bit offset, random, empty, full and
// striped lines, with AVX2 and with SSSE3 where the processor has them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "lines/line_plan.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"

namespace {

struct Counts {
    int32_t D, S;
};

// Ratios near 0.37 and 0.5 and across the range that blocks take, on odd
// and even widths, beside sizes that take none (D = 1, short lines, a
// reduction by more than three, totals of at most 255).
std::vector<Counts> BitCounts() {
    std::vector<Counts> counts = {{1515, 4096}, {1, 4096},    {1, 200},     {40, 109},
                                  {47, 128},    {60, 127},    {64, 129},    {333, 1001},
                                  {100, 400},   {2048, 4096}, {2047, 4095}, {2049, 4097},
                                  {4000, 4001}, {999, 1000},  {129, 130},   {300, 899}};
    for (int32_t S : {121, 128, 255, 513, 1023, 1777, 3001})
        for (double ratio : {0.34, 0.37, 0.3701, 0.4, 0.499, 0.5, 0.501, 0.62, 0.75, 0.9, 0.97})
            counts.push_back({static_cast<int32_t>(S * ratio), S});
    return counts;
}

enum class Fill { kRandom, kClear, kSet, kStripes, kRuns };

std::vector<uint8_t> BitLine(std::mt19937 &random, Fill fill, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    const uint32_t period = 1 + random() % 11;
    bool on = false;
    for (size_t m = 0; m < bytes; ++m) {
        uint32_t byte = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            const size_t x = 8 * m + b;
            bool set = false;
            switch (fill) {
            case Fill::kRandom: set = random() & 1; break;
            case Fill::kClear: set = false; break;
            case Fill::kSet: set = true; break;
            case Fill::kStripes: set = (x / period) % 2 == 0; break;
            case Fill::kRuns:
                if (random() % 7 == 0) on = !on;
                set = on;
                break;
            }
            byte |= static_cast<uint32_t>(set) << (7 - b);
        }
        out[m] = static_cast<uint8_t>(byte);
    }
    return out;
}

std::vector<uint8_t> Unpacked(const std::vector<uint8_t> &bits, int32_t skip, int32_t S) {
    std::vector<uint8_t> out(static_cast<size_t>(S));
    for (int32_t j = 0; j < S; ++j) {
        const int32_t x = skip + j;
        out[static_cast<size_t>(j)] = (bits[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return out;
}

TEST(BitBlocks, ReductionsMatchTheUnpackedLine) {
    std::mt19937 random(37);
    int taken = 0;
    for (const Counts &c : BitCounts()) {
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.D, c.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S);
        ASSERT_NE(plan.steps, nullptr) << c.D << " " << c.S;
        for (int32_t skip = 0; skip < 8; ++skip)
            for (Fill fill : {Fill::kRandom, Fill::kClear, Fill::kSet, Fill::kStripes, Fill::kRuns}) {
                const std::string at = std::to_string(c.D) + " from " + std::to_string(c.S) + " skip " +
                                       std::to_string(skip) + " fill " +
                                       std::to_string(static_cast<int>(fill));
                // Exactly the bytes that hold the pixels: a read past them
                // shows under the address sanitizer.
                const auto bits =
                    BitLine(random, fill, (static_cast<size_t>(skip) + static_cast<size_t>(c.S) + 7) / 8);
                const auto unpacked = Unpacked(bits, skip, c.S);
                std::vector<uint8_t> expected(static_cast<size_t>(c.D) + 1, 0xEE);
                kep::ReduceBytesPlain(plan, expected.data(), unpacked.data(), 1);
                std::vector<uint8_t> oneShot = expected;
                KepScaleBilinearGray(oneShot.data(), unpacked.data(), c.D, c.S);
                ASSERT_EQ(expected, oneShot) << at;

                // The walk needs the split pixels' places, which plans of
                // up to 255 whole pixels a step hold.
                if (plan.splitAt) {
                    std::vector<uint8_t> walk(expected.size(), 0xEE);
                    kep::ReduceBitsPlain(plan, walk.data(), bits.data(), skip);
                    EXPECT_EQ(walk, expected) << at;
                }
                // Every row of the bilevel table this processor runs and the
                // plan fits (kernels/reduce/bilevel.h), the bit blocks among them.
                size_t count = 0;
                const kep::ReduceBitsForm *forms = kep::ReduceBitsForms(&count);
                for (size_t i = 0; i < count; ++i) {
                    const kep::ReduceBitsForm &form = forms[i];
                    if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(plan))) continue;
                    std::vector<uint8_t> fast(expected.size(), 0xEE),
                        scratch(static_cast<size_t>(skip + c.S) + 16);
                    form.run(plan, fast.data(), bits.data(), skip, scratch.data());
                    if (std::string(form.name).rfind("blocks_", 0) == 0) ++taken;
                    EXPECT_EQ(fast, expected) << at << " " << form.name;
                }
            }
    }
    // Every processor with byte shuffles takes the blocks for some of these.
    if (kep::CpuHasSsse3()) {
        EXPECT_GT(taken, 0);
    }
}

// Which plans get blocks: those of ratios above 1/3 on lines of 16 bytes
// or more whose totals exceed 255, and no others.
TEST(BitBlocks, MadeOnlyWhereTheirSumsHold) {
    struct Case {
        Counts counts;
        bool blocks;
    };
    for (const Case &c : std::vector<Case>{{{1515, 4096}, true},
                                           {{2048, 4096}, true},
                                           {{1, 4096}, false},        // thousands of whole pixels
                                           {{1000, 4096}, false},     // three or four whole pixels
                                           {{40, 109}, false},        // 14 bytes of line
                                           {{4000, 4001}, false}}) {  // totals of 255
        std::vector<uint8_t> memory(kep::LinePlanBytes(c.counts.D, c.counts.S));
        kep::LinePlan plan;
        kep::PrepareLinePlan(&plan, memory.data(), c.counts.D, c.counts.S);
        EXPECT_EQ(plan.bitBlocks.count > 0, c.blocks) << c.counts.D << " " << c.counts.S;
        if (c.blocks) {
            EXPECT_EQ(plan.bitBlocks.count, (static_cast<uint32_t>(c.counts.D) + 7) / kep::kBitBlockPixels);
        }
    }
}

}  // namespace
