// KepRotate: corners and sizes, angle and pivot handling, progress, failure
// paths, what is and is not written, windowed sources and every pixel type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kepcnv.h"
#include "test_support.h"
#include "warp/rotate.h"

namespace {

using kep::Point;
using kep::Quad;
using kep::test::ImageBytes;
using kep::test::Images;
using kep::test::InfoOf;
using kep::test::MakePatternImage;
using kep::test::PixelAt;
using kep::test::ProgressCall;
using kep::test::ProgressRecorder;
using kep::test::StoreTest;

// These tests run KepRotate on small generated images and compare the returned image, the reported
// pivot position, the progress calls and the error codes with expected values. Geometry is checked
// against kep::TurnCorners, and quarter turns against KepOrient. Most tests pass their handles to
// an Images object. The failure and cancel tests destroy theirs by hand instead, because they
// require a count of zero live images at the end of each round.
class RotateTest : public StoreTest {};

// The result runs from 1 to 255 and is never 0, so a 0 in a turned image marks a pixel that was
// not written. For (49, 24) the sum is 343 + 312 = 655, 655 % 255 is 145, and the value is 146.
uint32_t Pattern(int32_t x, int32_t y) { return 1 + static_cast<uint32_t>(x * 7 + y * 13) % 255; }

TEST(TurnCornersTest, WorkedExamples) {
    // Left, top, right and bottom are inclusive, so this describes a 100 x 50 image.
    const int32_t rect[4] = {0, 0, 99, 49};
    const struct {
        int32_t pivot, tenths;
        // Corners come in the order top left, bottom left, bottom right, top right, shifted so
        // that the smallest x and y are 0. With pivot 1, the top left corner, the pivot position
        // equals corner 0: (0, 50).
        Quad d;
        Point at;
    } cases[] = {
        {5, 450, {{{0, 70}, {35, 104}, {105, 34}, {70, 0}}}, {52, 52}},
        {1, 300, {{{0, 50}, {25, 92}, {110, 43}, {86, 0}}}, {0, 50}},
    };
    for (const auto &c : cases) {
        Quad d;
        Point at;
        kep::TurnCorners(rect, c.pivot, c.tenths, &d, &at);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.p[i].x, c.d.p[i].x) << c.tenths << " corner " << i;
            EXPECT_EQ(d.p[i].y, c.d.p[i].y) << c.tenths << " corner " << i;
        }
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

// The expected sizes are the largest corner coordinates plus one: at 450 tenths the corners reach
// x = 105 and y = 104, which gives 106 x 105. At 300 tenths they reach 110 and 92, which gives 111
// x 93.
TEST_F(RotateTest, DestinationHoldsTheTurnedCornersAndReportsThePivot) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    const struct {
        int32_t pivot, tenths, width, height, px, py;
    } cases[] = {{5, 450, 106, 105, 52, 52}, {1, 300, 111, 93, 0, 50}};
    for (const auto &c : cases) {
        int32_t at[2] = {-1, -1};
        int32_t result = images.keep(KepRotate(source, c.tenths, c.pivot, at, nullptr));
        ASSERT_GE(result, 0);
        EXPECT_EQ(InfoOf(result).width, c.width);
        EXPECT_EQ(InfoOf(result).height, c.height);
        EXPECT_EQ(InfoOf(result).type, KEP_TYPE_GRAY8);
        EXPECT_EQ(at[0], c.px);
        EXPECT_EQ(at[1], c.py);
        // The pivot keeps its pixel, to within the blend of its neighbours.
        EXPECT_NEAR(PixelAt(result, at[0], at[1]), Pattern(c.pivot == 5 ? 49 : 0, c.pivot == 5 ? 24 : 0), 20);
    }
    // A null pivot pointer and a null progress record are accepted.
    EXPECT_GE(images.keep(KepRotate(source, 450, 5, nullptr, nullptr)), 0);
}

// Whole and quarter turns must match a plain copy or a KepOrient result byte for byte. Positive
// angles turn left, so -2700 plus one turn of 3600 is 900, the same as a left turn.
TEST_F(RotateTest, AnglesAreTheirLow16BitsReducedToOneTurn) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 30, 20, Pattern));
    int32_t left = images.keep(KepOrient(source, KEP_ORIENT_TURN_LEFT, nullptr));
    int32_t half = images.keep(KepOrient(source, KEP_ORIENT_HALF_TURN, nullptr));
    int32_t right = images.keep(KepOrient(source, KEP_ORIENT_TURN_RIGHT, nullptr));
    ASSERT_GE(left, 0);
    const struct {
        int32_t angle, sameAs;
    } cases[] = {{0, source},  {3600, source}, {-3600, source}, {900, left},   {-2700, left},
                 {1800, half}, {-1800, half},  {2700, right},   {-900, right}, {65536 + 900, left}};
    for (const auto &c : cases) {
        // The value -7 is one no pivot position here would take, so finding it afterwards proves
        // that the array was left alone.
        int32_t at[2] = {-7, -7};
        int32_t result = images.keep(KepRotate(source, c.angle, 5, at, nullptr));
        ASSERT_GE(result, 0) << c.angle;
        EXPECT_EQ(ImageBytes(result), ImageBytes(c.sameAs)) << c.angle;
        EXPECT_EQ(InfoOf(result).width, InfoOf(c.sameAs).width) << c.angle;
        // Copies and quarter turns know no pivot position.
        EXPECT_EQ(at[0], -7);
        EXPECT_EQ(at[1], -7);
    }
    // 36,000 is -29,536 in 16 bits, 2864 tenths once reduced.
    int32_t wrapped = images.keep(KepRotate(source, 36000, 5, nullptr, nullptr));
    // 36,000 is also exactly ten turns, so reducing it without first cutting it to 16 bits would
    // give a plain copy. Adding nine turns, 32,400, to -29,536 gives 2864.
    int32_t direct = images.keep(KepRotate(source, 2864, 5, nullptr, nullptr));
    // The nearby angle is a control: it shows that the byte comparison can tell two slightly
    // different turns apart.
    int32_t other = images.keep(KepRotate(source, 2900, 5, nullptr, nullptr));
    ASSERT_GE(wrapped, 0);
    EXPECT_EQ(ImageBytes(wrapped), ImageBytes(direct));
    EXPECT_NE(ImageBytes(wrapped), ImageBytes(other));
}

TEST_F(RotateTest, RefusesBadHandlesPivotsAndSingleLineSources) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 30, 20, Pattern));
    EXPECT_EQ(KepRotate(-1, 450, 5, nullptr, nullptr), ERR_BAD_IMAGE);
    // The pivot is checked for every angle, even for 0 and 900, where its value has no effect on
    // the result.
    for (int32_t angle : {0, 450, 900}) {
        EXPECT_EQ(KepRotate(source, angle, 0, nullptr, nullptr), ERR_BAD_PARAMETER);
        EXPECT_EQ(KepRotate(source, angle, 10, nullptr, nullptr), ERR_BAD_PARAMETER);
    }
    EXPECT_GE(images.keep(KepRotate(source, 450, 0x10005, nullptr, nullptr)), 0);  // low 16 bits: 5

    // A source one pixel wide or high has no second column or line to span. It is refused before
    // any progress call and before the pivot is written.
    for (auto [w, h] : {std::pair{1, 20}, std::pair{20, 1}}) {
        int32_t thin = images.keep(MakePatternImage(KEP_TYPE_GRAY8, w, h, Pattern));
        ProgressRecorder recorder;
        int32_t at[2] = {-7, -7};
        EXPECT_EQ(KepRotate(thin, 450, 5, at, recorder.info()), ERR_CANNOT_ROTATE);
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_EQ(at[0], -7);
        // The same thin image still accepts a quarter turn, which swaps its sides, so the new
        // width is the old height.
        int32_t turned = images.keep(KepRotate(thin, 900, 5, nullptr, nullptr));
        ASSERT_GE(turned, 0);
        EXPECT_EQ(InfoOf(turned).width, h);
    }
}

TEST_F(RotateTest, ReportsStartRangeAStepPerCoveredLineAndEnd) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    ProgressRecorder recorder(4321);
    ASSERT_GE(images.keep(KepRotate(source, 450, 5, nullptr, recorder.info())), 0);
    // The range is the source height plus the destination height, 50 + 105 = 155. The number given
    // to the recorder comes back in the start call.
    std::vector<ProgressCall> expected{{0, 0, 0, 4321}, {2, 0, 50 + 105, 0}};
    // Steps count from 10, one for each of the 105 destination lines, so the last one reports 114
    // and the range end of 155 is never reached.
    for (int32_t i = 0; i < 105; ++i) expected.push_back({4, 10 + i, 0, 0});
    expected.push_back({1, 0, 0, 0});
    EXPECT_EQ(recorder.calls, expected);
}

TEST_F(RotateTest, EveryFailurePathReportsItsCodeAndLeavesNothing) {
    const std::vector<ProgressCall> startRangeEnd{{0, 0, 0, 0}, {2, 0, 155, 0}, {1, 0, 0, 0}};
    // Each row arms the nth call of one kind to fail. The heap numbers follow the order of
    // allocations inside KepRotate, so adding, removing or moving an allocation there shifts them.
    // The image creation row shows the order of the early work: the pivot is already written, but
    // no progress call has been made.
    const struct {
        int32_t kind, nth, expected;
        bool pivotWritten;
        std::vector<ProgressCall> calls;
    } cases[] = {
        {KRN_FAULT_HEAP, 1, ERR_NO_MEMORY, false, {}},             // the job
        {KRN_FAULT_HEAP, 2, ERR_NO_MAPPING, true, startRangeEnd},  // the solve
        {KRN_FAULT_HEAP, 31, ERR_NO_MAPPING, true, startRangeEnd},
        {KRN_FAULT_HEAP, 32, ERR_NO_MEMORY, true, startRangeEnd},  // the entry buffer
        {KRN_FAULT_IMAGE_CREATE, 1, ERR_CANNOT_ROTATE, true, {}},
        {KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS, true, startRangeEnd},  // the source
        {KRN_FAULT_ACCESS, 2, ERR_NO_ACCESS, true, startRangeEnd},  // the destination
        {KRN_FAULT_LINE, 1, ERR_NO_ACCESS, true, {{0, 0, 0, 0}, {2, 0, 155, 0}, {4, 10, 0, 0}, {1, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern);
        ProgressRecorder recorder;
        int32_t at[2] = {-7, -7};
        // The fault is armed only after the source exists, so that calls made while building the
        // source do not count towards nth.
        KrnFaultArm(c.kind, c.nth);
        EXPECT_EQ(KepRotate(source, 450, 5, at, recorder.info()), c.expected) << c.kind << " " << c.nth;
        // This confirms that the error came from the armed fault and not from some other refusal.
        EXPECT_TRUE(KrnFaultFired(c.kind));
        // The fault is disarmed before the cleanup and before the next round builds its source.
        KrnFaultReset();
        // Once the start call has been made, the end call must follow on failure too, so a caller
        // can always close its progress display.
        EXPECT_EQ(recorder.calls, c.calls) << c.kind << " " << c.nth;
        EXPECT_EQ(at[0] == 52 && at[1] == 52, c.pivotWritten) << c.kind << " " << c.nth;
        ImgDestroy(source);
        EXPECT_EQ(ImgImagesAlive(), 0) << c.kind << " " << c.nth;
    }
}

TEST_F(RotateTest, EveryHeapFailureIsAnErrorAndLeavesNothing) {
    // The loop has no fixed limit: it fails the first allocation, then the second, and so on,
    // until a run finishes without reaching the armed one. It therefore adapts when the number of
    // allocations changes.
    for (int32_t nth = 1;; ++nth) {
        int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 40, 30, Pattern);
        KrnFaultArm(KRN_FAULT_HEAP, nth);
        int32_t result = KepRotate(source, 1234, 3, nullptr, nullptr);
        bool fired = KrnFaultFired(KRN_FAULT_HEAP);
        KrnFaultReset();
        // A result is destroyed even if the fault fired, so that the counts below show only what
        // KepRotate itself left behind.
        if (result >= 0) ImgDestroy(result);
        ImgDestroy(source);
        ASSERT_EQ(ImgImagesAlive(), 0);
        ASSERT_EQ(ImgAccessesAlive(), 0);
        // The fault was not reached, so every allocation has had its turn to fail, and this
        // undisturbed run has to succeed.
        if (!fired) {
            EXPECT_GE(result, 0);
            break;
        }
        EXPECT_TRUE(result == ERR_NO_MEMORY || result == ERR_NO_MAPPING) << nth << ": " << result;
    }
}

TEST_F(RotateTest, CancellingStopsBeforeTheLineAndDestroysTheImage) {
    for (int32_t cancelAt : {0, 1, 60}) {
        int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern);
        ProgressRecorder recorder;
        // A non-zero answer cancels. Only the step for the chosen line returns 1; the start, range
        // and end calls return 0.
        recorder.answer = [&](const ProgressCall &call) {
            return call.kind == KEP_PROGRESS_STEP && call.first == 10 + cancelAt ? 1 : 0;
        };
        EXPECT_EQ(KepRotate(source, 450, 5, nullptr, recorder.info()), ERR_CANCELLED);
        EXPECT_EQ(recorder.count(KEP_PROGRESS_STEP), cancelAt + 1);
        EXPECT_EQ(recorder.calls.back(), (ProgressCall{1, 0, 0, 0}));
        ImgDestroy(source);
        EXPECT_EQ(ImgImagesAlive(), 0);
    }
}

// Signed distance of (x, y) from the quadrilateral's outline, positive
// inside (either winding).
double InsideBy(const Quad &d, double x, double y) {
    // The sum is twice the signed area, and its sign gives the winding. It is used below to flip
    // the cross products so that inside is positive either way round.
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const Point &a = d.p[i], &b = d.p[(i + 1) % 4];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    double inside = 1e9;
    for (int i = 0; i < 4; ++i) {
        const Point &a = d.p[i], &b = d.p[(i + 1) % 4];
        double ex = b.x - a.x, ey = b.y - a.y;
        double cross = ex * (y - a.y) - ey * (x - a.x);
        // The cross product divided by the edge length is the distance to that edge's line, and
        // the smallest of the four decides. In a square from (0, 0) to (10, 10), the point (3, 5)
        // has distances 5, 7, 5 and 3, so the result is 3. This needs a convex shape with no two
        // neighbouring corners equal.
        inside = std::min(inside, (area > 0 ? cross : -cross) / std::hypot(ex, ey));
    }
    return inside;
}

TEST_F(RotateTest, WritesTheTurnedRectangleAndNothingOutsideIt) {
    Images images;
    const int32_t rect[4] = {0, 0, 79, 39};
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 80, 40, Pattern));  // no zero pixel
    for (int32_t pivot : {1, 5, 9}) {
        // The angles cover all four quadrants and avoid multiples of 900, which take the copy or
        // quarter turn path instead of resampling.
        for (int32_t tenths : {17, 300, 450, 1111, 2000, 3000, 3583}) {
            int32_t result = images.keep(KepRotate(source, tenths, pivot, nullptr, nullptr));
            ASSERT_GE(result, 0);
            Quad d;
            Point at;
            kep::TurnCorners(rect, pivot, tenths, &d, &at);
            auto info = InfoOf(result);
            for (int32_t y = 0; y < info.height; ++y)
                for (int32_t x = 0; x < info.width; ++x) {
                    double inside = InsideBy(d, x, y);
                    uint32_t v = PixelAt(result, x, y);
                    // Corners are rounded to whole pixels, so the outline is only approximate.
                    // Pixels from 1 outside to 1.5 inside are left unchecked, because either
                    // outcome is acceptable there.
                    if (inside < -1) {
                        ASSERT_EQ(v, 0u) << tenths << " at " << x << "," << y;
                    }
                    // An average of source pixels that are all at least 1 cannot be 0, so a 0 here
                    // means a hole in the turned area.
                    if (inside > 1.5) {
                        ASSERT_NE(v, 0u) << tenths << " at " << x << "," << y;
                    }
                }
        }
    }
}

TEST_F(RotateTest, PixelsMappedJustOutsideTheSourceRepeatItsEdge) {
    // Every source value lies in 100 ... 150; a pixel whose position falls
    // left of column 0 or above line 0 must not blend beyond them.
    Images images;
    // The fixed seed makes every run use the same pixels, so a failure can be repeated.
    std::mt19937 random(17);
    std::uniform_int_distribution<uint32_t> value(100, 150);
    std::vector<uint32_t> values(60 * 45);
    for (auto &v : values) v = value(random);
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 60, 45, [&](int32_t x, int32_t y) {
        return values[static_cast<size_t>(y * 60 + x)];
    }));
    for (int32_t pivot = 1; pivot <= 9; ++pivot)
        for (int32_t tenths = 5; tenths < 3600; tenths += 113) {
            int32_t result = images.keep(KepRotate(source, tenths, pivot, nullptr, nullptr));
            ASSERT_GE(result, 0);
            // Blending past the edge would extrapolate: half a pixel to the left of a 150 that has
            // 100 beside it gives 175. The value 0 is allowed for pixels outside the turned area.
            for (uint8_t v : ImageBytes(result))
                ASSERT_TRUE(v == 0 || (v >= 100 && v <= 150))
                    << int(v) << " at " << tenths << " pivot " << pivot;
            // Each result is released at once, so that the 288 images do not pile up. Its handle
            // is also removed from the list, so that it is not kept there after the image is gone.
            ImgDestroy(images.handles.back());
            images.handles.pop_back();
        }
}

TEST_F(RotateTest, AWindowedSourceTurnsLikeTheSamePixelsAtTheOrigin) {
    Images images;
    // The bounds are inclusive: 16 to 115 and 8 to 57 give the same 100 x 50 pixels as the plain
    // image below.
    const int32_t window[4] = {16, 8, 115, 57};
    int32_t framed = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 140, 90, [&](int32_t x, int32_t y) {
        bool inside = x >= window[0] && x <= window[2] && y >= window[1] && y <= window[3];
        // The pattern is counted from the window's corner, and the surrounding 7s would show up as
        // differing bytes if the blend read across the window's edge.
        return inside ? Pattern(x - window[0], y - window[1]) : 7u;
    }));
    ASSERT_EQ(ImgSetInfo(framed, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(window)), 0);
    int32_t plain = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    for (int32_t pivot : {1, 5, 9})
        for (int32_t tenths : {300, 450, 1234, 3333}) {
            int32_t at[2], atPlain[2];
            int32_t a = images.keep(KepRotate(framed, tenths, pivot, at, nullptr));
            int32_t b = images.keep(KepRotate(plain, tenths, pivot, atPlain, nullptr));
            ASSERT_GE(a, 0);
            EXPECT_EQ(InfoOf(a).width, InfoOf(b).width);
            EXPECT_EQ(InfoOf(a).height, InfoOf(b).height);
            EXPECT_EQ(ImageBytes(a), ImageBytes(b)) << tenths << " pivot " << pivot;
            // The pivot is reported in destination coordinates, so the window's offset of (16, 8)
            // must not appear in it.
            EXPECT_EQ(at[0], atPlain[0]);
            EXPECT_EQ(at[1], atPlain[1]);
        }
}

// The pixel of a type as a plain number for comparison with 8-bit gray:
// channel c of RGB and four-byte pixels, the value of 16-bit words, the
// float rounded down.
uint32_t Channel(int32_t type, int32_t image, int32_t x, int32_t y, int c) {
    uint32_t v = PixelAt(image, x, y);
    switch (type) {
    // Channel 0 is the high byte of the 24 bits here but the low byte in the four-byte type:
    // 0x112233 gives 0x11 for type 3 and 0x33 for type 7.
    case 3: return (v >> (8 * (2 - c))) & 0xFF;
    case 7: return (v >> (8 * c)) & 0xFF;
    case 5: {
        float f;
        // PixelAt returns the bits of the float in an integer; memcpy reinterprets them without
        // breaking the aliasing rules.
        std::memcpy(&f, &v, 4);
        // Rounding down matches the integer blends, which drop the fraction: 12.75 compares as 12.
        return static_cast<uint32_t>(std::floor(f));
    }
    default: return v;
    }
}

TEST_F(RotateTest, EveryPixelTypeTurnsWithTheSameBlend) {
    Images images;
    int32_t gray = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 50, 30, Pattern));
    int32_t grayTurned = images.keep(KepRotate(gray, 375, 5, nullptr, nullptr));
    ASSERT_GE(grayTurned, 0);
    auto size = InfoOf(grayTurned);
    for (int32_t type : {3, 4, 5, 6, 7}) {
        int32_t source = images.keep(MakePatternImage(type, 50, 30, Pattern));
        // The two resolutions differ, so a swap of the axes on the way to the result would be
        // noticed.
        ImgSetInfo(source, IMG_INFO_SET_RESOLUTION, 1, 3937, nullptr);
        ImgSetInfo(source, IMG_INFO_SET_RESOLUTION, 2, 1181, nullptr);
        int32_t turned = images.keep(KepRotate(source, 375, 5, nullptr, nullptr));
        ASSERT_GE(turned, 0) << type;
        EXPECT_EQ(InfoOf(turned).type, type);
        EXPECT_EQ(InfoOf(turned).width, size.width);
        EXPECT_EQ(InfoOf(turned).height, size.height);
        // Starting at -1 makes sure that the 0 expected below was really written by ImgGetInfo.
        int32_t resolution[2] = {0, 0}, transformed = -1;
        ImgGetInfo(turned, IMG_INFO_RESOLUTION, 1, 0, &resolution[0]);
        ImgGetInfo(turned, IMG_INFO_RESOLUTION, 2, 0, &resolution[1]);
        ImgGetInfo(turned, IMG_INFO_TRANSFORMED, 0, 0, &transformed);
        EXPECT_EQ(resolution[0], 3937);
        EXPECT_EQ(resolution[1], 1181);
        EXPECT_EQ(transformed, 0);
        int channels = type == 3 ? 3 : type == 7 ? 4 : 1;
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x)
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(Channel(type, turned, x, y, c), PixelAt(grayTurned, x, y))
                        << "type " << type << " at " << x << "," << y;
    }
}

TEST_F(RotateTest, BilevelPixelsAreTheThresholdedGrayBlend) {
    Images images;
    // The image is made of blocks 3 wide and 2 high: (0, 0) is set, (3, 0) is clear, and (3, 4) is
    // set again because 1 + 2 is divisible by 3. The many edges give many blended values on both
    // sides of the threshold.
    auto set = [](int32_t x, int32_t y) { return ((x / 3 + y / 2) % 3 == 0) ? 255u : 0u; };
    int32_t bits = images.keep(MakePatternImage(KEP_TYPE_BILEVEL, 45, 29, set));
    int32_t gray = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 45, 29, set));
    int32_t a = images.keep(KepRotate(bits, 611, 5, nullptr, nullptr));
    int32_t b = images.keep(KepRotate(gray, 611, 5, nullptr, nullptr));
    ASSERT_GE(a, 0);
    ASSERT_EQ(InfoOf(a).width, InfoOf(b).width);
    // A bit is set only above 128, so a gray blend of 129 gives 1 and a blend of 128 gives 0.
    for (int32_t y = 0; y < InfoOf(a).height; ++y)
        for (int32_t x = 0; x < InfoOf(a).width; ++x)
            ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y) > 128 ? 1u : 0u) << x << "," << y;
}

TEST_F(RotateTest, PaletteImagesKeepTheirPaletteAndPickSourceIndexes) {
    Images images;
    // Blocks of four indexes: a blend would give values between them.
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_PALETTE, 40, 24, [](int32_t x, int32_t y) {
        return 10u + 40u * static_cast<uint32_t>((x / 4 + y / 4) % 4);
    }));
    uint8_t palette[IMG_PALETTE_BYTES];
    // The product wraps at 256. Since 7 is odd, any 256 consecutive entries are all different, so
    // a shifted copy of the palette would not compare equal.
    for (int i = 0; i < IMG_PALETTE_BYTES; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    ImgSetInfo(source, IMG_INFO_SET_PALETTE, 0, 0, palette);
    int32_t turned = images.keep(KepRotate(source, 450, 5, nullptr, nullptr));
    ASSERT_GE(turned, 0);
    EXPECT_EQ(InfoOf(turned).type, KEP_TYPE_PALETTE);
    uint8_t copied[IMG_PALETTE_BYTES];
    ImgGetInfo(turned, IMG_INFO_PALETTE, 0, 0, copied);
    EXPECT_EQ(std::memcmp(copied, palette, IMG_PALETTE_BYTES), 0);
    // A blend halfway between 10 and 50 would give 30, which is not in the list. The source has no
    // index 0, so 0 stands for pixels outside the turned area.
    for (uint8_t v : ImageBytes(turned))
        ASSERT_TRUE(v == 0 || v == 10 || v == 50 || v == 90 || v == 130) << int(v);
}

}  // namespace
