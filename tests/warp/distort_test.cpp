// KepDistort: copies, keystones, stretches, mirrors, refusals, progress,
// failure paths, windowed sources and every pixel type.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "warp/quad_warp.h"

namespace {

using kep::test::ImageBytes;
using kep::test::Images;
using kep::test::InfoOf;
using kep::test::MakePatternImage;
using kep::test::PixelAt;
using kep::test::ProgressCall;
using kep::test::ProgressRecorder;
using kep::test::StoreTest;

class DistortTest : public StoreTest {};

// The remainder is 0 to 254, so a pixel is 1 to 255 and never 0. Tests on 8-bit images can
// therefore read 0 in a result as "not written". Pattern(99, 49), for instance, is 1 + 1330 % 255
// = 56.
uint32_t Pattern(int32_t x, int32_t y) { return 1 + static_cast<uint32_t>(x * 7 + y * 13) % 255; }

// Corners are x, y pairs in the order top left, bottom left, bottom right, top right, and name the
// last pixel itself: 99 and 49 for a source of 100 x 50.
const int32_t kSame[8] = {0, 0, 0, 49, 99, 49, 99, 0};

// Builds the whole expected progress sequence: start, range, one single step, the warp's steps,
// end. The range follows the frame height, but the warp's steps count from a tenth of warpLines,
// the lines the shape covers, so the two differ when the shape is lower than the frame. Pass 0 for
// warpSteps when the call ends before the warp begins.
std::vector<ProgressCall> WarpCalls(int32_t height, int32_t warpLines, int32_t warpSteps) {
    std::vector<ProgressCall> calls{{0, 0, 0, 0}, {2, 0, height + height / 10, 0}, {4, height / 10, 0, 0}};
    for (int32_t i = 0; i < warpSteps; ++i) calls.push_back({4, warpLines / 10 + i, 0, 0});
    calls.push_back({1, 0, 0, 0});
    return calls;
}

TEST_F(DistortTest, TheSourceCornersGiveACopyOfEveryPixelType) {
    Images images;
    for (int32_t type = 0; type <= 7; ++type) {
        int32_t source = images.keep(MakePatternImage(type, 100, 50, Pattern));
        ProgressRecorder recorder(99);
        int32_t copy = images.keep(KepDistort(source, kSame, recorder.info()));
        ASSERT_GE(copy, 0) << type;
        EXPECT_EQ(InfoOf(copy).type, type);
        EXPECT_EQ(InfoOf(copy).width, 100);
        EXPECT_EQ(InfoOf(copy).height, 50);
        EXPECT_EQ(ImageBytes(copy), ImageBytes(source)) << "type " << type;
        auto expected = WarpCalls(50, 50, 50);
        // The value given to the recorder comes back in the start call alone; the other calls keep
        // 0 there.
        expected[0].third = 99;
        EXPECT_EQ(recorder.calls, expected);  // start, (2, 0, 55, 0), (4, 5), (4, 5) ... (4, 54), end
    }
}

TEST_F(DistortTest, AKeystoneNarrowsTheTopAndLeavesTheCornersUnwritten) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));  // no zero pixel
    const int32_t corners[8] = {10, 0, 0, 49, 99, 49, 89, 0};
    int32_t result = images.keep(KepDistort(source, corners, nullptr));
    ASSERT_GE(result, 0);
    EXPECT_EQ(InfoOf(result).width, 100);
    EXPECT_EQ(InfoOf(result).height, 50);
    for (int32_t x = 0; x < 100; ++x) {
        EXPECT_EQ(PixelAt(result, x, 0) != 0, x >= 10 && x <= 89) << x;
        EXPECT_NE(PixelAt(result, x, 49), 0u) << x;
    }
    // Only columns between the slanted sides are written, and all of those
    // inside them; a pixel on a side may map just past the source and stay
    // unwritten.
    for (int32_t y = 0; y < 50; ++y) {
        // Sides truncate toward their starting corners, (10, 0) and (99, 49).
        int32_t left = 10 - (y * 10) / 49, right = 99 - ((49 - y) * 10) / 49;
        for (int32_t x = 0; x < 100; ++x) {
            bool written = PixelAt(result, x, y) != 0;
            EXPECT_TRUE(!written || (x >= left && x <= right)) << x << "," << y;
            EXPECT_TRUE(written || x <= left || x >= right) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelAt(result, 10, 0), Pattern(0, 0));
    EXPECT_EQ(PixelAt(result, 89, 0), Pattern(99, 0));
}

TEST_F(DistortTest, CornersBeyondTheFrameStretchItsMiddle) {
    Images images;
    // Alternating 0 and 128 columns show the fraction as the pixel itself.
    int32_t source = images.keep(
        MakePatternImage(KEP_TYPE_GRAY8, 100, 50, [](int32_t x, int32_t) { return (x % 2) * 128u; }));
    // The shape spans columns -50 to 149, so column x reads source position (x + 50) * 99 / 199.
    // Column 0 gives 24.87 and column 99 gives 74.13. In 128ths, cut to whole numbers, the
    // fractions are 111 and 16; both left neighbours are even columns holding 0, so the blend with
    // 128 is the fraction.
    const int32_t corners[8] = {-50, 0, -50, 49, 149, 49, 149, 0};
    int32_t result = images.keep(KepDistort(source, corners, nullptr));
    ASSERT_GE(result, 0);
    EXPECT_EQ(InfoOf(result).width, 100);
    EXPECT_EQ(InfoOf(result).height, 50);
    EXPECT_EQ(PixelAt(result, 0, 10), 111u);  // source column 24, fraction 111
    EXPECT_EQ(PixelAt(result, 99, 10), 16u);  // source column 74, fraction 16
}

TEST_F(DistortTest, ClockwiseCornersMirrorTheSource) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_RGB, 100, 50, Pattern));
    // The first corner receives the source's top left, so starting at the top right and running
    // down that side puts source column 0 at column 99. Each position falls on a whole source
    // pixel, which is why exact equality can be asked for.
    const int32_t corners[8] = {99, 0, 99, 49, 0, 49, 0, 0};
    int32_t result = images.keep(KepDistort(source, corners, nullptr));
    ASSERT_GE(result, 0);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(PixelAt(result, x, y), PixelAt(source, 99 - x, y)) << x << "," << y;
}

TEST_F(DistortTest, BoundsInsideTheFrameKeepTheirPlaceFromTheOrigin) {
    // The destination starts at column 0 and line 0, so the shape lands
    // where its corners say and nothing of it is cut off.
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    // The largest corner values, 79 and 39, set the size of 80 x 40. The blank margin of 20
    // columns and 10 lines before the shape stays in the result.
    const int32_t corners[8] = {20, 10, 20, 39, 79, 39, 79, 10};
    ProgressRecorder recorder;
    int32_t result = images.keep(KepDistort(source, corners, recorder.info()));
    ASSERT_GE(result, 0);
    EXPECT_EQ(InfoOf(result).width, 80);
    EXPECT_EQ(InfoOf(result).height, 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 80; ++x)
            EXPECT_EQ(PixelAt(result, x, y) != 0, x >= 20 && y >= 10) << x << "," << y;
    EXPECT_EQ(PixelAt(result, 20, 10), Pattern(0, 0));
    EXPECT_EQ(PixelAt(result, 79, 39), Pattern(99, 49));
    // The numbers are a range of 44, a single step at 4, then warp steps from 3 to 32, so the
    // first warp step lies below the single step.
    EXPECT_EQ(recorder.calls, WarpCalls(40, 30, 30));  // range from H = 40, warp steps from 30 lines
}

TEST_F(DistortTest, RefusesShapesItCannotDraw) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    // Its leftmost column, 100, is one past the frame's last, so nothing would be visible. This is
    // refused before the start call, as are a null corner list and a bad image handle.
    const int32_t right[8] = {100, 0, 100, 49, 199, 49, 199, 0};
    const int32_t huge[8] = {INT32_MIN, 0, INT32_MIN, 49, INT32_MAX, 49, INT32_MAX, 0};
    ProgressRecorder recorder;
    EXPECT_EQ(KepDistort(source, right, recorder.info()), ERR_BAD_PARAMETER);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(KepDistort(source, nullptr, recorder.info()), ERR_BAD_PARAMETER);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(KepDistort(-1, kSame, recorder.info()), ERR_BAD_IMAGE);
    EXPECT_TRUE(recorder.calls.empty());

    // In crossed, the sides (0, 0)-(99, 49) and (0, 49)-(99, 0) intersect. In dent, the corner
    // (40, 25) lies inside the triangle of the other three, so the outline turns both ways.
    const int32_t crossed[8] = {0, 0, 99, 49, 0, 49, 99, 0};
    const int32_t dent[8] = {0, 0, 40, 25, 0, 49, 99, 25};
    for (const int32_t *corners : {crossed, dent, huge}) {
        recorder.calls.clear();
        EXPECT_EQ(KepDistort(source, corners, recorder.info()), ERR_BAD_PARAMETER);
        // These shapes are refused only after the start call, so the end call must still follow.
        EXPECT_EQ(recorder.calls, WarpCalls(50, 50, 0));  // start, range, the single step, end
        // Only the source may be left, so a refused shape leaves no destination image behind.
        EXPECT_EQ(ImgImagesAlive(), 1);
    }
}

TEST_F(DistortTest, CornersFarOutsideTheFrameStayExact) {
    // Sides of nearly 2^31 pixels: the shape checks need 62-bit products.
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    // Each side is 2 * big long, and a product of two such sides does not fit 32 bits.
    const int32_t big = kep::kWarpCoordinateLimit - 1;
    const int32_t corners[8] = {-big, -big, -big, big, big, big, big, -big};
    int32_t result = images.keep(KepDistort(source, corners, nullptr));
    ASSERT_GE(result, 0);
    EXPECT_EQ(InfoOf(result).width, 100);
    // The frame sees a tiny middle part of the picture: pixel (50, 25) lies
    // half way between source columns 49, 50 and lines 24, 25 (146, 153,
    // 159, 166), blended with fractions 64 and 64.
    EXPECT_EQ(PixelAt(result, 50, 25), 156u);
}

TEST_F(DistortTest, ASingleColumnHasNoMapping) {
    Images images;
    // With one column, the source's left and right corners coincide. The destination shape is a
    // proper rectangle, so it is the solve that fails and not the shape check.
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 1, 50, Pattern));
    const int32_t corners[8] = {0, 0, 0, 49, 9, 49, 9, 0};
    ProgressRecorder recorder;
    EXPECT_EQ(KepDistort(source, corners, recorder.info()), ERR_NO_MAPPING);
    // The frame is one column wide, so the destination is too.
    EXPECT_EQ(recorder.calls, WarpCalls(50, 50, 0));
}

TEST_F(DistortTest, EveryFailurePathReportsItsCodeAndLeavesNothing) {
    // The heap rows depend on the number and order of allocations: 2 and 31 are the first and last
    // of the solve, and 32 is the next one after it. A changed allocation count in the solve moves
    // these numbers. A failed allocation inside the solve is reported as ERR_NO_MAPPING, not
    // ERR_NO_MEMORY.
    const struct {
        int32_t kind, nth, expected, warpSteps;
        bool progress;
    } cases[] = {
        {KRN_FAULT_HEAP, 1, ERR_NO_MEMORY, 0, false},  // the job
        {KRN_FAULT_HEAP, 2, ERR_NO_MAPPING, 0, true},  // the solve
        {KRN_FAULT_HEAP, 31, ERR_NO_MAPPING, 0, true},
        {KRN_FAULT_HEAP, 32, ERR_NO_MEMORY, 0, true},  // the entry buffer
        {KRN_FAULT_IMAGE_CREATE, 1, ERR_BAD_PARAMETER, 0, true},
        {KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS, 0, true},  // the source
        {KRN_FAULT_ACCESS, 2, ERR_NO_ACCESS, 0, true},  // the destination
        {KRN_FAULT_LINE, 1, ERR_NO_ACCESS, 1, true},    // the first destination line
        {KRN_FAULT_LINE, 2, ERR_NO_ACCESS, 1, true},    // a source line of it
    };
    for (const auto &c : cases) {
        // The source is not handed to Images here, because the count of living images must reach 0
        // within each case.
        int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern);
        ProgressRecorder recorder;
        KrnFaultArm(c.kind, c.nth);
        EXPECT_EQ(KepDistort(source, kSame, recorder.info()), c.expected) << c.kind << " " << c.nth;
        // Without this, a row whose nth call is never reached would not be noticed as such.
        EXPECT_TRUE(KrnFaultFired(c.kind));
        KrnFaultReset();
        EXPECT_EQ(recorder.calls, c.progress ? WarpCalls(50, 50, c.warpSteps) : std::vector<ProgressCall>{})
            << c.kind << " " << c.nth;
        ImgDestroy(source);
        EXPECT_EQ(ImgImagesAlive(), 0) << c.kind << " " << c.nth;
    }
}

TEST_F(DistortTest, CancellingAWarpStepStopsAndDestroysTheImage) {
    int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern);
    ProgressRecorder recorder;
    int32_t warpSteps = 0;
    // The count already includes the call being answered, so 1 means the single step before the
    // warp.
    recorder.answer = [&](const ProgressCall &call) {
        // The single step before the warp is not asked; the warp's third is.
        if (call.kind != KEP_PROGRESS_STEP || recorder.count(KEP_PROGRESS_STEP) == 1) return 0;
        return ++warpSteps == 3 ? 1 : 0;
    };
    EXPECT_EQ(KepDistort(source, kSame, recorder.info()), ERR_CANCELLED);
    // The cancelled step is itself recorded, so steps 5, 6 and 7 appear, followed by the end call.
    EXPECT_EQ(recorder.calls, WarpCalls(50, 50, 3));
    ImgDestroy(source);
    EXPECT_EQ(ImgImagesAlive(), 0);

    // The single step's own answer is ignored.
    source = MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern);
    recorder.calls.clear();
    recorder.answer = [&](const ProgressCall &call) {
        return call.kind == KEP_PROGRESS_STEP && recorder.count(KEP_PROGRESS_STEP) == 1 ? 1 : 0;
    };
    int32_t result = KepDistort(source, kSame, recorder.info());
    EXPECT_GE(result, 0);
    ImgDestroy(result);
    ImgDestroy(source);
}

TEST_F(DistortTest, AWindowedSourceDistortsLikeTheSamePixelsAtTheOrigin) {
    Images images;
    // Both ends are inclusive: 16 to 115 is 100 columns and 8 to 57 is 50 lines, the size of the
    // plain source.
    const int32_t window[4] = {16, 8, 115, 57};
    int32_t framed = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 140, 90, [&](int32_t x, int32_t y) {
        bool inside = x >= window[0] && x <= window[2] && y >= window[1] && y <= window[3];
        return inside ? Pattern(x - window[0], y - window[1]) : 7u;
    }));
    ASSERT_EQ(ImgSetInfo(framed, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(window)), 0);
    int32_t plain = images.keep(MakePatternImage(KEP_TYPE_GRAY8, 100, 50, Pattern));
    const int32_t shapes[][8] = {{0, 0, 0, 49, 99, 49, 99, 0},
                                 {10, 0, 0, 49, 99, 49, 89, 0},
                                 {-50, 0, -50, 49, 149, 49, 149, 0},
                                 {30, 2, 5, 40, 70, 47, 95, 9},
                                 {99, 0, 99, 49, 0, 49, 0, 0}};
    for (const auto &corners : shapes) {
        int32_t a = images.keep(KepDistort(framed, corners, nullptr));
        // The framed result is never smaller, since its frame is 140 x 90. For the shape from -50
        // to 149 it is 140 wide against 100 here, so the loops run over this one's size.
        int32_t b = images.keep(KepDistort(plain, corners, nullptr));
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // The larger frame may hold more of a shape that reaches beyond 100 x
        // 50; what both hold is the same.
        for (int32_t y = 0; y < InfoOf(b).height; ++y)
            for (int32_t x = 0; x < InfoOf(b).width; ++x)
                ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y))
                    << corners[0] << "," << corners[1] << " at " << x << "," << y;
    }
    // The frame, not the window, bounds the destination.
    const int32_t wide[8] = {0, 0, 0, 89, 139, 89, 139, 0};
    int32_t whole = images.keep(KepDistort(framed, wide, nullptr));
    EXPECT_EQ(InfoOf(whole).width, 140);
    EXPECT_EQ(InfoOf(whole).height, 90);
}

TEST_F(DistortTest, PaletteImagesKeepTheirPalette) {
    Images images;
    int32_t source = images.keep(MakePatternImage(KEP_TYPE_PALETTE, 100, 50, Pattern));
    uint8_t palette[IMG_PALETTE_BYTES];
    // The cast wraps, so the values fall from 255 to 0 and start again every 256 bytes.
    for (int i = 0; i < IMG_PALETTE_BYTES; ++i) palette[i] = static_cast<uint8_t>(255 - i);
    ImgSetInfo(source, IMG_INFO_SET_PALETTE, 0, 0, palette);
    const int32_t corners[8] = {10, 0, 0, 49, 99, 49, 89, 0};
    int32_t result = images.keep(KepDistort(source, corners, nullptr));
    ASSERT_GE(result, 0);
    uint8_t copied[IMG_PALETTE_BYTES];
    ImgGetInfo(result, IMG_INFO_PALETTE, 0, 0, copied);
    EXPECT_EQ(std::vector<uint8_t>(copied, copied + 768), std::vector<uint8_t>(palette, palette + 768));
    // Starting at -1 makes the check fail if the query writes nothing.
    int32_t transformed = -1;
    ImgGetInfo(result, IMG_INFO_TRANSFORMED, 0, 0, &transformed);
    EXPECT_EQ(transformed, 0);
}

}  // namespace
