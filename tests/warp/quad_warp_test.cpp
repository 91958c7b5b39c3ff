// The quadrilateral warp: shape checks, scan conversion, mapping of lines,
// and the line loop with its progress and failures.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "warp/quad_warp.h"

namespace {

using kep::Point;
using kep::Quad;
using kep::SpanEntry;
using kep::WarpJob;
using kep::test::MakePatternImage;
using kep::test::PixelAt;
using kep::test::ProgressRecorder;
using kep::test::StoreTest;

// Tests that only do arithmetic on corners belong to ShapeTest; those that solve a map or create
// images need this fixture.
class QuadWarpTest : public StoreTest {};

// The standard source: 100 x 50 pixels with inclusive corners, listed top-left, bottom-left,
// bottom-right, top-right. The other quads follow this order, which pairs their corners with
// these.
const Quad kRect100x50{{{0, 0}, {0, 49}, {99, 49}, {99, 0}}};
const Quad kTurned45{{{0, 70}, {35, 104}, {105, 34}, {70, 0}}};
const Quad kKeystone{{{10, 0}, {0, 49}, {99, 49}, {89, 0}}};

// The source is fixed at 100 x 50 and only the destination varies. Both rectangles hold left, top,
// right, bottom with inclusive ends and cover the whole source; tests narrow validRect afterwards.
WarpJob JobFor(int32_t type, int32_t destWidth, int32_t destHeight) {
    WarpJob job{};
    job.pixelType = type;
    job.sourceWidth = 100;
    job.sourceHeight = 50;
    job.frameWidth = 100;
    job.frameHeight = 50;
    job.destWidth = destWidth;
    job.destHeight = destHeight;
    const int32_t rect[4] = {0, 0, 99, 49};
    for (int i = 0; i < 4; ++i) job.sourceRect[i] = job.validRect[i] = rect[i];
    return job;
}

kep::WarpState StateFor(const Quad &d, const Quad &s = kRect100x50) {
    kep::WarpState state{};
    EXPECT_EQ(kep::SolveMapping(d.p, s.p, 4, &state.map), 0);
    // Corner 2 is the bottom-right one, so it supplies the last source column and line, 99 and 49
    // by default. A source quad passed here must keep that order.
    state.source.lastColumn = s.p[2].x;
    state.source.lastLine = s.p[2].y;
    return state;
}

// The entries of one mapped line, rightmost first, with their columns.
struct MappedLine {
    // Each span points at its entries in the buffer below. Moving a MappedLine keeps those
    // pointers good, while a copy's spans would still point into the original.
    std::vector<kep::Span> spans;
    std::vector<SpanEntry> entries;
    std::vector<kep::Span> spanBuffer;
};

MappedLine MapLine(const kep::WarpState &state, const WarpJob &job, const Quad &d, int32_t y) {
    MappedLine line;
    line.entries.resize(static_cast<size_t>(job.destWidth));
    // Every column could at worst be a span of its own, so the width bounds both buffers. Only the
    // returned count of spans is then taken over.
    line.spanBuffer.resize(static_cast<size_t>(job.destWidth));
    int32_t count = kep::MapScanLine(state, job, line.entries.data(), line.spanBuffer.data(), d, y);
    line.spans.assign(line.spanBuffer.begin(), line.spanBuffer.begin() + count);
    return line;
}

// The entry of destination column x on a line mapped as one span.
SpanEntry EntryAt(const MappedLine &line, int32_t x) {
    // A span runs from its right column xs down to its left column xe, and its entries follow that
    // direction: with xs = 89, column 87 is entry 2. All spans are searched, so split lines work
    // too.
    for (const auto &span : line.spans)
        if (x <= span.xs && x >= span.xe) return span.entries[span.xs - x];
    ADD_FAILURE() << "column " << x << " not in a span";
    return {};
}

TEST(ShapeTest, ClipBoundsClipsOrRefuses) {
    // The refused quads each miss the destination by a single pixel on one side: they start at 100
    // or 50, or end at -1. This pins both limits as inclusive.
    const struct {
        Quad q;
        int32_t maxX, maxY;
        bool ok;
        kep::Bounds expected;
    } cases[] = {
        {kRect100x50, 99, 49, true, {0, 0, 99, 49}},
        {{{{-50, -3}, {-50, 49}, {149, 60}, {149, 0}}}, 99, 49, true, {0, 0, 99, 49}},
        {{{{20, 10}, {20, 39}, {79, 39}, {79, 10}}}, 99, 49, true, {20, 10, 79, 39}},
        {{{{100, 0}, {100, 49}, {150, 49}, {150, 0}}}, 99, 49, false, {}},
        {{{{-9, 0}, {-9, 49}, {-1, 49}, {-1, 0}}}, 99, 49, false, {}},
        {{{{0, 50}, {0, 60}, {10, 60}, {10, 50}}}, 99, 49, false, {}},
        {{{{0, -20}, {0, -1}, {10, -1}, {10, -20}}}, 99, 49, false, {}},
    };
    for (const auto &c : cases) {
        // Filled with a value no case expects, so a bound that was not written shows up.
        kep::Bounds b{-7, -7, -7, -7};
        EXPECT_EQ(kep::ClipBounds(c.q.p, 4, c.maxX, c.maxY, &b), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(b.minX, c.expected.minX);
        EXPECT_EQ(b.minY, c.expected.minY);
        EXPECT_EQ(b.maxX, c.expected.maxX);
        EXPECT_EQ(b.maxY, c.expected.maxY);
    }
}

TEST(ShapeTest, OnlyStrictlyConvexCornersAreAccepted) {
    // The largest coordinate the warp accepts; the limit itself is refused, as a later test
    // checks.
    const int32_t big = kep::kWarpCoordinateLimit - 1;
    const struct {
        Quad q;
        bool convex;
    } cases[] = {
        {{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, true},
        {{{{10, 0}, {10, 10}, {0, 10}, {0, 0}}}, true},   // clockwise
        {{{{0, 0}, {10, 10}, {0, 10}, {10, 0}}}, false},  // sides cross
        {{{{0, 0}, {0, 5}, {0, 10}, {10, 0}}}, false},    // three on one line
        {{{{0, 0}, {4, 5}, {0, 10}, {10, 5}}}, false},    // a dent
        {{{{0, 0}, {0, 0}, {10, 10}, {10, 0}}}, false},   // corners coincide
        {kTurned45, true},
        // Sides of 2^31 pixels: the turn products need 62 bits.
        {{{{-big, -big}, {-big, big}, {big, big}, {big, -big}}}, true},
        {{{{-big, -big}, {big, big}, {-big, big}, {big, -big}}}, false},
    };
    for (const auto &c : cases) {
        // A quad is convex when all four turns have the same nonzero sign, whichever sign that is.
        // In the dented case the turn at (4, 5) goes against the other three; three corners on one
        // line give a turn of 0.
        EXPECT_EQ(kep::CheckConvex(c.q.p, 4), c.convex)
            << c.q.p[0].x << "," << c.q.p[0].y << " " << c.q.p[1].x << "," << c.q.p[1].y;
    }
    EXPECT_EQ(kep::TurnSign(0, 0, 1, 0, 2, 0), 0);
    // Mirrored turns must differ in sign; which of the two is positive is left open.
    EXPECT_EQ(kep::TurnSign(0, 0, 10, 0, 10, 10), -kep::TurnSign(0, 0, 10, 0, 10, -10));
}

TEST(ShapeTest, RowExtentFollowsTheSides) {
    int32_t left = 0, right = 0;
    // On row 50 the left side follows x + y = 70 and the right side x + y = 139, giving 20 and 89.
    ASSERT_TRUE(kep::QuadRowExtent(kTurned45, 50, &left, &right));
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 89);
    ASSERT_TRUE(kep::QuadRowExtent(kKeystone, 0, &left, &right));  // a horizontal side
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 89);
    ASSERT_TRUE(kep::QuadRowExtent(kTurned45, 0, &left, &right));  // a single corner
    EXPECT_EQ(left, 70);
    EXPECT_EQ(right, 70);
    // The lowest corner is at y = 104, so row 105 has no extent.
    EXPECT_FALSE(kep::QuadRowExtent(kTurned45, 105, &left, &right));
}

TEST_F(QuadWarpTest, EqualCornersMapEveryPixelOntoItself) {
    kep::WarpState state = StateFor(kRect100x50);
    WarpJob job = JobFor(KEP_TYPE_GRAY8, 100, 50);
    for (int32_t y = 0; y < 50; ++y) {
        MappedLine line = MapLine(state, job, kRect100x50, y);
        ASSERT_EQ(line.spans.size(), 1u);
        EXPECT_EQ(line.spans[0].xs, 99);
        EXPECT_EQ(line.spans[0].xe, 0);
        for (int32_t x = 0; x < 100; ++x) {
            SpanEntry e = EntryAt(line, x);
            EXPECT_EQ(e.sourceX, x);
            EXPECT_EQ(e.sourceY, y);
            EXPECT_EQ(e.fractionX, 0);
            EXPECT_EQ(e.fractionY, 0);
        }
    }
}

TEST_F(QuadWarpTest, KeystoneTopLineNarrowsTowardsTheCorners) {
    kep::WarpState state = StateFor(kKeystone);
    MappedLine line = MapLine(state, JobFor(KEP_TYPE_GRAY8, 100, 50), kKeystone, 0);
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(line.spans[0].xs, 89);
    EXPECT_EQ(line.spans[0].xe, 10);
    // On the top line u = (x - 10) * 99/79. Column 88 gives 97.7468, and 0.7468 * 128 = 95.6 is
    // cut to 95; column 87 gives 96.4937 and so 63. Fractions are thus whole 128ths, cut and not
    // rounded.
    const struct { int32_t x, sourceX, fractionX; } cases[] = {{89, 99, 0}, {88, 97, 95}, {87, 96, 63}};
    for (const auto &c : cases) {
        SpanEntry e = EntryAt(line, c.x);
        EXPECT_EQ(e.sourceX, c.sourceX) << c.x;
        EXPECT_EQ(e.fractionX, c.fractionX) << c.x;
        EXPECT_EQ(e.sourceY, 0);
    }
}

TEST_F(QuadWarpTest, CornersBeyondTheDestinationAreClippedPerLine) {
    const Quad stretch{{{-50, 0}, {-50, 49}, {149, 49}, {149, 0}}};
    kep::WarpState state = StateFor(stretch);
    MappedLine line = MapLine(state, JobFor(KEP_TYPE_GRAY8, 100, 50), stretch, 20);
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(line.spans[0].xs, 99);
    EXPECT_EQ(line.spans[0].xe, 0);
    // The quad is 200 columns wide and starts at -50, so column 0 lies at 50 * 99/199 = 24.874, a
    // fraction of 111/128. Clipping drops columns but must not shift the positions of the rest.
    EXPECT_EQ(EntryAt(line, 0).sourceX, 24);
    EXPECT_EQ(EntryAt(line, 0).fractionX, 111);
    EXPECT_EQ(EntryAt(line, 99).sourceX, 74);
    EXPECT_EQ(EntryAt(line, 99).fractionX, 16);
}

TEST_F(QuadWarpTest, PositionsWithoutAValueOrOutsideTheValidRectangleSplitSpans) {
    // Dn = 1 - x/64 reaches exactly 0 at x = 64, where U = 10·Dn and V = 0
    // are 0 too: 0/0 has no position.  Everywhere else u = 10 exactly.
    kep::WarpState state{};
    // A 64th is exact in binary, so the denominator really is 0 at x = 64 and the quotient is
    // exactly 10 at the other columns. A step such as 1/60 could miss both.
    state.map = kep::PerspectiveMap{10, -10.0 / 64, 0, -1.0 / 64, 0, 0, 0, 0};
    WarpJob job = JobFor(KEP_TYPE_GRAY8, 100, 50);
    const Quad wide{{{0, 0}, {0, 49}, {99, 49}, {99, 0}}};
    MappedLine line = MapLine(state, job, wide, 0);
    ASSERT_EQ(line.spans.size(), 2u);
    EXPECT_EQ(line.spans[0].xs, 99);
    EXPECT_EQ(line.spans[0].xe, 65);
    EXPECT_EQ(line.spans[1].xs, 63);
    EXPECT_EQ(line.spans[1].xe, 0);
    // The first span holds columns 99 to 65, which is 35 entries. The skipped column 64 takes no
    // entry, so the next span starts right behind.
    EXPECT_EQ(line.spans[1].entries, line.spans[0].entries + 35);  // spans follow each other
    EXPECT_EQ(EntryAt(line, 70).sourceX, 10);
    EXPECT_EQ(EntryAt(line, 3).sourceX, 10);

    // A quotient beyond 32 bits (here 1/Dn at x = 64 is infinite, and 1e10
    // everywhere) is no position either; right of 64 it is negative.
    state.map = kep::PerspectiveMap{1, 0, 0, -1.0 / 64, 0, 0, 0, 0};
    job.validRect[2] = 65535;
    line = MapLine(state, job, wide, 0);
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(line.spans[0].xs, 63);
    // At x = 63 the denominator is 1/64, so u = 64, the last position before the pole.
    EXPECT_EQ(EntryAt(line, 63).sourceX, 64);
    state.map = kep::PerspectiveMap{1e10, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(MapLine(state, job, wide, 0).spans.size(), 0u);

    // Columns outside the valid rectangle are left out.
    state = StateFor(kRect100x50);
    job = JobFor(KEP_TYPE_GRAY8, 100, 50);
    job.validRect[0] = 30;
    job.validRect[2] = 59;
    line = MapLine(state, job, kRect100x50, 7);
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(line.spans[0].xs, 59);
    EXPECT_EQ(line.spans[0].xe, 30);
    job.validRect[1] = 10;
    EXPECT_EQ(MapLine(state, job, kRect100x50, 7).spans.size(), 0u);
}

// A warp of a 100 x 50 gray source onto d in a new destination.
struct WarpRun {
    // Owns both images and destroys them even when an ASSERT leaves the test early. A copy would
    // destroy the same images again, which is why Warp fills a reference.
    int32_t source = -1, destination = -1, result = 0;
    ~WarpRun() {
        ImgDestroy(source);
        ImgDestroy(destination);
    }
};

// failingLine >= 0 makes every request for that line number fail.
void Warp(WarpRun &run, const Quad &d, int32_t destWidth, int32_t destHeight, const ProgressInfo *progress,
          const WarpJob *jobOverride = nullptr, int32_t failingLine = -1) {
    // Pixel values run from 1 to 250 and are never 0, so a zero in the destination marks a pixel
    // the warp did not write.
    run.source =
        MakePatternImage(KEP_TYPE_GRAY8, 100, 50, [](int32_t x, int32_t y) { return 1 + (x + 3 * y) % 250; });
    run.destination = ImgCreate(destWidth, destHeight, KEP_TYPE_GRAY8, 0);
    WarpJob job = jobOverride ? *jobOverride : JobFor(KEP_TYPE_GRAY8, destWidth, destHeight);
    // Armed after the source is filled, so that only the warp's own line requests can hit it, and
    // reset below before the test reads any pixels back.
    if (failingLine >= 0) KrnFaultArmLineNumber(failingLine);
    run.result = kep::WarpImage(run.source, &kRect100x50, run.destination, &d, job, progress);
    KrnFaultReset();
}

bool LineIsZero(int32_t image, int32_t y, int32_t width) {
    for (int32_t x = 0; x < width; ++x)
        if (PixelAt(image, x, y) != 0) return false;
    return true;
}

TEST_F(QuadWarpTest, StepsCountFromATenthOfTheLines) {
    const struct {
        int32_t lines;
        std::vector<int32_t> first, last;
    } cases[] = {{25, {2, 3}, {26}}, {9, {0, 1}, {8}}};
    for (const auto &c : cases) {
        ProgressRecorder recorder;
        WarpRun run;
        Warp(run, Quad{{{0, 0}, {0, c.lines - 1}, {99, c.lines - 1}, {99, 0}}}, 100, c.lines,
             recorder.info());
        ASSERT_EQ(run.result, 0);
        std::vector<int32_t> expected;
        // The count starts at a tenth of the lines, rounded down: 25 lines give steps 2 to 26, and
        // 9 lines give 0 to 8.
        for (int32_t i = 0; i < c.lines; ++i) expected.push_back(c.lines / 10 + i);
        EXPECT_EQ(recorder.steps(), expected);
        EXPECT_EQ(recorder.calls.size(), expected.size());  // the warp makes step calls only
    }
}

TEST_F(QuadWarpTest, LinesAreWalkedBottomFirstAndACancelledLineIsNotTouched) {
    for (int32_t cancelAt : {0, 1, 49}) {
        ProgressRecorder recorder;
        int32_t steps = 0;
        // A nonzero answer cancels. The counter picks the call by its position, whatever step
        // number the warp passes.
        recorder.answer = [&](const kep::test::ProgressCall &) { return steps++ == cancelAt ? 1 : 0; };
        WarpRun run;
        Warp(run, kRect100x50, 100, 50, recorder.info());
        EXPECT_EQ(run.result, ERR_CANCELLED);
        EXPECT_EQ(static_cast<int32_t>(recorder.steps().size()), cancelAt + 1);
        for (int32_t y = 0; y < 50; ++y)
            EXPECT_EQ(LineIsZero(run.destination, y, 100), y <= 49 - cancelAt)
                << "cancel " << cancelAt << " line " << y;
    }
}

// Lines are mapped several at a time ahead of their resampling; a cancel at
// any line (the first and last of such a group among them) leaves exactly
// the lines before it, as the complete warp wrote them, and no other.
TEST_F(QuadWarpTest, ACancelAtAnyLineOfAPerspectiveWarpKeepsTheLinesBeforeIt) {
    // The quad just fills the 41 x 17 destination, so no line or column is clipped, and its sides
    // are not parallel.
    const Quad d{{{3, 2}, {0, 16}, {40, 14}, {35, 0}}};
    WarpRun full;
    Warp(full, d, 41, 17, nullptr);
    ASSERT_EQ(full.result, 0);
    // Trying every line hits the borders between groups whatever the group size is.
    for (int32_t cancelAt = 0; cancelAt < 17; ++cancelAt) {
        ProgressRecorder recorder;
        int32_t steps = 0;
        recorder.answer = [&](const kep::test::ProgressCall &) { return steps++ == cancelAt ? 1 : 0; };
        WarpRun run;
        Warp(run, d, 41, 17, recorder.info());
        EXPECT_EQ(run.result, ERR_CANCELLED);
        EXPECT_EQ(static_cast<int32_t>(recorder.steps().size()), cancelAt + 1);
        for (int32_t y = 0; y < 17; ++y) {
            // With cancelAt = 3, the finished lines are 16, 15 and 14. They must match the
            // complete warp pixel by pixel, so stopping early may not change what was already
            // drawn.
            const bool done = y > 16 - cancelAt;
            for (int32_t x = 0; x < 41; ++x)
                ASSERT_EQ(PixelAt(run.destination, x, y), done ? PixelAt(full.destination, x, y) : 0u)
                    << "cancel " << cancelAt << " at " << x << ", " << y;
        }
    }
}

TEST_F(QuadWarpTest, LinesMappingOutsideTheValidRectangleAreNeverFetched) {
    WarpJob job = JobFor(KEP_TYPE_GRAY8, 100, 50);
    job.validRect[1] = 10;
    job.validRect[3] = 20;
    // Destination line 30 maps to source line 30: neither image may be asked
    // for line 30, or this fault would fail the warp.
    ProgressRecorder recorder;
    WarpRun run;
    Warp(run, kRect100x50, 100, 50, recorder.info(), &job, 30);
    ASSERT_EQ(run.result, 0);
    // Lines that draw nothing still make their step call, so progress reaches the end at an even
    // pace.
    EXPECT_EQ(recorder.steps().size(), 50u);
    for (int32_t y = 0; y < 50; ++y) EXPECT_EQ(LineIsZero(run.destination, y, 100), y < 10 || y > 20) << y;
}

TEST_F(QuadWarpTest, RefusesShapesAndDestinationsItCannotDraw) {
    // The two quads that use the limit are convex and overlap the destination, so nothing but the
    // coordinate limit can refuse them.
    const int32_t limit = kep::kWarpCoordinateLimit;
    const struct {
        Quad d;
        int32_t destWidth, destHeight;
    } cases[] = {
        {{{{0, 0}, {99, 49}, {0, 49}, {99, 0}}}, 100, 50},            // sides cross
        {{{{0, 0}, {0, 25}, {0, 49}, {99, 0}}}, 100, 50},             // three on a line
        {{{{200, 0}, {200, 49}, {299, 49}, {299, 0}}}, 100, 50},      // outside
        {{{{-limit, 0}, {-limit, 49}, {99, 49}, {99, 0}}}, 100, 50},  // beyond the limit
        {{{{0, 0}, {0, limit}, {99, limit}, {99, 0}}}, 100, 50},
    };
    for (const auto &c : cases) {
        WarpRun run;
        Warp(run, c.d, c.destWidth, c.destHeight, nullptr);
        EXPECT_EQ(run.result, ERR_BAD_PARAMETER);
        EXPECT_TRUE(LineIsZero(run.destination, 0, c.destWidth));
    }
    int32_t source = ImgCreate(100, 50, KEP_TYPE_GRAY8, 0);
    WarpJob job = JobFor(KEP_TYPE_GRAY8, 100, 50);
    // One image can serve as source and destination because every one of these calls must be
    // refused. Missing corners and an unknown image are bad parameters.
    EXPECT_EQ(kep::WarpImage(source, nullptr, source, &kRect100x50, job, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(kep::WarpImage(source, &kRect100x50, source, nullptr, job, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(kep::WarpImage(source, &kRect100x50, -999, &kRect100x50, job, nullptr), ERR_BAD_PARAMETER);
    const Quad thin{{{5, 0}, {5, 49}, {5, 49}, {5, 0}}};
    // The corners themselves are given here, but they coincide in pairs, so the solver finds the
    // system singular and the warp reports that there is no mapping.
    EXPECT_EQ(kep::WarpImage(source, &thin, source, &kRect100x50, job, nullptr), ERR_NO_MAPPING);
    ImgDestroy(source);
}

TEST_F(QuadWarpTest, EveryFailedResourceIsReportedAndReleased) {
    // The solve takes 30 heap blocks, the entry buffer is the 31st; the
    // source access is opened first, then the destination's.
    const struct {
        int32_t kind, nth, expected;
    } cases[] = {{KRN_FAULT_HEAP, 1, ERR_NO_MAPPING},  {KRN_FAULT_HEAP, 30, ERR_NO_MAPPING},
                 {KRN_FAULT_HEAP, 31, ERR_NO_MEMORY},  {KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS},
                 {KRN_FAULT_ACCESS, 2, ERR_NO_ACCESS}, {KRN_FAULT_LINE, 1, ERR_NO_ACCESS},
                 {KRN_FAULT_LINE, 2, ERR_NO_ACCESS},   {KRN_FAULT_LINE, 300, ERR_NO_ACCESS}};
    for (const auto &c : cases) {
        WarpRun run;
        run.source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, [](int32_t x, int32_t) { return x + 1; });
        run.destination = ImgCreate(100, 50, KEP_TYPE_GRAY8, 0);
        // Armed only once both images exist, so that the count starts with the warp's own
        // requests. A solve that runs out of memory is reported as a missing mapping; only the
        // entry buffer gives the memory error.
        KrnFaultArm(c.kind, c.nth);
        run.result = kep::WarpImage(run.source, &kRect100x50, run.destination, &kTurned45,
                                    JobFor(KEP_TYPE_GRAY8, 100, 50), nullptr);
        // Shows that the warp reached the armed request at all; otherwise the counts in the table
        // would no longer fit the code. It has to be asked before the reset.
        EXPECT_TRUE(KrnFaultFired(c.kind)) << c.kind << " " << c.nth;
        KrnFaultReset();
        EXPECT_EQ(run.result, c.expected) << c.kind << " " << c.nth;
        // Both accesses must be closed again on each path, including failures in the middle of the
        // line loop.
        EXPECT_EQ(ImgAccessesAlive(), 0);
    }
}

}  // namespace
