// Whole-factor line scaling: the factor table for every layout, bilevel
// bits written in place, the largest reduction index, and the factors that
// name no scale touching nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kepxfm.h"
#include "line_buffers.h"

namespace {

using kep::test::FencedSource;
using kep::test::GuardedLine;

// Source pixel of destination pixel i, and how many source pixels a call
// may read, for a factor already reduced to its signed 16 bits.
uint64_t SourceIndex(uint64_t i, int32_t factor) {
    // A reduction steps |factor| source pixels at a time: at factor -2, pixel 3 reads source pixel
    // 6. The product is taken in 64 bits so that callers can multiply it by the pixel size without
    // wrapping.
    if (factor < 0) return i * static_cast<uint64_t>(-factor);
    // An enlargement repeats each source pixel factor times through integer division: at factor 3,
    // pixels 0 to 2 read source 0 and pixels 3 to 5 read source 1. Factors 1 and -1 both come out
    // as a plain copy.
    return i / static_cast<uint64_t>(factor);
}
// Gives the smallest source that a call needs, so a fenced source of this size faults on one pixel
// too many. The count must be at least 1, because count - 1 is unsigned and would wrap at 0.
uint64_t SourcePixels(uint32_t count, int32_t factor) {
    // The last index read, plus one: 3 pixels at factor -2 read sources 0, 2 and 4, so 5 pixels
    // are needed and none after the last one read.
    if (factor < 0) return (uint64_t{count} - 1) * static_cast<uint64_t>(-factor) + 1;
    // Rounds up, since a run cut short still needs its source pixel: 5 pixels at factor 3 give (5
    // + 3 - 1) / 3 = 2.
    return (uint64_t{count} + factor - 1) / factor;
}

using ByteRoutine = void (*)(uint8_t *, const uint8_t *, int32_t, int32_t);

// Puts routines of different sample types behind one byte signature, so a single test loop can
// size, fill and compare lines knowing only the bytes per pixel.
struct Layout {
    const char *name;
    size_t pixelBytes;
    ByteRoutine scale;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer. Bilevel
// lines are not in the table because their pixels are single bits and cannot be compared by whole
// bytes.
const Layout kLayouts[] = {
    {"Gray", 1,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleFactorGray(d, s, dc, sc); }},
    {"Chunks", 3,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleFactorChunks(d, s, dc, sc); }},
    {"Gray12", 2,
     [](uint8_t *d, const uint8_t *s, int32_t c, int32_t f) {
         KepScaleFactorGray12(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s), c, f);
     }},
    {"Gray16", 2,
     [](uint8_t *d, const uint8_t *s, int32_t c, int32_t f) {
         KepScaleFactorGray16(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s), c, f);
     }},
    {"Float", 4,
     [](uint8_t *d, const uint8_t *s, int32_t c, int32_t f) {
         KepScaleFactorFloat(reinterpret_cast<float *>(d), reinterpret_cast<const float *>(s), c, f);
     }},
};

// An argument whose low 16 bits are `low` and whose upper bits are junk.
int32_t WithHighBits(int32_t low, std::mt19937 &random) {
    // The mask drops the sign extension of a negative value: -2 is 0xFFFFFFFE and keeps only
    // 0xFFFE. Without it the OR would set every upper bit and no junk would get through.
    return static_cast<int32_t>((random() << 16) | (static_cast<uint32_t>(low) & 0xFFFFu));
}

// Draws the bit width first and the value second, so short lengths turn up about as often as long
// ones. Width 4 gives 1 to 15. The limit must be at least 1, and results never pass 65,535.
uint32_t RandomUpTo(uint32_t limit, std::mt19937 &random) {
    uint32_t bits = std::uniform_int_distribution<uint32_t>(1, 16)(random);
    uint32_t top = std::min(limit, (1u << bits) - 1);
    return std::uniform_int_distribution<uint32_t>(1, top)(random);
}

// A factor from -32,767 to 32,767 other than 0, every magnitude alike, with
// the count limited so that a reduction reads at most a few million pixels.
void RandomCase(std::mt19937 &random, uint32_t &count, int32_t &factor) {
    int32_t magnitude = static_cast<int32_t>(RandomUpTo(32767, random));
    factor = random() % 2 ? magnitude : -magnitude;
    // At magnitude 32,767 the limit is 4,194,304 / 32,767 + 1 = 129 pixels, which read up to 128 *
    // 32,767 + 1 = 4,194,177 source pixels. Small magnitudes run into the 65,535 cap instead.
    count = RandomUpTo(factor < 0 ? std::min<uint32_t>(65535, (1u << 22) / magnitude + 1) : 65535, random);
}

void FillRandom(uint8_t *bytes, size_t count, std::mt19937 &random) {
    // Each draw supplies four bytes, and the last copy is trimmed to what remains: for 6 bytes the
    // second copy takes 2. A full copy there would run past the end of the buffer.
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word = random();
        std::memcpy(bytes + i, &word, std::min<size_t>(4, count - i));
    }
}

// Pixel 0 is the most significant bit of its byte. Index 10 lies in byte 1 under mask 0x80 >> 2 =
// 0x20.
bool BitAt(const uint8_t *line, uint64_t index) { return line[index >> 3] & (0x80u >> (index & 7u)); }

TEST(FactorLineTest, GrayReducesAndEnlarges) {
    struct Case {
        std::vector<uint8_t> source;
        int32_t count, factor;
        std::vector<uint8_t> expected;
    };
    // The second case ends inside a run: 5 pixels at factor 3 are three of the first sample and
    // two of the second. The last two show that 1 and -1 copy alike.
    const Case cases[] = {
        {{10, 20, 30, 40, 50}, 3, -2, {10, 30, 50}},
        {{10, 20, 30}, 5, 3, {10, 10, 10, 20, 20}},
        {{10, 20, 30}, 3, 1, {10, 20, 30}},
        {{10, 20, 30}, 3, -1, {10, 20, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " factor " + std::to_string(c.factor));
        // Exactly the source pixels the factor needs, then a page that faults.
        FencedSource source(c.source.size());
        ASSERT_TRUE(source.valid());
        std::memcpy(source.data(), c.source.data(), c.source.size());
        GuardedLine destination(c.expected.size());
        KepScaleFactorGray(destination.data(), source.data(), c.count, c.factor);
        EXPECT_TRUE(destination.GuardsIntact());
        EXPECT_EQ(destination.bytes(), c.expected);
    }
}

TEST(FactorLineTest, ChunksRepeatWholePixels) {
    const uint8_t source[9] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32};
    // Three-byte pixels do not line up with power-of-two words, so the same line is checked at all
    // eight remainders modulo 8.
    for (size_t alignment = 0; alignment < 8; ++alignment) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        GuardedLine destination(12, alignment);
        KepScaleFactorChunks(destination.data(), source, 4, 2);
        EXPECT_TRUE(destination.GuardsIntact());
        EXPECT_EQ(destination.bytes(), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x10, 0x11, 0x12, 0x20, 0x21,
                                                             0x22, 0x20, 0x21, 0x22}));
    }
}

TEST(FactorLineTest, FloatValuesMoveAsTheirBits) {
    // A signalling NaN, a quiet NaN with a payload and a negative zero: values that float
    // arithmetic or a conversion could alter. The results are compared as integers because a NaN
    // is unequal to itself and -0.0 equals 0.0.
    const uint32_t bits[3] = {0x7F800001u, 0xFFC12345u, 0x80000000u};
    float source[3], destination[6];
    std::memcpy(source, bits, sizeof bits);
    KepScaleFactorFloat(destination, source, 6, 2);
    for (int i = 0; i < 6; ++i) {
        uint32_t out;
        std::memcpy(&out, &destination[i], 4);
        EXPECT_EQ(out, bits[i / 2]) << "pixel " << i;
    }
}

TEST(FactorLineTest, EveryLayoutFollowsTheFactorTableOnRandomLines) {
    std::mt19937 random(1357);
    for (const Layout &layout : kLayouts) {
        for (int trial = 0; trial < 60; ++trial) {
            uint32_t count;
            int32_t factor;
            RandomCase(random, count, factor);
            // Even trials take -1 and odd ones 1, so trials 0 and 1 run both copies at the full
            // 65,535 pixels, and trials 2 and 3 at a random count.
            if (trial < 4) factor = trial % 2 ? 1 : -1;  // both copies
            if (trial < 2) count = 65535;
            SCOPED_TRACE(std::string(layout.name) + " count " + std::to_string(count) + " factor " +
                         std::to_string(factor));
            const size_t unit = layout.pixelBytes;
            FencedSource source(SourcePixels(count, factor) * unit);
            ASSERT_TRUE(source.valid());
            FillRandom(source.data(), source.size(), random);
            GuardedLine destination(count * unit, random() % 8);
            // Only the routine sees the junk in the upper halves; the checks below use the clean
            // count and factor, so they hold only if the low 16 bits alone decide.
            layout.scale(destination.data(), source.data(), WithHighBits(static_cast<int32_t>(count), random),
                         WithHighBits(factor, random));
            ASSERT_TRUE(destination.GuardsIntact());
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(destination.data() + i * unit,
                                      source.data() + SourceIndex(i, factor) * unit, unit),
                          0)
                    << "pixel " << i;
        }
    }
}

// The enlargements written with their run length known (2, 3, 4) and the
// next one, at counts that end on a whole run and inside one.
TEST(FactorLineTest, SmallEnlargementsRepeatEveryPixel) {
    std::mt19937 random(2468);
    // Counts below the factor stay inside the first run. Count 8 is four whole runs at factor 2,
    // but at factor 3 it is two runs and two pixels of a third.
    const uint32_t kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 1001};
    for (const Layout &layout : kLayouts) {
        for (int32_t factor = 2; factor <= 5; ++factor) {
            for (uint32_t count : kCounts) {
                SCOPED_TRACE(std::string(layout.name) + " count " + std::to_string(count) + " factor " +
                             std::to_string(factor));
                const size_t unit = layout.pixelBytes;
                FencedSource source(SourcePixels(count, factor) * unit);
                ASSERT_TRUE(source.valid());
                FillRandom(source.data(), source.size(), random);
                GuardedLine destination(count * unit, random() % 8);
                layout.scale(destination.data(), source.data(), static_cast<int32_t>(count), factor);
                ASSERT_TRUE(destination.GuardsIntact());
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_EQ(
                        std::memcmp(destination.data() + i * unit, source.data() + (i / factor) * unit, unit),
                        0)
                        << "pixel " << i;
            }
        }
    }
}

// count 65,535 at factor -32,767 reads source pixel 2,147,352,578, which is
// 8 GB into a float line.  The source is a sparse mapping: only the pages
// marked below hold memory, the rest read as zero.
TEST(FactorLineTest, LargestReductionReachesItsLastPixel) {
    const uint32_t count = 65535;
    const int32_t factor = -32767;
    const uint64_t last = uint64_t{count - 1} * 32767;
    ASSERT_EQ(last, 2147352578u);
    // These are destination pixels: the first three, one in the middle and the last two. Pixel i
    // reads source pixel i * 32,767.
    const uint32_t marked[] = {0, 1, 2, 32768, 65533, 65534};
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const size_t unit = layout.pixelBytes;
        FencedSource source((last + 1) * unit);
        // The skip leaves the whole test, so the remaining layouts and the bilevel part below do
        // not run either.
        if (!source.valid()) GTEST_SKIP() << "no room for a sparse 8 GB mapping";
        // The fill byte runs from 0x40 to 0x7F, so a marked pixel always differs from the zero
        // background. The offset needs 64 bits: the last float pixel starts at byte 8,589,410,312.
        for (uint32_t i : marked)
            std::memset(source.data() + i * uint64_t{32767} * unit, 0x40 + i % 64, unit);
        std::vector<uint8_t> destination(count * unit);
        layout.scale(destination.data(), source.data(), count, factor);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t expected = 0;
            for (uint32_t m : marked)
                if (m == i) expected = static_cast<uint8_t>(0x40 + i % 64);
            for (size_t b = 0; b < unit; ++b) ASSERT_EQ(destination[i * unit + b], expected) << "pixel " << i;
        }
    }
    // The bilevel line is 2,147,352,579 bits long.
    FencedSource bits((last + 8) / 8);
    ASSERT_TRUE(bits.valid());
    for (uint32_t i : marked) {
        uint64_t position = i * uint64_t{32767};
        // Pixel 1 sits at bit 32,767, which is byte 4,095 under mask 0x01.
        bits.data()[position >> 3] |= static_cast<uint8_t>(0x80u >> (position & 7));
    }
    // Starting from all ones means each expected 0 bit has to be written. The 65,535 pixels take
    // 8,192 bytes with one bit to spare, which must still be 1 at the end.
    std::vector<uint8_t> destination((count + 7) / 8, 0xFF);
    KepScaleFactorBilevel(destination.data(), bits.data(), count, factor);
    for (uint32_t i = 0; i < count; ++i) {
        bool expected = false;
        for (uint32_t m : marked) expected = expected || m == i;
        ASSERT_EQ(BitAt(destination.data(), i), expected) << "pixel " << i;
    }
    EXPECT_TRUE(BitAt(destination.data(), count));  // the one bit past count
}

TEST(FactorLineTest, BilevelWritesOnlyTheBitsOfItsPixels) {
    struct Case {
        std::vector<uint8_t> source;
        int32_t count, factor;
        uint8_t before, after;
    };
    // Most rows come in pairs that differ only in the starting byte. Where all eight bits are
    // written the result is the same for both; where fewer are, the remaining low bits show the
    // old value.
    const Case cases[] = {
        // 1 0 1 1 doubled fills the byte.
        {{0xB0}, 8, 2, 0x00, 0xCF},
        {{0xB0}, 8, 2, 0xFF, 0xCF},
        // Pixels 0, 2, 4, 6 of 1 0 1 1 0 0 0 0 are 1 1 0 0; the low four bits
        // stay as they were.
        {{0xB0}, 4, -2, 0x0F, 0xCF},
        {{0xB0}, 4, -2, 0xF0, 0xC0},
        // 1 0 1 doubled and cut at five pixels: 1 1 0 0 1, the sixth bit and
        // beyond left alone.
        {{0xA0}, 5, 2, 0x00, 0xC8},
        {{0xA0}, 5, 2, 0xFF, 0xCF},
        // Factor 1 runs the enlarging walk: it too keeps the bits past count.
        {{0x00}, 3, 1, 0xFF, 0x1F},
        {{0xFF}, 3, -1, 0x00, 0xE0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " factor " + std::to_string(c.factor) + " over " +
                     std::to_string(c.before));
        GuardedLine destination(1, 0, c.before);
        KepScaleFactorBilevel(destination.data(), c.source.data(), c.count, c.factor);
        EXPECT_TRUE(destination.GuardsIntact());
        EXPECT_EQ(destination.bytes(), std::vector<uint8_t>{c.after});
    }
}

TEST(FactorLineTest, BilevelFollowsTheFactorTableOnRandomLines) {
    std::mt19937 random(8642);
    for (int trial = 0; trial < 200; ++trial) {
        uint32_t count;
        int32_t factor;
        RandomCase(random, count, factor);
        if (trial < 4) factor = trial % 2 ? 1 : -1;
        if (trial < 2) count = 65535;
        SCOPED_TRACE("count " + std::to_string(count) + " factor " + std::to_string(factor));
        FencedSource source((SourcePixels(count, factor) + 7) / 8);
        ASSERT_TRUE(source.valid());
        FillRandom(source.data(), source.size(), random);
        GuardedLine destination((count + 7) / 8);
        // The old contents are kept because the bits after the last pixel share its byte and can
        // only be judged against what was there.
        const std::vector<uint8_t> before = destination.original();
        KepScaleFactorBilevel(destination.data(), source.data(),
                              WithHighBits(static_cast<int32_t>(count), random),
                              WithHighBits(factor, random));
        ASSERT_TRUE(destination.GuardsIntact());
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(BitAt(destination.data(), i), BitAt(source.data(), SourceIndex(i, factor)))
                << "pixel " << i;
        // Runs to the next byte boundary: count 13 checks bits 13, 14 and 15, and count 16 checks
        // none.
        for (uint32_t i = count; i % 8 != 0; ++i)
            ASSERT_EQ(BitAt(destination.data(), i), BitAt(before.data(), i)) << "bit " << i;
    }
}

TEST(FactorLineTest, NoScaleAndNoCountTouchNothing) {
    // Low 16 bits 0 or 0x8000 (-32,768) name no scale; a count is zero when
    // its low 16 bits are.
    const int32_t noScale[] = {0, 0x10000, 0x8000, static_cast<int32_t>(0xFFFF8000u)};
    const int32_t scales[] = {1, -1, 2, -2, 32767, -32767};
    FencedSource nothing(0);  // any read faults
    ASSERT_TRUE(nothing.valid());
    // Sized for the longest line of the widest layout, so one buffer serves every call. As no call
    // may write, a single check after the last one covers them all.
    GuardedLine destination(65535 * 4);
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // The count is a full line here, so only the factor can stop the call; in the loop below
        // the factors are valid and only the count can.
        for (int32_t factor : noScale) layout.scale(destination.data(), nothing.data(), 65535, factor);
        for (int32_t factor : scales) {
            layout.scale(destination.data(), nothing.data(), 0, factor);
            layout.scale(destination.data(), nothing.data(), 0x10000, factor);
        }
    }
    for (int32_t factor : noScale) KepScaleFactorBilevel(destination.data(), nothing.data(), 65535, factor);
    for (int32_t factor : scales) KepScaleFactorBilevel(destination.data(), nothing.data(), 0, factor);
    EXPECT_TRUE(destination.Untouched());
}

}  // namespace
