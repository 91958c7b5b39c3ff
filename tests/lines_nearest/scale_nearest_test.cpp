// Nearest-neighbour line scaling: which source pixel each layout picks, the
// packed bilevel bytes, 3-byte pixels at every alignment, counts at their
// limits, and nothing touched outside the two lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kepxfm.h"
#include "line_buffers.h"
#include "lines/scale_nearest.h"

namespace {

using kep::test::FencedSource;
using kep::test::GuardedLine;

// The last source pixel of each group (8-bit, bilevel, 3-byte layouts).
uint32_t LastOfGroup(uint32_t k, uint32_t s, uint32_t d) {
    // This is the ceiling of (k + 1) * s / d, less one. For s = 10 and d = 4, k = 0 gives (10 + 3)
    // / 4 - 1 = 2 and k = 3 gives (40 + 3) / 4 - 1 = 9, the end of the line. With s at least 1 the
    // quotient is at least 1, so the subtraction cannot wrap; d must not be 0.
    return static_cast<uint32_t>(((uint64_t{k} + 1) * s + d - 1) / d - 1);
}
// The first source pixel of each group (16-bit and float layouts).
uint32_t FirstOfGroup(uint32_t k, uint32_t s, uint32_t d) {
    // For s = 10 and d = 4, k = 3 gives 30 / 4 = 7, so the tail of the line is dropped where
    // LastOfGroup would reach pixel 9. As long as k < d the result stays below s.
    return static_cast<uint32_t>(uint64_t{k} * s / d);
}

using ByteRoutine = void (*)(uint8_t *, const uint8_t *, int32_t, int32_t);

// One row per routine whose pixels are whole bytes, so that a single loop can test them all
// through byte pointers. Bilevel lines pack eight pixels to a byte, do not fit this shape and have
// tests of their own.
struct Layout {
    const char *name;
    size_t pixelBytes;
    // Chooses the closed form that predicts the picks: LastOfGroup when true, FirstOfGroup when
    // false. A wrong flag makes correct output fail.
    bool lastOfGroup;
    // Arguments run destination, source, destination count, source count. Both counts are int32_t,
    // so swapping them compiles silently.
    ByteRoutine scale;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer; they
// only cast the byte pointers to the sample type of the routine.
const Layout kLayouts[] = {
    {"Gray", 1, true,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleGray(d, s, dc, sc); }},
    {"Chunks", 3, true,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) { KepScaleChunks(d, s, dc, sc); }},
    {"Gray12", 2, false,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleGray12(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s), dc, sc);
     }},
    {"Gray16", 2, false,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleGray16(reinterpret_cast<uint16_t *>(d), reinterpret_cast<const uint16_t *>(s), dc, sc);
     }},
    {"Float", 4, false,
     [](uint8_t *d, const uint8_t *s, int32_t dc, int32_t sc) {
         KepScaleFloat(reinterpret_cast<float *>(d), reinterpret_cast<const float *>(s), dc, sc);
     }},
};

// A count argument with junk in its upper 16 bits, which must be ignored.
int32_t WithHighBits(uint32_t count, std::mt19937 &random) {
    // The count must fit in 16 bits or the junk would merge with it. Count 5 with 0xABCD drawn
    // becomes 0xABCD0005, a negative argument that must still mean five pixels.
    return static_cast<int32_t>((random() << 16) | count);
}

// Line lengths spread over every order of magnitude up to 65,535.
uint32_t RandomLength(std::mt19937 &random) {
    // Drawing the bit width first makes short lines as likely as long ones; a single uniform draw
    // up to 65,535 would rarely give a length below 100. Width 1 yields only 1 and width 16 yields
    // 1 to 65,535, so the result is never 0.
    uint32_t bits = std::uniform_int_distribution<uint32_t>(1, 16)(random);
    return std::uniform_int_distribution<uint32_t>(1, (1u << bits) - 1)(random);
}

void FillRandom(uint8_t *bytes, size_t count, std::mt19937 &random) {
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word = random();
        // The last copy is cut to what is left: 7 bytes are written as 4 and then 3.
        std::memcpy(bytes + i, &word, std::min<size_t>(4, count - i));
    }
}

// Pixel 0 is the top bit of byte 0. Index 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
bool BitAt(const uint8_t *line, uint32_t index) { return line[index >> 3] & (0x80u >> (index & 7u)); }

// Runs `layout` from a fenced source of s pixels into a guarded destination
// of d pixels and checks every output pixel against the closed form.
void CheckAgainstClosedForm(const Layout &layout, uint32_t s, uint32_t d, size_t alignment,
                            std::mt19937 &random) {
    SCOPED_TRACE(std::string(layout.name) + " S=" + std::to_string(s) + " D=" + std::to_string(d) +
                 " alignment " + std::to_string(alignment));
    const size_t unit = layout.pixelBytes;
    FencedSource source(s * unit);
    // A failed ASSERT returns from this helper only; the calling test goes on with its next pair
    // of lengths.
    ASSERT_TRUE(source.valid());
    FillRandom(source.data(), source.size(), random);
    GuardedLine destination(d * unit, alignment);
    layout.scale(destination.data(), source.data(), WithHighBits(d, random), WithHighBits(s, random));
    ASSERT_TRUE(destination.GuardsIntact());
    const uint8_t *out = destination.data();
    for (uint32_t k = 0; k < d; ++k) {
        uint32_t index = layout.lastOfGroup ? LastOfGroup(k, s, d) : FirstOfGroup(k, s, d);
        // Comparing bytes rather than samples keeps random float patterns that happen to be NaN
        // from counting as mismatches. The assertion stops at the first wrong pixel, which avoids
        // up to 65,535 messages for one line.
        ASSERT_EQ(std::memcmp(out + k * unit, source.data() + index * unit, unit), 0) << "pixel " << k;
    }
}

// The expected picks are written out by hand, so this test does not depend on the closed forms the
// random tests use.
TEST(NearestLineTest, EachLayoutPicksItsRulesPixels) {
    struct Case {
        uint32_t s, d;
        std::vector<uint32_t> last, first;
    };
    // Each row lists the picks of both rules. In 3 to 5, output 1 takes pixel (2 * 3 + 4) / 5 - 1
    // = 1 by the last rule and 1 * 3 / 5 = 0 by the first.
    const Case cases[] = {
        {4, 2, {1, 3}, {0, 2}},
        {3, 5, {0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}},
        {10, 4, {2, 4, 7, 9}, {0, 2, 5, 7}},
    };
    for (const Layout &layout : kLayouts) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(layout.name) + " S=" + std::to_string(c.s) +
                         " D=" + std::to_string(c.d));
            const size_t unit = layout.pixelBytes;
            // Every byte of source pixel i holds 16 * i + its byte number.
            std::vector<uint8_t> source(c.s * unit);
            // The largest value is 16 * 9 + 3 = 147, so nothing wraps in a byte and no two source
            // bytes are alike. The high digit names the pixel and the low digit the byte within
            // it, so a swapped byte order shows up as well as a wrong pick.
            for (size_t b = 0; b < source.size(); ++b)
                source[b] = static_cast<uint8_t>(16 * (b / unit) + b % unit);
            GuardedLine destination(c.d * unit);
            layout.scale(destination.data(), source.data(), static_cast<int32_t>(c.d),
                         static_cast<int32_t>(c.s));
            EXPECT_TRUE(destination.GuardsIntact());
            const std::vector<uint32_t> &picks = layout.lastOfGroup ? c.last : c.first;
            std::vector<uint8_t> expected;
            for (uint32_t index : picks)
                expected.insert(expected.end(), source.begin() + index * unit,
                                source.begin() + (index + 1) * unit);
            EXPECT_EQ(destination.bytes(), expected);
        }
    }
}

TEST(NearestLineTest, SmallGrayLinesShrinkByTheirOwnRules) {
    const uint8_t gray[4] = {0, 1, 2, 3};
    // 9 is not a source value, so an output left unwritten cannot pass for a pick.
    uint8_t grayOut[2] = {9, 9};
    KepScaleGray(grayOut, gray, 2, 4);
    EXPECT_EQ(grayOut[0], 1);
    EXPECT_EQ(grayOut[1], 3);
    const uint16_t gray12[4] = {0, 1, 2, 3};
    uint16_t gray12Out[2] = {9, 9};
    KepScaleGray12(gray12Out, gray12, 2, 4);
    EXPECT_EQ(gray12Out[0], 0);
    EXPECT_EQ(gray12Out[1], 2);
}

// With s equal to d both rules reduce to pixel k, so the layouts must agree on a plain copy
// whichever rule they follow.
TEST(NearestLineTest, EqualCountsCopyTheLine) {
    std::mt19937 random(11);
    for (const Layout &layout : kLayouts) {
        for (uint32_t count : {1u, 2u, 7u, 1000u, 65535u}) {
            SCOPED_TRACE(std::string(layout.name) + " count " + std::to_string(count));
            FencedSource source(count * layout.pixelBytes);
            ASSERT_TRUE(source.valid());
            FillRandom(source.data(), source.size(), random);
            GuardedLine destination(source.size());
            layout.scale(destination.data(), source.data(), static_cast<int32_t>(count),
                         static_cast<int32_t>(count));
            EXPECT_TRUE(destination.GuardsIntact());
            EXPECT_EQ(std::memcmp(destination.data(), source.data(), source.size()), 0);
        }
    }
    // Bilevel lines copy their pixels; the bits past the last pixel are 1.
    const uint8_t bits[2] = {0x5A, 0x00};
    GuardedLine destination(2);
    // Twelve pixels fill one and a half bytes. The high half of the second byte comes from the
    // source as 0 and the low half is filled with ones, giving 0x0F although the source byte is
    // 0x00.
    KepScaleBilevel(destination.data(), bits, 12, 12);
    EXPECT_TRUE(destination.GuardsIntact());
    EXPECT_EQ(destination.bytes(), (std::vector<uint8_t>{0x5A, 0x0F}));
}

TEST(NearestLineTest, MatchesTheClosedFormsOnRandomLines) {
    std::mt19937 random(20240601);
    // Shrinking 65,535 to 1 must pick pixel 65,534 by the last rule and pixel 0 by the first.
    // Going from 65,535 to 65,534 skips a single pixel: the first one under the last rule, the
    // final one under the first rule.
    const uint32_t extremes[][2] = {{65535, 1}, {1, 65535}, {65535, 65534}, {65534, 65535},
                                    {65535, 2}, {2, 65535}, {1, 1}};
    for (const Layout &layout : kLayouts) {
        for (const auto &e : extremes) CheckAgainstClosedForm(layout, e[0], e[1], random() % 8, random);
        for (int trial = 0; trial < 40; ++trial)
            CheckAgainstClosedForm(layout, RandomLength(random), RandomLength(random), random() % 8, random);
    }
}

// The division walk keeps a running quotient instead of dividing; it must
// pick the very pixels of one division per pixel.
TEST(NearestLineTest, DivisionWalkMatchesOneDivisionPerPixel) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        // Trials 0 and 1 force the largest source and the largest destination, which random
        // lengths would seldom hit.
        uint32_t s = trial == 0 ? 65535 : RandomLength(random);
        uint32_t d = trial == 1 ? 65535 : RandomLength(random);
        SCOPED_TRACE("S=" + std::to_string(s) + " D=" + std::to_string(d));
        // One buffer of four bytes per pixel serves both routines; the 16-bit calls use just its
        // first half.
        FencedSource source(s * 4);
        ASSERT_TRUE(source.valid());
        FillRandom(source.data(), source.size(), random);
        std::vector<uint8_t> walk16(d * 2), plain16(d * 2), walk32(d * 4), plain32(d * 4);
        KepScaleGray16(reinterpret_cast<uint16_t *>(walk16.data()), source.as<uint16_t>(),
                       static_cast<int32_t>(d), static_cast<int32_t>(s));
        kep::ScaleByDivisionPlain(plain16.data(), source.data(), d, s, 2);
        KepScaleFloat(reinterpret_cast<float *>(walk32.data()), source.as<float>(), static_cast<int32_t>(d),
                      static_cast<int32_t>(s));
        kep::ScaleByDivisionPlain(plain32.data(), source.data(), d, s, 4);
        ASSERT_EQ(walk16, plain16);
        ASSERT_EQ(walk32, plain32);
    }
}

// The running-sum layouts walk four outputs at a time with running
// quotients; they must pick the very pixels of one division per pixel,
// lengths not a multiple of four and the largest counts among them.
TEST(NearestLineTest, RunningSumWalkMatchesOneDivisionPerPixel) {
    std::mt19937 random(8);
    for (int trial = 0; trial < 300; ++trial) {
        // The first 150 trials stay within 1 to 40 pixels, apart from the two forced maxima, so
        // lengths with each remainder modulo four turn up often. Later trials range over the full
        // span.
        uint32_t s = trial == 0 ? 65535 : trial < 150 ? 1 + random() % 40 : RandomLength(random);
        uint32_t d = trial == 1 ? 65535 : trial < 150 ? 1 + random() % 40 : RandomLength(random);
        SCOPED_TRACE("S=" + std::to_string(s) + " D=" + std::to_string(d));
        // Sized for the 3-byte layout; the gray calls read the same buffer as s single bytes.
        FencedSource source(s * 3);
        ASSERT_TRUE(source.valid());
        FillRandom(source.data(), source.size(), random);
        std::vector<uint8_t> walk8(d), plain8(d), walk24(d * 3), plain24(d * 3);
        KepScaleGray(walk8.data(), source.data(), static_cast<int32_t>(d), static_cast<int32_t>(s));
        kep::ScaleRunningSumPlain(plain8.data(), source.data(), d, s, 1);
        KepScaleChunks(walk24.data(), source.data(), static_cast<int32_t>(d), static_cast<int32_t>(s));
        kep::ScaleRunningSumPlain(plain24.data(), source.data(), d, s, 3);
        ASSERT_EQ(walk8, plain8);
        ASSERT_EQ(walk24, plain24);
    }
}

TEST(NearestLineTest, FloatValuesMoveAsTheirBits) {
    // Signalling and quiet NaNs with payloads, negative zero, a denormal.
    const uint32_t bits[4] = {0x7F800001u, 0xFFC12345u, 0x80000000u, 0x00000001u};
    float source[4], destination[8];
    // The patterns go in and come out through memcpy, because handling a signalling NaN as a float
    // value may change its bits.
    std::memcpy(source, bits, sizeof bits);
    KepScaleFloat(destination, source, 8, 4);
    for (int k = 0; k < 8; ++k) {
        uint32_t out;
        std::memcpy(&out, &destination[k], 4);
        // Four pixels to eight gives k * 4 / 8 = k / 2, so each source value appears twice. The
        // check compares integers since a NaN never equals itself and negative zero equals zero as
        // floats.
        EXPECT_EQ(out, bits[k / 2]) << "pixel " << k;
    }
}

TEST(NearestLineTest, BilevelBuildsBytesFromOnes) {
    struct Case {
        std::vector<uint8_t> source;
        uint32_t s, d;
        std::vector<uint8_t> expected;
    };
    // The picks follow LastOfGroup. In 12 to 5 they are pixels 2, 4, 7, 9 and 11, holding 1 0 1 0
    // 1; with three ones behind them that is 0xAF.
    const Case cases[] = {
        // 0 0 1 0 1 1 1 1 to four pixels: 0 0 1 1, then four bits left at 1.
        {{0x2F}, 8, 4, {0x3F}},
        // 1 0 1 0 0 1 0 1 1 0 1 1 to five pixels: 1 0 1 0 1, then 1 1 1.
        {{0xA5, 0xB0}, 12, 5, {0xAF}},
        // Eight clear pixels to sixteen: exactly two bytes.
        {{0x00}, 8, 16, {0x00, 0x00}},
        // To seventeen: a third byte with one pixel and seven ones.
        {{0x00}, 8, 17, {0x00, 0x00, 0x7F}},
        {{0xFF}, 8, 17, {0xFF, 0xFF, 0xFF}},
        // The last pixel takes outputs 14 to 16.
        {{0x01}, 8, 17, {0x00, 0x03, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("S=" + std::to_string(c.s) + " D=" + std::to_string(c.d));
        GuardedLine destination(c.expected.size());
        KepScaleBilevel(destination.data(), c.source.data(), static_cast<int32_t>(c.d),
                        static_cast<int32_t>(c.s));
        EXPECT_TRUE(destination.GuardsIntact());
        EXPECT_EQ(destination.bytes(), c.expected);
    }
}

TEST(NearestLineTest, BilevelMatchesTheClosedFormOnRandomLines) {
    std::mt19937 random(4242);
    for (int trial = 0; trial < 120; ++trial) {
        uint32_t s = trial == 0 ? 65535 : RandomLength(random);
        uint32_t d = trial == 1 ? 65535 : RandomLength(random);
        SCOPED_TRACE("S=" + std::to_string(s) + " D=" + std::to_string(d));
        // Rounded up to whole bytes, so 12 pixels take 2. The spare bits of the last source byte
        // are random too, and none of them may reach the output.
        FencedSource source((s + 7) / 8);
        ASSERT_TRUE(source.valid());
        FillRandom(source.data(), source.size(), random);
        GuardedLine destination((d + 7) / 8);
        KepScaleBilevel(destination.data(), source.data(), WithHighBits(d, random), WithHighBits(s, random));
        ASSERT_TRUE(destination.GuardsIntact());
        for (uint32_t k = 0; k < d; ++k)
            ASSERT_EQ(BitAt(destination.data(), k), BitAt(source.data(), LastOfGroup(k, s, d)))
                << "pixel " << k;
        // Checks the padding up to the next byte boundary: d = 5 looks at bits 5, 6 and 7, and a
        // multiple of eight has none to look at.
        for (uint32_t k = d; k % 8 != 0; ++k) ASSERT_TRUE(BitAt(destination.data(), k)) << "bit " << k;
    }
}

TEST(NearestLineTest, ChunksWriteExactlyTheirBytesAtEveryAlignment) {
    const uint8_t source[12] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42};
    for (size_t alignment = 0; alignment < 8; ++alignment) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        // Two pixels are exactly six bytes, so a final store wider than its pixel would spill into
        // the guard. Four to two takes source pixels 1 and 3 at each starting offset.
        GuardedLine destination(6, alignment);
        KepScaleChunks(destination.data(), source, 2, 4);
        EXPECT_TRUE(destination.GuardsIntact());
        EXPECT_EQ(destination.bytes(), (std::vector<uint8_t>{0x20, 0x21, 0x22, 0x40, 0x41, 0x42}));
    }
}

TEST(NearestLineTest, ZeroCountsTouchNothing) {
    // Counts whose low 16 bits are zero count as zero.
    const int32_t zeroes[] = {0, 0x10000, static_cast<int32_t>(0xFFFF0000u)};
    for (int32_t zero : zeroes) {
        for (uint32_t other : {0u, 1u, 65535u}) {
            SCOPED_TRACE("zero " + std::to_string(zero) + " other " + std::to_string(other));
            // The source sits at a page that faults on any read.
            FencedSource nothing(0);
            ASSERT_TRUE(nothing.valid());
            // Four bytes per pixel is the widest layout, so the same two lines are large enough
            // for the narrower ones.
            FencedSource source(other * 4);
            ASSERT_TRUE(source.valid());
            GuardedLine destination(other * 4);
            for (const Layout &layout : kLayouts) {
                // A zero source count leaves no pixel to pick, so the destination must stay as it
                // was even when its own count is 65,535.
                layout.scale(destination.data(), nothing.data(), static_cast<int32_t>(other), zero);
                layout.scale(destination.data(), source.data(), zero, static_cast<int32_t>(other));
            }
            KepScaleBilevel(destination.data(), nothing.data(), static_cast<int32_t>(other), zero);
            KepScaleBilevel(destination.data(), source.data(), zero, static_cast<int32_t>(other));
            // Checked once after the whole set of calls, bilevel included, so a failure tells the
            // counts but not which routine wrote.
            EXPECT_TRUE(destination.Untouched());
        }
    }
}

}  // namespace
