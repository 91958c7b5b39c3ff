// The resize path of the engine: nearest-neighbour resizing (code 20 with
// method 0, code 21) and the hand-over to the smooth drivers.

#include <cstring>
#include <vector>

#include "engine_test_util.h"

namespace kep::test {
namespace {

constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7};

// The source column of destination column k: the last of each group for
// 8-bit, bilevel and 3-byte lines, the first for the 16-bit and 4-byte ones.
int32_t SourceColumn(int32_t type, int32_t k, int32_t S, int32_t D) {
    int64_t s = S, d = D, kk = k;
    if (type <= 3) return static_cast<int32_t>(((kk + 1) * s + d - 1) / d - 1);
    return static_cast<int32_t>(kk * s / d);
}

int32_t SourceRow(int32_t k, int32_t H, int32_t Hd) { return static_cast<int32_t>(int64_t{k} * H / Hd); }

void ExpectNearest(int32_t source, int32_t result, int32_t Wd, int32_t Hd) {
    ImageInfo in = InfoOf(source), out = InfoOf(result);
    ASSERT_EQ(out.type, in.type);
    ASSERT_EQ(out.width, Wd);
    ASSERT_EQ(out.height, Hd);
    for (int32_t y = 0; y < Hd; ++y)
        for (int32_t x = 0; x < Wd; ++x)
            ASSERT_EQ(PixelAt(result, x, y),
                      PixelAt(source, SourceColumn(in.type, x, in.width, Wd), SourceRow(y, in.height, Hd)))
                << "type " << in.type << " " << in.width << "x" << in.height << " to " << Wd << "x" << Hd
                << " at " << x << ", " << y;
}

std::vector<int32_t> Steps(int32_t count) {
    std::vector<int32_t> steps(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) steps[static_cast<size_t>(i)] = i;
    return steps;
}

class NearestResize : public StoreTest {};

TEST_F(NearestResize, FourByFourToTwoByTwo) {
    struct Case {
        int32_t type;
        uint32_t expected[4];
    };
    // Lines 0 and 2; columns 1 and 3 by the running sum, 0 and 2 by division.
    const Case cases[] = {{1, {1, 3, 21, 23}}, {6, {0, 2, 20, 22}}};
    for (const Case &item : cases) {
        ScopedImage source(MakePatternImage(
            item.type, 4, 4, [](int32_t x, int32_t y) { return static_cast<uint32_t>(10 * y + x); }));
        ScopedImage result(KepScale(source, 2, 2, 0, nullptr));
        ASSERT_GE(result.get(), 0);
        EXPECT_EQ(PixelAt(result, 0, 0), item.expected[0]);
        EXPECT_EQ(PixelAt(result, 1, 0), item.expected[1]);
        EXPECT_EQ(PixelAt(result, 0, 1), item.expected[2]);
        EXPECT_EQ(PixelAt(result, 1, 1), item.expected[3]);
    }
}

TEST_F(NearestResize, TwoLinesToFiveRepeatsTheFirstThreeTimes) {
    ScopedImage source(
        MakePatternImage(1, 3, 2, [](int32_t x, int32_t y) { return static_cast<uint32_t>(100 * y + x); }));
    ProgressRecorder progress;
    ScopedImage result(KepScale(source, 3, 5, 0, progress.info()));
    ASSERT_GE(result.get(), 0);
    const int32_t rows[5] = {0, 0, 0, 1, 1};
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(result, x, y), PixelAt(source, x, rows[y])) << x << ", " << y;
    const std::vector<ProgressCall> expected = {{KEP_PROGRESS_START, 0, 0, 0},
                                                {KEP_PROGRESS_RANGE, 0, 1, 0},
                                                {KEP_PROGRESS_STEP, 0, 0, 0},
                                                {KEP_PROGRESS_STEP, 1, 0, 0},
                                                {KEP_PROGRESS_END, 0, 0, 0}};
    EXPECT_EQ(progress.calls, expected);
}

// Every source line gets its step call, whether a destination line takes it
// or not.
TEST_F(NearestResize, HundredLinesToTenReportsEveryLine) {
    ScopedImage source(
        MakePatternImage(1, 4, 100, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y + x); }));
    ProgressRecorder progress;
    ScopedImage result(KepScale(source, 4, 10, 0, progress.info()));
    ASSERT_GE(result.get(), 0);
    EXPECT_EQ(progress.steps(), Steps(100));
    EXPECT_EQ(progress.calls[1], (ProgressCall{KEP_PROGRESS_RANGE, 0, 99, 0}));
    for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(PixelAt(result, 0, y), static_cast<uint32_t>(10 * y));
}

// Each destination line is written once, in order, whether it repeats a
// source line or not.
TEST_F(NearestResize, DestinationLinesAreFetchedOnceInOrder) {
    ScopedImage source(RandomImage(1, 5, 3, 31));
    KrnFaultArmLineNumber(65000);  // never fires; keeps lines counted
    ScopedImage result(KepScale(source, 5, 11, 0, nullptr));
    EXPECT_EQ(KrnFaultEvents(KRN_FAULT_LINE), 3 + 11);
    KrnFaultReset();
    ExpectNearest(source, result, 5, 11);
}

TEST_F(NearestResize, MatchesTheClosedFormForEveryType) {
    struct Size {
        int32_t width, height, newWidth, newHeight;
    };
    const Size sizes[] = {{10, 10, 4, 4}, {3, 5, 11, 13}, {9, 2, 4, 7},
                          {1, 1, 5, 3},   {17, 9, 1, 1},  {16, 8, 17, 8}};
    uint32_t seed = 40;
    for (int32_t type : kTypes)
        for (const Size &size : sizes) {
            ScopedImage source(RandomImage(type, size.width, size.height, seed++));
            ScopedImage result(KepScale(source, size.newWidth, size.newHeight, 0, nullptr));
            ASSERT_GE(result.get(), 0);
            ExpectNearest(source, result, size.newWidth, size.newHeight);
        }
}

TEST_F(NearestResize, SameSizeAndCodeTwentyOneCopyExactly) {
    uint32_t seed = 60;
    for (int32_t type : kTypes) {
        ScopedImage source(RandomImage(type, 23, 6, seed++));
        ScopedImage copied(KepOrient(source, 21, nullptr));
        ScopedImage resized(KepScale(source, 23, 6, 0, nullptr));
        EXPECT_EQ(ImageBytes(copied), ImageBytes(source)) << "type " << type;
        EXPECT_EQ(ImageBytes(resized), ImageBytes(source)) << "type " << type;
    }
}

// Type 7 pixels are four bytes moved whole, whatever they hold (here also
// the bits of float NaNs and infinities).
TEST_F(NearestResize, FourBytePixelsStayWhole) {
    const uint32_t values[] = {0x7F800001u, 0xFFC00000u, 0x7F800000u, 0x01020304u, 0x80000000u};
    ScopedImage source(MakeImage(7, 5, 2, [&](int32_t y, uint8_t *line) {
        for (int32_t x = 0; x < 5; ++x) {
            uint32_t value = values[x] ^ static_cast<uint32_t>(y);
            std::memcpy(line + 4 * x, &value, 4);
        }
    }));
    ScopedImage result(KepScale(source, 9, 3, 0, nullptr));
    ASSERT_GE(result.get(), 0);
    ExpectNearest(source, result, 9, 3);
}

// A bilevel rectangle that starts inside a byte is resized from its first
// pixel (bit p), as the orientation codes take it.
TEST_F(NearestResize, BilevelRectangleStartingInsideAByte) {
    uint32_t seed = 80;
    for (int32_t left : {11, 9, 15, 16}) {
        ScopedImage source(RandomImage(0, 64, 9, seed++));
        int32_t rect[4] = {left, 1, left + 21, 7};
        ASSERT_EQ(ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, rect), 0);
        for (auto [newWidth, newHeight] : {std::pair{22, 7}, std::pair{9, 4}, std::pair{45, 10}}) {
            ScopedImage result(KepScale(source, newWidth, newHeight, 0, nullptr));
            ASSERT_GE(result.get(), 0);
            ExpectNearest(source, result, newWidth, newHeight);
        }
        ScopedImage copied(KepOrient(source, 21, nullptr));
        EXPECT_EQ(ImageBytes(copied), ImageBytes(source));
    }
}

TEST_F(NearestResize, PaletteImagesAreResizedByNearestNeighbourWithAnyMethod) {
    ScopedImage source(RandomImage(2, 7, 5, 90));
    uint8_t palette[IMG_PALETTE_BYTES];
    for (int i = 0; i < IMG_PALETTE_BYTES; ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
    ImgSetInfo(source, IMG_INFO_SET_PALETTE, 0, 0, palette);
    for (int32_t method : {0, 1, 2}) {
        ProgressRecorder progress;
        ScopedImage result(KepScale(source, 12, 3, method, progress.info()));
        ASSERT_GE(result.get(), 0);
        ExpectNearest(source, result, 12, 3);
        uint8_t carried[IMG_PALETTE_BYTES] = {};
        ImgGetInfo(result, IMG_INFO_PALETTE, 0, 0, carried);
        EXPECT_EQ(0, std::memcmp(carried, palette, sizeof palette));
        EXPECT_EQ(progress.steps(), Steps(5));  // source lines, not destination lines
    }
}

TEST_F(NearestResize, FailuresLeaveNothingBehind) {
    ScopedImage source(RandomImage(4, 6, 4, 95));
    struct Case {
        int32_t kind, nth, expected;
        bool reports;
    };
    // Growing 4 lines to 8: source line 0, destination lines 0 and 1, ...
    const Case cases[] = {
        {KRN_FAULT_HEAP, 2, ERR_NO_MEMORY, false},   {KRN_FAULT_IMAGE_CREATE, 1, ERR_NO_MEMORY, false},
        {KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS, false}, {KRN_FAULT_LINE, 1, ERR_NO_ACCESS, true},
        {KRN_FAULT_LINE, 3, ERR_NO_ACCESS, true},    {KRN_FAULT_LINE, 4, ERR_NO_ACCESS, true},
        {KRN_FAULT_LINE, 12, ERR_NO_ACCESS, true},
    };
    for (const Case &item : cases) {
        ProgressRecorder progress;
        KrnFaultArm(item.kind, item.nth);
        int32_t result = KepScale(source, 9, 8, 0, progress.info());
        bool fired = KrnFaultFired(item.kind);
        KrnFaultReset();
        EXPECT_TRUE(fired);
        EXPECT_EQ(result, item.expected) << item.kind << "/" << item.nth;
        if (result >= 0) ImgDestroy(result);
        EXPECT_EQ(progress.count(KEP_PROGRESS_END), item.reports ? 1 : 0);
        EXPECT_EQ(progress.count(KEP_PROGRESS_START), item.reports ? 1 : 0);
    }
}

// ---- The hand-over to the smooth drivers ----------------------------------------------

// Smooth resizing allocates its two line buffers after the scratch line
// (heap blocks 3 and 4, after the job and the scratch line).
TEST_F(NearestResize, SmoothLineBuffersFailBeforeAnyReport) {
    ScopedImage source(RandomImage(1, 6, 4, 97));
    for (int32_t nth : {2, 3, 4}) {
        ProgressRecorder progress;
        KrnFaultArm(KRN_FAULT_HEAP, nth);
        EXPECT_EQ(KepScale(source, 3, 9, 1, progress.info()), ERR_NO_MEMORY) << nth;
        KrnFaultReset();
        EXPECT_TRUE(progress.calls.empty());
    }
}

// The drivers report destination lines: the range ends at Hd - 1, whichever
// driver runs; the end call follows whatever it returns.
TEST_F(NearestResize, SmoothRangeCountsDestinationLines) {
    ScopedImage source(RandomImage(1, 6, 4, 99));
    for (int32_t newHeight : {3, 4, 5, 9}) {
        ProgressRecorder progress(5);
        int32_t heap = KrnHeapBlocksAlive();
        int32_t heapAtEnd = -1;
        progress.answer = [&](const ProgressCall &call) {
            if (call.kind == KEP_PROGRESS_END) heapAtEnd = KrnHeapBlocksAlive();
            return 0;
        };
        ScopedImage result(KepScale(source, 7, newHeight, 1, progress.info()));
        ASSERT_GE(progress.calls.size(), 3u);
        EXPECT_EQ(progress.calls[0], (ProgressCall{KEP_PROGRESS_START, 0, 0, 5}));
        EXPECT_EQ(progress.calls[1], (ProgressCall{KEP_PROGRESS_RANGE, 0, newHeight - 1, 0}));
        EXPECT_EQ(progress.calls.back(), (ProgressCall{KEP_PROGRESS_END, 0, 0, 0}));
        EXPECT_EQ(heapAtEnd, heap + 4);  // job, scratch line, two line buffers
        if (result.get() >= 0) {
            EXPECT_EQ(progress.steps(), Steps(newHeight));
            EXPECT_EQ(InfoOf(result).height, newHeight);
        }
    }
}

// Hd = H + 1 goes to the interpolating driver, which needs no memory of its
// own; Hd = H to the averaging one, whose accumulator is a store block.
TEST_F(NearestResize, SmoothDriverIsChosenByTheHeight) {
    ScopedImage source(RandomImage(1, 6, 4, 101));
    struct Case {
        int32_t newHeight, expected;
    };
    for (const Case &item : {Case{5, 0}, Case{4, ERR_NO_MEMORY}, Case{2, ERR_NO_MEMORY}}) {
        ProgressRecorder progress;
        KrnFaultArm(KRN_FAULT_MEMBLOCK, 1);
        ScopedImage result(KepScale(source, 6, item.newHeight, 1, progress.info()));
        KrnFaultReset();
        if (item.expected == 0) {
            EXPECT_GE(result.get(), 0) << item.newHeight;
        } else {
            EXPECT_EQ(result.get(), item.expected) << item.newHeight;
        }
        EXPECT_EQ(progress.calls.back(), (ProgressCall{KEP_PROGRESS_END, 0, 0, 0}));
    }
}

TEST_F(NearestResize, SmoothCancelOnTheFirstStepLeavesNoImage) {
    ScopedImage source(RandomImage(3, 6, 4, 103));
    for (int32_t newHeight : {2, 4, 9}) {
        ProgressRecorder progress;
        progress.answer = [](const ProgressCall &call) { return call.kind == KEP_PROGRESS_STEP ? 1 : 0; };
        int32_t images = ImgImagesAlive();
        EXPECT_EQ(KepScale(source, 5, newHeight, 1, progress.info()), ERR_CANCELLED);
        EXPECT_EQ(ImgImagesAlive(), images);
        const std::vector<ProgressCall> expected = {{KEP_PROGRESS_START, 0, 0, 0},
                                                    {KEP_PROGRESS_RANGE, 0, newHeight - 1, 0},
                                                    {KEP_PROGRESS_STEP, 0, 0, 0},
                                                    {KEP_PROGRESS_END, 0, 0, 0}};
        EXPECT_EQ(progress.calls, expected);
    }
}

// At the same size the averaging driver gives every line back as it was: a
// bilevel rectangle starting at column 11 shows that the drivers start each
// line at its first pixel, bit 3, as the rest of the engine does.
TEST_F(NearestResize, SmoothSameSizeStartsBilevelLinesAtTheirFirstPixel) {
    ScopedImage source(RandomImage(0, 48, 6, 105));
    int32_t rect[4] = {11, 1, 33, 5};
    ASSERT_EQ(ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, rect), 0);
    ScopedImage result(KepScale(source, 23, 5, 1, nullptr));
    ASSERT_GE(result.get(), 0);
    EXPECT_EQ(ImageBytes(result), ImageBytes(source));
}

// Two lines 0 above 100 grown to five: the interpolating driver's weights
// 0, 63, 127, 191 and the last line itself.
TEST_F(NearestResize, SmoothEnlargementThroughTheEngine) {
    ScopedImage source(MakePatternImage(1, 1, 2, [](int32_t, int32_t y) { return y ? 100u : 0u; }));
    ScopedImage result(KepScale(source, 1, 5, 1, nullptr));
    ASSERT_GE(result.get(), 0);
    const uint32_t column[5] = {0, 24, 49, 74, 100};
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(PixelAt(result, 0, y), column[y]) << y;
}

}  // namespace
}  // namespace kep::test
