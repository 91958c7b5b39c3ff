// KepLoadImage / KepLoadMemoryImage through the scripted module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "files/files.h"
#include "script_fixture.h"

namespace {

using namespace kep::test;

// Loads through a memory image that the fixture owns and that starts zeroed. What the loader gets
// to see is set beforehand with the FflScript calls, so a test scripts the file first, then loads,
// then looks at the image, the status or the trace of module calls.
class ImageLoaderTest : public ScriptTest {
protected:
    FflMemoryImage memory{};
    int32_t LoadMemory(const ProgressInfo *progress = nullptr) {
        return KepLoadMemoryImage(&memory, kScript, progress);
    }
};

// Reads one axis from the store, 1 for x and 2 for y, in pixels per metre. A query that writes
// nothing shows up as 0.
int32_t Resolution(int32_t image, int32_t index) {
    int32_t v = 0;
    ImgGetInfo(image, IMG_INFO_RESOLUTION, index, 0, &v);
    return v;
}

// ---- Units and rows -----------------------------------------------------------

TEST(FileUnits, ResolutionConversions) {
    // One inch is 0.0254 m, so the factor is 10000 / 254 with rounding to nearest: 72 gives 2834.6
    // and is stored as 2835, 30 gives 1181.1 and is stored as 1181.
    const int32_t toMetre[][2] = {{30, 1181}, {72, 2835}, {75, 2953}, {300, 11811}, {3000, 118110}};
    for (const auto &c : toMetre) EXPECT_EQ(kep::DotsPerInchToPixelsPerMetre(c[0]), c[1]) << c[0];
    // The way back is (v * 254 + 5000) / 10000. For 2835 that is 725090 / 10000 = 72; without the
    // 5000, 1181 would give 299974 / 10000 = 29 instead of 30.
    const int32_t toInch[][2] = {{2953, 75}, {11811, 300}, {118110, 3000}, {0, 0}, {2835, 72}, {1181, 30}};
    for (const auto &c : toInch) EXPECT_EQ(kep::PixelsPerMetreToDotsPerInch(c[0]), c[1]) << c[0];
    // Every value the loader can store comes back as the same dots per inch.
    for (int32_t d = 30; d <= 3000; ++d)
        ASSERT_EQ(kep::PixelsPerMetreToDotsPerInch(kep::DotsPerInchToPixelsPerMetre(d)), d) << d;
    // No overflow for the largest store values.
    EXPECT_EQ(kep::PixelsPerMetreToDotsPerInch(INT32_MAX), (int64_t{INT32_MAX} * 254 + 5000) / 10000);
    // The product needs 64 bits at both ends of the range. Negative values go through the same
    // formula, with the division truncating towards zero, which makes this one -54546084.
    EXPECT_EQ(kep::PixelsPerMetreToDotsPerInch(INT32_MIN), (int64_t{INT32_MIN} * 254 + 5000) / 10000);
}

// Checks the mapping from the position of a line in the file to its row in the image, without
// loading anything.
TEST(FileUnits, InterlacedRows) {
    auto rows = [](int32_t height) {
        std::vector<int32_t> r;
        for (int32_t j = 0; j < height; ++j) r.push_back(kep::RowOfLine(kep::kInterlaced, j, height));
        return r;
    };
    EXPECT_EQ(rows(3), (std::vector<int32_t>{0, 2, 1}));
    // The passes take rows 0, 8, ... then 4, 12, ... then 2, 6, ... then 1, 3, 5, ... At height 10
    // that is 0 8, 4, 2 6, and 1 3 5 7 9. At height 3 the second pass has no row at all and must
    // be passed over, leaving 0, 2, 1.
    EXPECT_EQ(rows(10), (std::vector<int32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    EXPECT_EQ(rows(1), (std::vector<int32_t>{0}));
    // Every height: each row exactly once, and each pass in rising rows.
    for (int32_t height = 1; height <= 70; ++height) {
        // Sorted, the rows must equal 0 ... height - 1. A row given twice would leave an image row
        // unfilled and overwrite another, and one outside the range would miss the image. Small
        // heights matter most here, since they have empty passes.
        std::vector<int32_t> r = rows(height), sorted = r;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> all(static_cast<size_t>(height));
        std::iota(all.begin(), all.end(), 0);
        ASSERT_EQ(sorted, all) << "height " << height;
    }
    EXPECT_EQ(kep::RowOfLine(kep::kBottomFirst, 0, 5), 4);
    EXPECT_EQ(kep::RowOfLine(kep::kTopFirst, 3, 5), 3);
}

// ---- Opening and the file layout ----------------------------------------------

TEST_F(ImageLoaderTest, OpenFailuresReturnTheStatusLess500) {
    // File statuses are moved into a range of their own by taking off 500, so status 7 reaches the
    // caller as -493.
    for (int32_t status : {1, 5, 7, 8, 10, 11, 12}) {
        // Clears the previous case's script and trace. Without it the exact comparison of the
        // trace below would also see the calls of earlier cases.
        FflScriptReset();
        FflScriptSetOpenStatus(status);
        EXPECT_EQ(LoadMemory(), status - 500);
        EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open"})) << "no close after a failed open";
    }
    // A module that cannot be found is reported as a format error, whereas a missing file under a
    // known module is an open error.
    EXPECT_EQ(KepLoadMemoryImage(&memory, "NO-SUCH.DLL", nullptr), FFL_ERR_FORMAT - 500);
    EXPECT_EQ(KepLoadImage(FilePath(".missing").c_str(), kScript, nullptr), FFL_ERR_OPEN - 500);
}

TEST_F(ImageLoaderTest, LayoutsOutsideTheTablesAreRefusedAndClosed) {
    // Colour classes run from 0 to 6 and line orders from 0 to 2. The cases lie just outside both
    // ends, plus one far off, with the other value kept valid so that only one of them can cause
    // the refusal.
    struct Case {
        int32_t colorClass, lineOrder;
    } cases[] = {{7, 0}, {-1, 0}, {100, 0}, {1, 3}, {1, -1}};
    for (const Case &c : cases) {
        FflScriptReset();
        FflScriptSetLayout(4, 4, c.colorClass, 8, c.lineOrder);
        EXPECT_EQ(LoadMemory(), ERR_UNSUPPORTED) << c.colorClass << " / " << c.lineOrder;
        // The open succeeded, so the file has to be closed, but the refusal comes before the first
        // attribute query.
        EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open", "close"}));
    }
}

TEST_F(ImageLoaderTest, PixelTypeAndSampleKindFromTheLayout) {
    // Class 0 is bilevel whatever its bit count, and only class 1 picks its type by bits: 32, 16
    // and 12 have types of their own, while 8 and 4 both become 8-bit gray. Classes 3 to 6 differ
    // in how the file arranges its samples but give the same RGB image.
    struct Case {
        int32_t colorClass, bits, type, sampleKind;  // -1: no attribute 3
    } cases[] = {
        {0, 1, KEP_TYPE_BILEVEL, 0}, {0, 8, KEP_TYPE_BILEVEL, 0},  {1, 32, KEP_TYPE_FLOAT, 0},
        {1, 12, KEP_TYPE_GRAY12, 1}, {1, 16, KEP_TYPE_GRAY16, 1},  {1, 8, KEP_TYPE_GRAY8, -1},
        {1, 4, KEP_TYPE_GRAY8, -1},  {2, 8, KEP_TYPE_PALETTE, -1}, {3, 8, KEP_TYPE_RGB, -1},
        {4, 8, KEP_TYPE_RGB, -1},    {5, 8, KEP_TYPE_RGB, -1},     {6, 8, KEP_TYPE_RGB, -1},
    };
    for (const Case &c : cases) {
        FflScriptReset();
        FflScriptSetLayout(5, 2, c.colorClass, c.bits, 0);
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0) << c.colorClass << "/" << c.bits;
        EXPECT_EQ(InfoOf(image.handle).type, c.type) << c.colorClass << "/" << c.bits;
        EXPECT_EQ(InfoOf(image.handle).width, 5);
        // Telling the module the sample kind is expected exactly once for bilevel, float, 12-bit
        // and 16-bit gray, and not at all for the types that are plain bytes.
        auto kinds = InfoCalls(FFL_INFO_SAMPLE_KIND);
        if (c.sampleKind < 0) {
            EXPECT_TRUE(kinds.empty()) << c.colorClass << "/" << c.bits;
        } else {
            ASSERT_EQ(kinds.size(), 1u) << c.colorClass << "/" << c.bits;
            EXPECT_EQ(kinds[0].index, c.sampleKind);
            // The kind travels in the index argument, so there is no buffer to pass.
            EXPECT_EQ(kinds[0].pointer, nullptr);
        }
    }
}

// ---- Attributes ---------------------------------------------------------------

TEST_F(ImageLoaderTest, ResolutionFallbacksAndClamp) {
    // An x without a usable value becomes 75 dots per inch, stored as 2953, and a y without one
    // takes the x result. So {300, 0} gives 11811 twice, but {0, 300} gives 2953 and 11811. Values
    // held are limited to 30 ... 3000: 10 and -5 both end as 1181, 5000 as 118110. Statuses 3 and
    // 4 count as no value even when the script holds one.
    struct Case {
        int32_t x, y;              // dots per inch held, 0 for none
        int32_t xAnswer, yAnswer;  // scripted status, -1 for none
        int32_t expectX, expectY;
    } cases[] = {
        {0, 0, -1, -1, 2953, 2953},        {300, 0, -1, -1, 11811, 11811},  {10, 0, -1, -1, 1181, 1181},
        {5000, 0, -1, -1, 118110, 118110}, {72, 300, -1, -1, 2835, 11811},  {0, 300, -1, -1, 2953, 11811},
        {300, 600, 4, -1, 2953, 23622},    {300, 600, -1, 4, 11811, 11811}, {300, 600, 3, 3, 2953, 2953},
        {3000, 30, -1, -1, 118110, 1181},  {-5, 0, -1, -1, 1181, 1181},
    };
    for (const Case &c : cases) {
        FflScriptReset();
        FflScriptSetLayout(2, 2, 1, 8, 0);
        // Zero leaves the axis unscripted, which is different from scripting a value of 0.
        if (c.x) FflScriptSetResolution(1, c.x);
        if (c.y) FflScriptSetResolution(2, c.y);
        if (c.xAnswer >= 0) FflScriptSetInfoStatus(FFL_INFO_RESOLUTION, 1, c.xAnswer);
        if (c.yAnswer >= 0) FflScriptSetInfoStatus(FFL_INFO_RESOLUTION, 2, c.yAnswer);
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(Resolution(image.handle, 1), c.expectX) << c.x << " x " << c.y;
        EXPECT_EQ(Resolution(image.handle, 2), c.expectY) << c.x << " x " << c.y;
    }
}

// Only some statuses mean that an attribute is absent. The ones used here are real failures, and
// they end the load with the status less 500, for example -488 for 12.
TEST_F(ImageLoaderTest, FailingAttributeQueriesEndTheLoad) {
    struct Case {
        int32_t code, index, status;
    } cases[] = {{FFL_INFO_RESOLUTION, 1, 7},
                 {FFL_INFO_RESOLUTION, 2, 5},
                 {FFL_INFO_PALETTE, 0, 7},
                 {FFL_INFO_PALETTE, 0, 12}};
    for (const Case &c : cases) {
        FflScriptReset();
        // Class 2 is needed because the palette cases rely on the palette being asked for.
        FflScriptSetLayout(3, 3, 2, 8, 0);
        FflScriptSetInfoStatus(c.code, c.index, c.status);
        EXPECT_EQ(LoadMemory(), c.status - 500) << c.code << "/" << c.index;
        EXPECT_EQ(ScriptTrace().back(), "close");
    }
}

TEST_F(ImageLoaderTest, PaletteWhenHeldAndNoneWhenNot) {
    uint8_t palette[768];
    // The bytes wrap at 256, so entry 37 is 259 - 256 = 3. Neighbouring entries differ, and a
    // shifted or reordered palette would fail the comparison.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    FflScriptSetLayout(2, 2, 2, 8, 0);
    FflScriptSetPalette(palette);
    {
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0);
        uint8_t got[768];
        ImgGetInfo(image.handle, IMG_INFO_PALETTE, 0, 0, got);
        EXPECT_EQ(std::memcmp(got, palette, 768), 0);
    }
    // A new palette image shows what the store holds before a palette is set. Comparing with it
    // avoids writing the store's default into the test.
    int32_t fresh = ImgCreate(1, 1, KEP_TYPE_PALETTE, 0);
    uint8_t none[768];
    ImgGetInfo(fresh, IMG_INFO_PALETTE, 0, 0, none);
    ImgDestroy(fresh);
    // The script is not reset, so the palette set above is still there, and only the status
    // answered to the query keeps it out of the image.
    for (int32_t status : {FFL_NOT_HELD, FFL_NOT_SUPPORTED}) {
        FflScriptSetInfoStatus(FFL_INFO_PALETTE, 0, status);
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0) << "status " << status;
        uint8_t got[768];
        ImgGetInfo(image.handle, IMG_INFO_PALETTE, 0, 0, got);
        EXPECT_EQ(std::memcmp(got, none, 768), 0) << "no palette is set";
    }
}

// The codes of the file side and of the store are unrelated numbers: 8 goes to 15, 6 to 3, 4 to 7
// and 9 to 5. A change to the loader's table has to keep these pairs.
TEST_F(ImageLoaderTest, TextsArriveUnderTheirStoreCodes) {
    FflScriptSetLayout(2, 1, 1, 8, 0);
    FflScriptSetText(FFL_INFO_TEXT4, "four");
    FflScriptSetText(FFL_INFO_TEXT6, "six");
    FflScriptSetText(FFL_INFO_TEXT8, "eight");
    FflScriptSetText(FFL_INFO_TEXT9, "nine");
    Owned image(LoadMemory());
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT15), "eight");
    EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT3), "six");
    EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT7), "four");
    EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT5), "nine");
    // The full order of a load: both resolutions, then for each text its length before its
    // content, then the lines, then the close. Eight-bit gray adds no sample kind and no palette
    // query.
    EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open", "info 7/1", "info 7/2", "len 8", "info 8/0",
                                                       "len 6", "info 6/0", "len 4", "info 4/0", "len 9",
                                                       "info 9/0", "read 0", "close"}));
}

TEST_F(ImageLoaderTest, TextsThatCannotBeCarriedAreSkippedSilently) {
    FflScriptSetLayout(2, 1, 1, 8, 0);
    // Longer than the store's 16-bit lengths: skipped, never cut into a
    // block sized by the low 16 bits (ASan would see the overflow).
    std::string huge(70000, 'x');
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, a block far smaller than the text.
    FflScriptSetText(FFL_INFO_TEXT4, huge.c_str());
    FflScriptSetText(FFL_INFO_TEXT6, "");  // empty
    FflScriptSetText(FFL_INFO_TEXT8, "kept");
    FflScriptSetText(FFL_INFO_TEXT9, "refused");
    // The failure is scripted for the length query only. Unlike a failing resolution or palette
    // query, it costs just this text and not the load.
    FflScriptSetInfoStatus(FFL_INFO_TEXT9 | FFL_INFO_LENGTH, 0, FFL_ERR_DAMAGED);
    {
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT7), "");
        EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT3), "");
        EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT15), "kept");
        EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT5), "");
        // For the text that is too long and for the refused one, the length query already decides,
        // so the content is never requested.
        EXPECT_TRUE(InfoCalls(FFL_INFO_TEXT4).empty());
        EXPECT_TRUE(InfoCalls(FFL_INFO_TEXT9).empty());
    }
    // No block for the text: skipped too.
    KrnFaultArm(KRN_FAULT_MEMBLOCK, 1);
    // Text 8 is the first one fetched, so the first block that fails is the one for "kept". The
    // image still loads, without that text.
    Owned image(LoadMemory());
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(TextOf(image.handle, IMG_INFO_TEXT15), "");
}

TEST_F(ImageLoaderTest, FileNameIsSetForFilesOnly) {
    std::string path = FilePath(".src");
    // The file has to exist for the load to get past opening; its size and pixels come from the
    // script and not from these three bytes.
    WriteFileBytes(path, {1, 2, 3});
    FflScriptSetLayout(2, 1, 1, 8, 0);
    {
        Owned image(KepLoadImage(path.c_str(), kScript, nullptr));
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(TextOf(image.handle, IMG_INFO_FILE_NAME), path);
    }
    Owned image(LoadMemory());
    ASSERT_GE(image.handle, 0);
    // Starting at -1 tells a stored length of 0 apart from a query that wrote nothing.
    int32_t length = -1;
    ImgGetInfo(image.handle, IMG_INFO_FILE_NAME | IMG_INFO_LENGTH, 0, 0, &length);
    EXPECT_EQ(length, 0);
    RemoveFilesOfThisTest();
}

TEST_F(ImageLoaderTest, MemoryReadersWorkingWordsAreCleared) {
    // Leftovers as from an earlier read, so that the zeros expected below can only come from the
    // load clearing them.
    memory.position = 77;
    memory.status = 88;
    memory.reserved0 = 99;
    FflScriptSetLayout(1, 1, 1, 8, 0);
    Owned image(LoadMemory());
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(memory.position, 0);
    EXPECT_EQ(memory.status, 0);
    EXPECT_EQ(memory.reserved0, 99) << "only the first two words belong to the reader";
}

// ---- Lines --------------------------------------------------------------------

// The row each delivered line landed in, from the pattern of a class 2 file.
std::vector<int32_t> RowsOfDeliveredLines(int32_t image, int32_t width, int32_t height) {
    // A line that matches no row stays at -1, and if several rows match, the last one wins. The
    // result is therefore only meaningful when the image is wide enough for the pattern to differ
    // between lines.
    std::vector<int32_t> rows(static_cast<size_t>(height), -1);
    for (int32_t k = 0; k < height; ++k)
        for (int32_t y = 0; y < height; ++y) {
            bool match = true;
            for (int32_t x = 0; x < width && match; ++x)
                match = PixelAt(image, x, y) == FflScriptPatternByte(k, x);
            if (match) rows[static_cast<size_t>(k)] = y;
        }
    return rows;
}

TEST_F(ImageLoaderTest, LinesLandInTheRowsOfTheirOrder) {
    struct Case {
        int32_t order, height;
        std::vector<int32_t> rows;
    } cases[] = {
        {0, 4, {0, 1, 2, 3}},
        {1, 4, {3, 2, 1, 0}},
        {2, 3, {0, 2, 1}},
        {2, 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const Case &c : cases) {
        FflScriptReset();
        // In a class 2 image the pixel value is the byte from the file itself, so rows can be
        // matched with the pattern directly.
        FflScriptSetLayout(6, c.height, 2, 8, c.order);
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(RowsOfDeliveredLines(image.handle, 6, c.height), c.rows) << "order " << c.order;
    }
}

TEST_F(ImageLoaderTest, PlanarFilesSpreadOnePlanePerPass) {
    // Both classes deliver a whole plane per pass, so a load makes three passes over the rows, and
    // bottom-first order applies again in each of them.
    for (int32_t colorClass : {4, 6}) {
        FflScriptReset();
        const int32_t width = 5, height = 3;
        FflScriptSetLayout(width, height, colorClass, 8, 1);
        ProgressRecorder recorder(42);
        Owned image(LoadMemory(recorder.info()));
        ASSERT_GE(image.handle, 0);
        // Line k of pass p went to row height - 1 - k, bytes 3x + p.
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t k = 0; k < height; ++k)
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(ImgLine(image.handle, height - 1 - k)[3 * x + p],
                              FflScriptPatternByte(height * p + k, x))
                        << "class " << colorClass << " pass " << p << " line " << k << " x " << x;
        // Three planes of three lines make 9 units. A step is reported before each unit and once
        // more at the total, which gives ten steps, 0 to 9, for nine lines read.
        std::vector<ProgressCall> expected = {{0, 0, 0, 42}, {2, 0, 9, 0}};
        for (int32_t i = 0; i <= 9; ++i) expected.push_back({4, i, 0, 0});
        expected.push_back({1, 0, 0, 0});
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_EQ(CountCalls(FFL_SCRIPT_READ_LINE), 9);
    }
}

// File pixels are 4 bytes apart and image pixels 3. Pixel 1 comes from file bytes 4, 5 and 6 and
// goes to image bytes 3, 4 and 5, while file byte 7 is left out.
TEST_F(ImageLoaderTest, FourByteFilesDropTheFourthByte) {
    const int32_t width = 4, height = 2;
    FflScriptSetLayout(width, height, 5, 8, 0);
    Owned image(LoadMemory());
    ASSERT_GE(image.handle, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                ASSERT_EQ(ImgLine(image.handle, y)[3 * x + c], FflScriptPatternByte(y, 4 * x + c));
}

TEST_F(ImageLoaderTest, StraightClassesReadIntoTheImageLine) {
    // These layouts have the same bytes in the file as in the image, so no sample may be moved,
    // swapped or inverted. Width 11 is not a multiple of 8, which leaves the last byte of a 1-bit
    // line partly used.
    struct Case {
        int32_t colorClass, bits;
    } cases[] = {{0, 1}, {1, 8}, {1, 12}, {1, 16}, {1, 32}, {2, 8}, {3, 8}};
    for (const Case &c : cases) {
        FflScriptReset();
        const int32_t width = 11, height = 3;
        FflScriptSetLayout(width, height, c.colorClass, c.bits, 0);
        Owned image(LoadMemory());
        ASSERT_GE(image.handle, 0);
        // Only the bytes that the file delivers for a line are compared; whatever the image line
        // holds beyond them is not looked at.
        int32_t bytes = FflScriptLineBytes(c.colorClass, c.bits, width);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t i = 0; i < bytes; ++i)
                ASSERT_EQ(ImgLine(image.handle, y)[i], FflScriptPatternByte(y, i))
                    << c.colorClass << "/" << c.bits << " line " << y;
    }
}

TEST_F(ImageLoaderTest, EndOfLinesHalfwayGivesTheImage) {
    FflScriptSetLayout(3, 6, 1, 8, 0);
    // Ending early is not an error: the lines read so far are kept and the load succeeds.
    FflScriptSetLineStatus(3, FFL_END);
    ProgressRecorder recorder;
    Owned image(LoadMemory(recorder.info()));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(PixelAt(image.handle, 0, 2), FflScriptPatternByte(2, 0));
    for (int32_t y = 3; y < 6; ++y) EXPECT_EQ(PixelAt(image.handle, 1, y), 0u) << "unread rows stay zero";
    // Step 3 is reported before the read that finds the end. After it, progress goes straight to
    // the total of 6, so a display still finishes full.
    EXPECT_EQ(recorder.steps(), (std::vector<int32_t>{0, 1, 2, 3, 6}));
    EXPECT_EQ(ScriptTrace().back(), "close");
}

TEST_F(ImageLoaderTest, ReadFailuresDestroyTheImage) {
    for (int32_t status : {FFL_ERR_DAMAGED, FFL_ERR_UNSUPPORTED, FFL_ERR_MEMORY}) {
        FflScriptReset();
        FflScriptSetLayout(3, 4, 3, 8, 0);
        FflScriptSetLineStatus(1, status);
        ProgressRecorder recorder;
        EXPECT_EQ(LoadMemory(recorder.info()), status - 500);
        EXPECT_EQ(recorder.steps(), (std::vector<int32_t>{0, 1, 4}));
        EXPECT_EQ(recorder.count(KEP_PROGRESS_END), 1);
        EXPECT_EQ(ScriptTrace().back(), "close");
    }
}

// ---- Progress and cancelling --------------------------------------------------

TEST_F(ImageLoaderTest, OnlyExactlyOneCancels) {
    // Two rows in three planes make 6 units, the total seen in the calls below.
    FflScriptSetLayout(4, 2, 6, 8, 0);
    ProgressRecorder recorder;
    recorder.answer = [](const ProgressCall &call) { return call.kind == KEP_PROGRESS_STEP ? 1 : 0; };
    EXPECT_EQ(LoadMemory(recorder.info()), ERR_CANCELLED);
    // The answer to step 0 already stops the load, yet the step to the total and the end call
    // still follow.
    EXPECT_EQ(recorder.calls, (std::vector<ProgressCall>{
                                  {0, 0, 0, 0}, {2, 0, 6, 0}, {4, 0, 0, 0}, {4, 6, 0, 0}, {1, 0, 0, 0}}));
    EXPECT_EQ(CountCalls(FFL_SCRIPT_READ_LINE), 0) << "the cancelled unit is not touched";
    EXPECT_EQ(ScriptTrace().back(), "close");

    // The answer is compared with 1 and not merely tested for non-zero. Here every call gets the
    // odd answer, the opening and closing ones included.
    for (int32_t answer : {2, -1, 1000}) {
        ProgressRecorder other;
        other.answer = [answer](const ProgressCall &) { return answer; };
        Owned image(LoadMemory(other.info()));
        EXPECT_GE(image.handle, 0) << "answer " << answer;
    }
}

TEST_F(ImageLoaderTest, CancelHalfwayStopsEveryPass) {
    // Three planes of three lines, with the cancel at step 4, the second line of the second plane.
    // Units 0 to 3 have been read by then. Leaving only the inner loop would go on with the third
    // plane and read more than 4 lines.
    FflScriptSetLayout(2, 3, 4, 8, 0);
    ProgressRecorder recorder;
    recorder.answer = [](const ProgressCall &call) {
        return call.kind == KEP_PROGRESS_STEP && call.first == 4 ? 1 : 0;
    };
    EXPECT_EQ(LoadMemory(recorder.info()), ERR_CANCELLED);
    EXPECT_EQ(recorder.steps(), (std::vector<int32_t>{0, 1, 2, 3, 4, 9}));
    EXPECT_EQ(CountCalls(FFL_SCRIPT_READ_LINE), 4);
}

TEST_F(ImageLoaderTest, NullProgressLoadsTheSameImage) {
    // Interlaced RGB with sizes that divide by neither 2 nor 8; passing no progress record must
    // not change any byte of the result.
    FflScriptSetLayout(7, 5, 3, 8, 2);
    Owned a(LoadMemory());
    ProgressRecorder recorder;
    Owned b(LoadMemory(recorder.info()));
    ASSERT_GE(a.handle, 0);
    ASSERT_GE(b.handle, 0);
    EXPECT_EQ(ImageBytes(a.handle), ImageBytes(b.handle));
}

// ---- Faults -------------------------------------------------------------------

TEST_F(ImageLoaderTest, StoreFaultsCloseTheFileAndLeaveNothing) {
    // The first three faults strike while the image and its buffers are set up, before progress
    // begins. A line fault strikes inside the loop, on the first or third line, after progress has
    // begun. The same access fault gives a memory error here, not the access error of a failing
    // line.
    struct Case {
        int32_t kind, nth, result;
        bool progress;  // whether the progress calls were made
    } cases[] = {
        {KRN_FAULT_IMAGE_CREATE, 1, IMG_ERR_NO_MEMORY, false},
        {KRN_FAULT_HEAP, 1, ERR_NO_MEMORY, false},
        {KRN_FAULT_ACCESS, 1, ERR_NO_MEMORY, false},
        {KRN_FAULT_LINE, 1, ERR_NO_ACCESS, true},
        {KRN_FAULT_LINE, 3, ERR_NO_ACCESS, true},
    };
    for (const Case &c : cases) {
        FflScriptReset();
        FflScriptSetLayout(3, 4, 1, 8, 0);
        FflScriptSetText(FFL_INFO_TEXT8, "text");
        ProgressRecorder recorder;
        // Armed last, so that only what the load itself does counts towards the n-th call.
        KrnFaultArm(c.kind, c.nth);
        EXPECT_EQ(LoadMemory(recorder.info()), c.result) << "fault " << c.kind << "/" << c.nth;
        // Disarms a fault that did not strike, which would otherwise hit the next case.
        KrnFaultReset();
        EXPECT_EQ(ScriptTrace().back(), "close");
        // Start and end calls must pair up: none when setting up fails, one of each once the loop
        // was entered.
        EXPECT_EQ(recorder.count(KEP_PROGRESS_START), c.progress ? 1 : 0);
        EXPECT_EQ(recorder.count(KEP_PROGRESS_END), c.progress ? 1 : 0);
        if (c.progress) {
            EXPECT_EQ(recorder.steps().back(), 4);
        }
    }
}

}  // namespace
