// KepFileConvert: scripted conversions, and conversions between real formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

using namespace kep::test;

class FileConvertTest : public ScriptTest {
protected:
    void TearDown() override {
        RemoveFilesOfThisTest();
        ScriptTest::TearDown();
    }
};

TEST_F(FileConvertTest, LoadsThenSavesWithTwoProgressSequences) {
    // Interlaced source, bottom-first target.
    FflScriptSetLayout(2, 10, 2, 8, 2);
    FflScriptSetWriteLineOrder(1);
    std::string target = FilePath(".out");
    FflMemoryImage source{};
    ProgressRecorder recorder(5);
    ASSERT_EQ(KepFileConvert(target.c_str(), kScript, 1, &source, kScript, 0, recorder.info()), 0);

    std::vector<ProgressCall> expected = {{0, 0, 0, 5}, {2, 0, 10, 0}};
    for (int32_t i = 0; i <= 10; ++i) expected.push_back({4, i, 0, 0});
    expected.push_back({1, 0, 0, 0});
    expected.push_back({0, 0, 0, 5});
    expected.push_back({2, 0, 10, 0});
    for (int32_t i = 0; i < 10; ++i) expected.push_back({4, i, 0, 0});
    expected.push_back({1, 0, 0, 0});
    EXPECT_EQ(recorder.calls, expected);

    // Read in interlaced order, written bottom line first: written line j is
    // row 9 - j, which was delivered as the k-th line of the interlace.
    const int32_t delivered[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};  // k of rows 0 ... 9
    auto lines = WrittenLines();
    ASSERT_EQ(lines.size(), 10u);
    for (int32_t j = 0; j < 10; ++j)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(lines[j][x], FflScriptPatternByte(delivered[9 - j], x)) << "line " << j;
    // The load is closed before the save opens.
    std::vector<std::string> trace = ScriptTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "open"), 2);
    auto firstClose = std::find(trace.begin(), trace.end(), "close");
    EXPECT_EQ(*(firstClose + 1), "open");
    EXPECT_EQ(FilesOfThisTest().size(), 1u);
}

TEST_F(FileConvertTest, FailuresLeaveNoTargetAndNoImage) {
    std::string target = FilePath(".out");
    FflMemoryImage source{};
    // The loader's refusal: nothing is written.
    FflScriptSetLayout(3, 3, 9, 8, 0);
    EXPECT_EQ(KepFileConvert(target.c_str(), kScript, 1, &source, kScript, 0, nullptr), ERR_UNSUPPORTED);
    EXPECT_EQ(CountCalls(FFL_SCRIPT_OPEN), 1);
    EXPECT_TRUE(FilesOfThisTest().empty());

    // No read access on the loaded image: -998, nothing is written.
    FflScriptReset();
    FflScriptSetLayout(3, 3, 1, 8, 0);
    KrnFaultArm(KRN_FAULT_ACCESS, 2);
    EXPECT_EQ(KepFileConvert(target.c_str(), kScript, 1, &source, kScript, 0, nullptr), ERR_NO_ACCESS);
    KrnFaultReset();
    EXPECT_EQ(CountCalls(FFL_SCRIPT_OPEN), 1);
    EXPECT_TRUE(FilesOfThisTest().empty());

    // The saver's failure: the target is not left behind.
    FflScriptReset();
    FflScriptSetLayout(3, 3, 1, 8, 0);
    FflScriptSetCloseStatus(FFL_ERR_WRITE);
    EXPECT_EQ(KepFileConvert(target.c_str(), kScript, 1, &source, kScript, 0, nullptr), -491);
    EXPECT_TRUE(FilesOfThisTest().empty());
}

TEST_F(FileConvertTest, CancellingLoadOrSave) {
    FflScriptSetLayout(2, 4, 1, 8, 0);
    FflMemoryImage source{}, target{};
    struct Case {
        int32_t stepCall, answer, result;  // the answer to the n-th step call (from 0)
    } cases[] = {{1, 1, ERR_CANCELLED}, {1, 2, 0}, {7, 2, ERR_CANCELLED}, {7, 1, ERR_CANCELLED}};
    for (const Case &c : cases) {
        ProgressRecorder recorder;
        int32_t n = 0;
        recorder.answer = [&](const ProgressCall &call) {
            return call.kind == KEP_PROGRESS_STEP && n++ == c.stepCall ? c.answer : 0;
        };
        EXPECT_EQ(KepFileConvert(&target, kScript, 0, &source, kScript, 0, recorder.info()), c.result)
            << c.stepCall << "/" << c.answer;
        EXPECT_EQ(recorder.count(KEP_PROGRESS_START), recorder.count(KEP_PROGRESS_END));
        FflFreeMemory(&target);
    }
    ProgressRecorder quiet;
    ASSERT_EQ(KepFileConvert(&target, kScript, 0, &source, kScript, 0, quiet.info()), 0);
    EXPECT_EQ(quiet.count(KEP_PROGRESS_START), 2);
    EXPECT_EQ(quiet.count(KEP_PROGRESS_END), 2);
    FflFreeMemory(&target);
}

// ---- Real formats -----------------------------------------------------------------

// A format module that is not there (builds without its codec library) or
// that refuses the variant.
bool ModuleMissing(int32_t result) {
    return result == FFL_ERR_UNSUPPORTED - 500 || result == FFL_ERR_FORMAT - 500;
}

std::vector<uint8_t> PaletteOf(int32_t image) {
    std::vector<uint8_t> palette(768);
    ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette.data());
    return palette;
}

// The red, green, blue colour of a gray, palette or colour pixel.
uint32_t ColourAt(int32_t image, int32_t x, int32_t y) {
    uint32_t v = PixelAt(image, x, y);
    switch (InfoOf(image).type) {
    case KEP_TYPE_GRAY8: return v << 16 | v << 8 | v;
    case KEP_TYPE_PALETTE: {
        std::vector<uint8_t> palette = PaletteOf(image);
        return uint32_t{palette[3 * v]} << 16 | uint32_t{palette[3 * v + 1]} << 8 | palette[3 * v + 2];
    }
    default: return v;
    }
}

// Converts `source` to `targetFormat` and reads both back: the pixels (and a
// palette) must be the same.
void ExpectConversionKeepsPixels(const std::string &source, const char *sourceFormat,
                                 const std::string &target, const char *targetFormat) {
    Owned original(KepLoadImage(source.c_str(), sourceFormat, nullptr));
    if (ModuleMissing(original.handle)) GTEST_SKIP() << sourceFormat << " module not available";
    ASSERT_GE(original.handle, 0) << source;
    int32_t converted =
        KepFileConvert(target.c_str(), targetFormat, 1, source.c_str(), sourceFormat, 1, nullptr);
    if (ModuleMissing(converted)) GTEST_SKIP() << targetFormat << " module not available";
    ASSERT_EQ(converted, 0) << source << " -> " << targetFormat;
    Owned back(KepLoadImage(target.c_str(), targetFormat, nullptr));
    ASSERT_GE(back.handle, 0);
    ImageInfo a = InfoOf(original.handle), b = InfoOf(back.handle);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Formats store gray, palette and colour pixels each their own way; what
    // must survive is the colour of every pixel, or the bytes themselves.
    auto colourful = [](int32_t type) { return type >= KEP_TYPE_GRAY8 && type <= KEP_TYPE_RGB; };
    if (colourful(a.type) && colourful(b.type) && a.type != b.type) {
        for (int32_t y = 0; y < a.height; ++y)
            for (int32_t x = 0; x < a.width; ++x)
                ASSERT_EQ(ColourAt(back.handle, x, y), ColourAt(original.handle, x, y)) << x << ", " << y;
        return;
    }
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(ImageBytes(original.handle), ImageBytes(back.handle));
    if (a.type == KEP_TYPE_PALETTE) {
        for (int32_t y = 0; y < a.height; ++y)
            for (int32_t x = 0; x < a.width; ++x)
                ASSERT_EQ(ColourAt(back.handle, x, y), ColourAt(original.handle, x, y)) << x << ", " << y;
    }
}

TEST_F(FileConvertTest, InterlacedGifToBmp) {
    ExpectConversionKeepsPixels(CorpusPath("gif-pygif/interlace.gif"), "GIF", FilePath(".bmp"),
                                "FLTBMP32.DLL");
}

TEST_F(FileConvertTest, PlanarTiffToPng) {
    ExpectConversionKeepsPixels(CorpusPath("image-tiff/planar-rgb-u8.tif"), "TIFF", FilePath(".png"), "PNG");
}

TEST_F(FileConvertTest, SixteenBitPgmToTiff) {
    ExpectConversionKeepsPixels(CorpusPath("libjpeg-turbo/monkey16.pgm"), "PNM", FilePath(".tif"), "TIFF");
}

TEST_F(FileConvertTest, BmpToPnmAndPngToBmp) {
    ExpectConversionKeepsPixels(CorpusPath("bmpsuite/g/rgb24.bmp"), "BMP", FilePath(".ppm"), "PPM");
    RemoveFilesOfThisTest();
    ExpectConversionKeepsPixels(CorpusPath("pngsuite/basn0g08.png"), "PNG", FilePath(".bmp"), "BMP");
}

}  // namespace
