// KepSaveImage / KepSaveMemoryImage through the scripted module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "kepcnv.h"
#include "script_fixture.h"

namespace {

using namespace kep::test;

// Saves small images through a scripted module that logs the calls it gets, then compares that
// log, the file and the return code with what the image holds. A typical test builds an image,
// scripts a status or a line order, saves, and reads the log back through ScriptTrace, InfoCalls
// and WrittenLines. The log and the scripted answers are shared state, so loops reset them before
// each case and set up the script after the reset. Saved files carry the running test's name,
// which lets FilesOfThisTest tell whether a refused or failed save left something behind.
class ImageSaverTest : public ScriptTest {
protected:
    // Files are looked up through current_test_info, which still names this test here. The base
    // class tears down last, as it set up first.
    void TearDown() override {
        RemoveFilesOfThisTest();
        ScriptTest::TearDown();
    }
    // The name depends on the test alone, so every save in one test aims at the same file. A test
    // that expects no file after an earlier successful save has to remove that one first.
    int32_t SaveFile(int32_t image, const ProgressInfo *progress = nullptr, const char *format = kScript) {
        path = FilePath(".out");
        return KepSaveImage(path.c_str(), image, format, progress);
    }
    std::string path;
};

// A w x h image of the type whose bytes are a pattern of their position.
int32_t PatternImage(int32_t type, int32_t width, int32_t height) {
    // Neighbouring rows differ by 31 in every full byte, so a swapped or repeated line shows up.
    // At y 2, i 1 the byte is 62 + 5 + 3 = 70; larger sums wrap at 256.
    return MakeImage(type, width, height, [&](int32_t y, uint8_t *line) {
        size_t bytes = LineBytes(type, width);
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(y * 31 + i * 5 + 3);
        // Samples take two bytes with the high one second, hence the odd offsets. At y 1, i 1 the
        // pattern gives 39, or 0x27, which becomes 0x07.
        if (type == KEP_TYPE_GRAY12)  // 12-bit samples: the top nibble is clear
            for (size_t i = 1; i < bytes; i += 2) line[i] &= 0x0F;
    });
}

// Copies only the bytes that the width needs, so padding behind a stored line never enters a
// comparison. It shifts no bits, which is why the bilevel rectangle test builds its expected lines
// itself.
std::vector<uint8_t> RowBytes(int32_t image, int32_t row) {
    ImageInfo info = InfoOf(image);
    const uint8_t *line = ImgLine(image, row);
    return std::vector<uint8_t>(line, line + LineBytes(info.type, info.width));
}

// ---- Description of the file --------------------------------------------------

TEST_F(ImageSaverTest, ColourClassAndSampleSizeFromThePixelType) {
    // Row {4, 1, 12, 1} reads: type 4 opens with colour class 1 and 12 bits, and sends one sample
    // kind call whose index is 1. Types 1 to 3 use plain 8-bit samples and must send no such call.
    struct Case {
        int32_t type, colorClass, bits, sampleKind;  // -1: no attribute 3
    } cases[] = {{0, 0, 1, 0},  {1, 1, 8, -1}, {2, 2, 8, -1}, {3, 3, 8, -1},
                 {4, 1, 12, 1}, {5, 1, 32, 0}, {6, 1, 16, 1}};
    for (const Case &c : cases) {
        FflScriptReset();
        // Nine pixels need two bytes in a bilevel line, (9 + 7) / 8 = 2. The pattern fills the
        // spare bits of the second byte too, so the line comparison below covers them.
        Owned image(PatternImage(c.type, 9, 3));
        FflMemoryImage memory{};
        ASSERT_EQ(KepSaveMemoryImage(&memory, image.handle, kScript, nullptr), 0) << "type " << c.type;
        const FflScriptCall *open = FirstCall(FFL_SCRIPT_OPEN);
        ASSERT_NE(open, nullptr);
        // The open record starts with width, height, colour class and bits per sample, so the 9
        // and 3 here are the size given to PatternImage.
        EXPECT_EQ(std::vector<int32_t>(open->record, open->record + 5),
                  (std::vector<int32_t>{9, 3, c.colorClass, c.bits, 1}))
            << "type " << c.type;
        auto kinds = InfoCalls(FFL_INFO_SAMPLE_KIND);
        if (c.sampleKind < 0) {
            EXPECT_TRUE(kinds.empty()) << "type " << c.type;
        } else {
            ASSERT_EQ(kinds.size(), 1u) << "type " << c.type;
            EXPECT_EQ(kinds[0].index, c.sampleKind);
        }
        // The identity map: every line is written as the image holds it.
        auto lines = WrittenLines();
        // An assertion rather than an expectation, because the loop below indexes three lines.
        ASSERT_EQ(lines.size(), 3u);
        for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(lines[y], RowBytes(image.handle, y)) << "type " << c.type;
        // The memory image holds the lines one after the other.
        std::vector<uint8_t> all;
        for (const auto &line : lines) all.insert(all.end(), line.begin(), line.end());
        EXPECT_EQ(std::vector<uint8_t>(memory.data, memory.data + memory.size), all);
        // The buffer passes to the caller when the save succeeds, so each case frees its own.
        FflFreeMemory(&memory);
    }
}

TEST_F(ImageSaverTest, QuadPixelsAndBadHandlesCreateNoFile) {
    Owned quad(PatternImage(KEP_TYPE_QUAD, 4, 4));
    EXPECT_EQ(SaveFile(quad.handle), ERR_UNSUPPORTED);
    // An empty log shows that the pixel type is refused before the module is opened.
    EXPECT_EQ(FflScriptLogCount(), 0);
    EXPECT_TRUE(FilesOfThisTest().empty());

    // Destroying the image leaves a handle that was valid once, to go with a negative and a very
    // large value.
    int32_t gone = ImgCreate(2, 2, 1, 0);
    ImgDestroy(gone);
    for (int32_t handle : {gone, -1, 0x7FFF0000}) {
        EXPECT_EQ(SaveFile(handle), ERR_BAD_IMAGE);
        EXPECT_TRUE(FilesOfThisTest().empty());
    }
    // Nothing resets the log in this test, so one check at the end covers all the refused handles.
    EXPECT_EQ(FflScriptLogCount(), 0);
}

TEST_F(ImageSaverTest, AnAccessServesAsTheImage) {
    Owned image(PatternImage(KEP_TYPE_RGB, 5, 4));
    // ImgOpen yields an access to the image, not a second image, and zero would mean it failed.
    // The save must find the same pixels through it.
    int32_t access = ImgOpen(image.handle, IMG_READ, nullptr);
    ASSERT_NE(access, 0);
    EXPECT_EQ(SaveFile(access), 0);
    ImgClose(access);
    // The log keeps its own copy of the written bytes, so closing the access first does no harm.
    auto lines = WrittenLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], RowBytes(image.handle, 3));
}

TEST_F(ImageSaverTest, CallOrderOfAPaletteImage) {
    Owned image(PatternImage(KEP_TYPE_PALETTE, 3, 2));
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i);
    ImgSetInfo(image.handle, IMG_INFO_SET_PALETTE, 0, 0, palette);
    char text[] = "caption";
    ImgSetInfo(image.handle, IMG_INFO_SET_TEXT3, 0, 0, text);
    ASSERT_EQ(SaveFile(image.handle), 0);
    // After the open come the palette (2), both resolutions (7), the target name (5) and the one
    // text that was set (6); texts that were not set produce no call. All attributes must precede
    // the first line.
    EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open", "info 2/0", "info 7/1", "info 7/2", "info 5/0",
                                                       "info 6/0", "write 0", "write 1", "close"}));
    auto set = InfoCalls(FFL_INFO_PALETTE);
    ASSERT_EQ(set.size(), 1u);
    // Compares all 768 bytes, three for each of 256 entries.
    EXPECT_EQ(std::memcmp(set[0].bytes, palette, 768), 0);
    // The name attribute carries the save call's own argument, not the
    // temporary file's name.
    auto target = InfoCalls(FFL_INFO_TARGET);
    ASSERT_EQ(target.size(), 1u);
    // This compares addresses, not text, so path must not be reassigned between the save and this
    // check.
    EXPECT_EQ(target[0].pointer, static_cast<const void *>(path.c_str()));
}

TEST_F(ImageSaverTest, BmpOptionGoesFirstForThatNameOnly) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 2, 2));
    // The second name differs only in case and the third lacks its last letter, so both a
    // comparison that ignores case and one that matches a prefix would be caught.
    for (const char *name : {"FLTBMP32.DLL", "fltbmp32.dll", "FLTBMP32.DL", "FLTTEST.DLL"}) {
        FflScriptReset();
        // Makes the scripted module answer to the name of this round, so that the same log can be
        // read whatever name the save is given.
        FflScriptStandIn(name);
        FflMemoryImage memory{};
        ASSERT_EQ(KepSaveMemoryImage(&memory, image.handle, name, nullptr), 0) << name;
        FflFreeMemory(&memory);
        std::vector<std::string> trace = ScriptTrace();
        // Guards the access to trace[1] below.
        ASSERT_GE(trace.size(), 2u);
        if (std::strcmp(name, "FLTBMP32.DLL") == 0) {
            // ScriptTrace prints codes in decimal: 0x4401 is 16384 + 1024 + 1 = 17409, and 16 is
            // the index.
            EXPECT_EQ(trace[1], "info 17409/16") << "0x4401 right after the open";
            EXPECT_EQ(InfoCalls(FFL_INFO_BMP_OPTION)[0].pointer, nullptr);
        } else {
            EXPECT_TRUE(InfoCalls(FFL_INFO_BMP_OPTION).empty()) << name;
        }
    }
}

TEST_F(ImageSaverTest, ResolutionIsWrittenInDotsPerInchUnclamped) {
    // The store holds pixels per metre and an inch is 0.0254 m. 11811 gives 299.9994 and must come
    // out as 300, so the conversion rounds to the nearest value instead of cutting off; 200000
    // gives exactly 5080 and shows that no upper limit applies.
    const int32_t cases[][2] = {{2953, 75}, {11811, 300}, {118110, 3000}, {0, 0}, {1181, 30}, {200000, 5080}};
    for (const auto &c : cases) {
        FflScriptReset();
        Owned image(PatternImage(KEP_TYPE_GRAY8, 2, 1));
        ImgSetInfo(image.handle, IMG_INFO_SET_RESOLUTION, 1, c[0], nullptr);
        // The vertical value is twice the horizontal one, so exchanged axes are noticed in every
        // case but the zero one.
        ImgSetInfo(image.handle, IMG_INFO_SET_RESOLUTION, 2, 2 * c[0], nullptr);
        ASSERT_EQ(SaveFile(image.handle), 0);
        auto x = InfoCalls(FFL_INFO_RESOLUTION, 1), y = InfoCalls(FFL_INFO_RESOLUTION, 2);
        ASSERT_EQ(x.size(), 1u);
        ASSERT_EQ(y.size(), 1u);
        EXPECT_EQ(x[0].number, c[1]) << c[0];
        // The expected value comes from the library's own conversion; the literal pairs above
        // check the rounding itself.
        EXPECT_EQ(y[0].number, kep::PixelsPerMetreToDotsPerInch(2 * c[0])) << c[0];
    }
}

TEST_F(ImageSaverTest, TextsGoOutUnderTheirFileCodes) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 2, 1));
    char t16[] = "sixteen", t4[] = "four", t8[] = "eight", t6[] = "six";
    ImgSetInfo(image.handle, IMG_INFO_SET_TEXT15, 0, 0, t16);
    ImgSetInfo(image.handle, IMG_INFO_SET_TEXT3, 0, 0, t4);
    ImgSetInfo(image.handle, IMG_INFO_SET_TEXT7, 0, 0, t8);
    ImgSetInfo(image.handle, IMG_INFO_SET_TEXT5, 0, 0, t6);
    // A format that cannot hold a text is no failure.
    FflScriptSetInfoStatus(FFL_INFO_TEXT6, 0, FFL_NOT_SUPPORTED);
    ASSERT_EQ(SaveFile(image.handle), 0);
    // A vector of pairs rather than a map, so the order of the calls is checked along with their
    // contents.
    std::vector<std::pair<int32_t, std::string>> texts;
    for (const FflScriptCall &call : ScriptLog())
        if (call.operation == FFL_SCRIPT_INFO &&
            (call.code == 4 || call.code == 6 || call.code == 8 || call.code == 9))
            texts.push_back({call.code, std::string(call.bytes, call.bytes + call.byteCount)});
    // The numbers in the store's names and in the file codes do not agree: TEXT15 goes out as 8,
    // TEXT3 as 6, TEXT7 as 4 and TEXT5 as 9. Code 6 was scripted as not supported, so its call is
    // logged without bytes, and the texts after it still follow.
    EXPECT_EQ(texts, (std::vector<std::pair<int32_t, std::string>>{
                         {8, "sixteen"}, {6, ""}, {4, "eight"}, {9, "six"}}));
}

TEST_F(ImageSaverTest, BilevelLinesAreRealignedToTheTopBit) {
    Owned image(MakePatternImage(KEP_TYPE_BILEVEL, 64, 3, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>((x * 7 + y * 3) % 5 < 2);
    }));
    // 13 and 7 start inside a byte, at bit offsets 5 and 7, and need shifting; 16 and 0 start on a
    // byte boundary.
    for (int32_t left : {13, 16, 0, 7}) {
        FflScriptReset();
        // The right and bottom edges belong to the rectangle, so left 13 leaves 64 - 13 = 51
        // pixels. The coordinates refer to the whole image, not to the previous rectangle: left 0
        // after left 16 gives the full 64 again.
        int32_t rect[4] = {left, 0, 63, 2};
        ASSERT_EQ(ImgSetInfo(image.handle, IMG_INFO_SET_RECT, 0, 0, rect), 0);
        ASSERT_EQ(SaveFile(image.handle), 0);
        auto lines = WrittenLines();
        ASSERT_EQ(lines.size(), 3u);
        int32_t width = 64 - left;
        for (int32_t y = 0; y < 3; ++y) {
            // Left 13 needs (51 + 7) / 8 = 7 bytes and gets 8. The extra byte is room for
            // CnvAlignBits and is cut off again before the comparison.
            std::vector<uint8_t> expected((width + 7) / 8 + 1, 0);
            if (left % 8) {
                // ImgLine points at the byte that holds the first pixel of the rectangle, so only
                // the offset within that byte, left % 8, remains to be shifted out.
                CnvAlignBits(expected.data(), ImgLine(image.handle, y), width, left % 8);
            } else {
                std::memcpy(expected.data(), ImgLine(image.handle, y), (width + 7) / 8);
            }
            expected.resize((width + 7) / 8);
            EXPECT_EQ(lines[y], expected) << "left " << left << " row " << y;
            // Checks each pixel without CnvAlignBits, so an error shared by the saver and the
            // expected line would still show. The leftmost pixel sits in the top bit: x 10 is bit
            // 5 of byte 1.
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ((lines[y][x / 8] >> (7 - x % 8)) & 1, (int)PixelAt(image.handle, x, y))
                    << "left " << left << " x " << x;
        }
        if (left == 16) {
            // The log ends with write 0, write 1, write 2 and close, so the fourth entry from the
            // end is the first line.
            EXPECT_EQ(ScriptLog()[ScriptLog().size() - 4].bytes[0], ImgLine(image.handle, 0)[0])
                << "an aligned line is written as it is";
        }
    }
}

TEST_F(ImageSaverTest, LinesGoOutInTheOrderTheModuleAsks) {
    // Order 0 runs from the top down, 1 from the bottom up, and 2 is interlaced in four passes:
    // every eighth row from 0, every eighth from 4, every fourth from 2, every second from 1. Ten
    // rows give 0 8, then 4, then 2 6, then 1 3 5 7 9.
    struct Case {
        int32_t order, height;
        std::vector<int32_t> rows;
    } cases[] = {{0, 3, {0, 1, 2}}, {1, 3, {2, 1, 0}}, {2, 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
    for (const Case &c : cases) {
        FflScriptReset();
        FflScriptSetWriteLineOrder(c.order);
        Owned image(PatternImage(KEP_TYPE_RGB, 3, c.height));
        ASSERT_EQ(SaveFile(image.handle), 0);
        auto lines = WrittenLines();
        ASSERT_EQ(lines.size(), c.rows.size());
        for (size_t j = 0; j < lines.size(); ++j)
            EXPECT_EQ(lines[j], RowBytes(image.handle, c.rows[j])) << "order " << c.order << " line " << j;
    }
    // A line order that names no row: refused, closed, no file.
    RemoveFilesOfThisTest();
    FflScriptReset();
    FflScriptSetWriteLineOrder(5);
    Owned image(PatternImage(KEP_TYPE_RGB, 3, 2));
    EXPECT_EQ(SaveFile(image.handle), ERR_UNSUPPORTED);
    // The open succeeded, so a close has to follow, but no attribute is sent once the order is
    // refused.
    EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(FilesOfThisTest().empty());
}

TEST_F(ImageSaverTest, LookupTablesAndTheirAbsenceWriteTheSameWords) {
    for (int32_t type : {KEP_TYPE_GRAY12, KEP_TYPE_GRAY16}) {
        Owned image(PatternImage(type, 40, 2));
        FflScriptReset();
        ASSERT_EQ(SaveFile(image.handle), 0);
        // Copied out before the next reset empties the log.
        auto withTable = WrittenLines();
        FflScriptReset();
        // Makes the first memory block request fail, which is the one for the lookup table. It is
        // armed after the image exists, so building the image cannot use it up.
        KrnFaultArm(KRN_FAULT_MEMBLOCK, 1);
        ASSERT_EQ(SaveFile(image.handle), 0) << "no table only slows the save";
        // Without this the second save might have had its table after all, and the comparison
        // would prove nothing.
        EXPECT_TRUE(KrnFaultFired(KRN_FAULT_MEMBLOCK));
        KrnFaultReset();
        EXPECT_EQ(WrittenLines(), withTable) << "type " << type;
    }
}

// ---- Failures -----------------------------------------------------------------

TEST_F(ImageSaverTest, AttributeFailures) {
    // A failure comes back as the module's status minus 500. "Not held" and "not supported" are
    // tolerated for the resolution and the target name, but not for the palette, without which the
    // pixel values have no colours.
    struct Case {
        int32_t type, code, index, status, result;
    } cases[] = {
        {KEP_TYPE_PALETTE, FFL_INFO_PALETTE, 0, FFL_NOT_HELD, -497},
        {KEP_TYPE_PALETTE, FFL_INFO_PALETTE, 0, FFL_NOT_SUPPORTED, -496},
        {KEP_TYPE_GRAY8, FFL_INFO_RESOLUTION, 1, FFL_NOT_HELD, 0},
        {KEP_TYPE_GRAY8, FFL_INFO_RESOLUTION, 2, FFL_NOT_SUPPORTED, 0},
        {KEP_TYPE_GRAY8, FFL_INFO_RESOLUTION, 1, FFL_ERR_ARGUMENT, -495},
        {KEP_TYPE_GRAY8, FFL_INFO_RESOLUTION, 2, FFL_ERR_DAMAGED, -493},
        {KEP_TYPE_GRAY8, FFL_INFO_TARGET, 0, FFL_NOT_HELD, 0},
        {KEP_TYPE_GRAY8, FFL_INFO_TARGET, 0, FFL_ERR_STATE, -488},
        {KEP_TYPE_GRAY16, FFL_INFO_SAMPLE_KIND, 1, FFL_ERR_DAMAGED, 0},  // not examined
    };
    for (const Case &c : cases) {
        FflScriptReset();
        // Set after the reset, which also drops the status of the case before; a leftover error
        // would spoil the cases that expect success.
        FflScriptSetInfoStatus(c.code, c.index, c.status);
        Owned image(PatternImage(c.type, 4, 2));
        ProgressRecorder recorder;
        EXPECT_EQ(SaveFile(image.handle, recorder.info()), c.result) << c.code << "/" << c.status;
        EXPECT_EQ(ScriptTrace().back(), "close");
        // Both sides are booleans: the folder must be empty exactly when the save failed.
        EXPECT_EQ(FilesOfThisTest().empty(), c.result != 0) << c.code << "/" << c.status;
        if (c.result != 0) {
            // Attributes go out before the start report, so a save that fails on one of them sends
            // neither a start nor an end.
            EXPECT_TRUE(recorder.calls.empty()) << "no progress before the start";
        }
        // Successful cases leave a file that would upset the check of the next round.
        RemoveFilesOfThisTest();
    }
}

TEST_F(ImageSaverTest, OpenFailuresLeaveNothingToClose) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 2, 2));
    for (int32_t status : {FFL_ERR_OPEN, FFL_ERR_ARGUMENT, FFL_ERR_UNSUPPORTED, FFL_ERR_TOO_LARGE}) {
        FflScriptReset();
        FflScriptSetOpenStatus(status);
        // The module's status is passed on shifted by -500, so callers can still tell the reasons
        // apart.
        EXPECT_EQ(SaveFile(image.handle), status - 500);
        EXPECT_EQ(ScriptTrace(), (std::vector<std::string>{"open"}));
        EXPECT_TRUE(FilesOfThisTest().empty());
    }
    FflScriptReset();
    EXPECT_EQ(KepSaveImage(TempPath("no-such-folder/x.out").c_str(), image.handle, kScript, nullptr),
              FFL_ERR_OPEN - 500);
    // The result equals that of a failed module open, yet the log is empty: the missing folder
    // stops the save before the module is called.
    EXPECT_EQ(FflScriptLogCount(), 0);
}

TEST_F(ImageSaverTest, WriteAndCloseFailures) {
    struct Case {
        int32_t line, lineStatus, closeStatus, result, writes;
    } cases[] = {{1, FFL_ERR_WRITE, 0, -491, 1},
                 {0, FFL_ERR_DAMAGED, 0, -493, 0},
                 {-1, 0, FFL_ERR_WRITE, -491, 4},
                 {-1, 0, FFL_ERR_STATE, -488, 4}};
    for (const Case &c : cases) {
        FflScriptReset();
        if (c.line >= 0) FflScriptSetLineStatus(c.line, c.lineStatus);
        FflScriptSetCloseStatus(c.closeStatus);
        Owned image(PatternImage(KEP_TYPE_GRAY8, 3, 4));
        ProgressRecorder recorder;
        EXPECT_EQ(SaveFile(image.handle, recorder.info()), c.result);
        EXPECT_EQ(static_cast<int32_t>(WrittenLines().size()), c.writes);
        EXPECT_EQ(ScriptTrace().back(), "close");
        EXPECT_EQ(recorder.count(KEP_PROGRESS_END), 1);
        // Kind 1 is the end report. It has to be the last call after a failure too, so that a
        // caller can put its progress display away.
        EXPECT_EQ(recorder.calls.back(), (ProgressCall{1, 0, 0, 0}));
        EXPECT_TRUE(FilesOfThisTest().empty()) << "a failed save leaves no file";
    }
}

TEST_F(ImageSaverTest, AFailedSaveLeavesTheCallersFileAsItWas) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 3, 4));
    path = FilePath(".out");
    // Nine bytes, while the image writes 3 x 4 = 12, so old and new contents cannot be confused.
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
    WriteFileBytes(path, old);
    FflScriptSetLineStatus(2, FFL_ERR_WRITE);
    EXPECT_EQ(KepSaveImage(path.c_str(), image.handle, kScript, nullptr), -491);
    EXPECT_EQ(ReadFileBytes(path), old);
    // FilesOfThisTest also finds names that extend the target's name, so the list must hold the
    // target and nothing else.
    EXPECT_EQ(FilesOfThisTest(), (std::vector<std::string>{std::filesystem::path(path).filename().string()}))
        << "no temporary file is left";

    // Cancelled: the same.
    FflScriptReset();
    ProgressRecorder recorder;
    recorder.answer = [](const ProgressCall &call) { return call.kind == KEP_PROGRESS_STEP ? 1 : 0; };
    EXPECT_EQ(KepSaveImage(path.c_str(), image.handle, kScript, recorder.info()), ERR_CANCELLED);
    EXPECT_EQ(ReadFileBytes(path), old);

    // A save that succeeds replaces the file with what was written.
    FflScriptReset();
    ASSERT_EQ(KepSaveImage(path.c_str(), image.handle, kScript, nullptr), 0);
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < 4; ++y) {
        auto row = RowBytes(image.handle, y);
        all.insert(all.end(), row.begin(), row.end());
    }
    EXPECT_EQ(ReadFileBytes(path), all);
    // Replacing the old file must not leave a second one beside it.
    EXPECT_EQ(FilesOfThisTest().size(), 1u);
}

TEST_F(ImageSaverTest, AnyNonzeroStepAnswerCancels) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 3, 6));
    for (bool toFile : {true, false}) {
        FflScriptReset();
        ProgressRecorder recorder(9);
        // Answers 2 instead of 1, and only at step 2, so a saver that compared the answer with 1
        // would run on.
        recorder.answer = [](const ProgressCall &call) {
            return call.kind == KEP_PROGRESS_STEP && call.first == 2 ? 2 : 0;
        };
        FflMemoryImage memory{};
        int32_t result = toFile ? SaveFile(image.handle, recorder.info())
                                : KepSaveMemoryImage(&memory, image.handle, kScript, recorder.info());
        EXPECT_EQ(result, ERR_CANCELLED);
        // Start with the caller's value 9, a range of 0 to 6 for the six rows, steps 0 to 2, then
        // the end.
        EXPECT_EQ(recorder.calls,
                  (std::vector<ProgressCall>{
                      {0, 0, 0, 9}, {2, 0, 6, 0}, {4, 0, 0, 0}, {4, 1, 0, 0}, {4, 2, 0, 0}, {1, 0, 0, 0}}));
        EXPECT_EQ(WrittenLines().size(), 2u);
        EXPECT_EQ(ScriptTrace().back(), "close");
        EXPECT_TRUE(FilesOfThisTest().empty());
        // Runs in the file round as well, where the record is still all zero.
        FflFreeMemory(&memory);
    }
}

TEST_F(ImageSaverTest, StoreFaults) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 3, 4));
    // The first heap request of the save fails, and that request comes before the module is
    // opened.
    KrnFaultArm(KRN_FAULT_HEAP, 1);
    EXPECT_EQ(SaveFile(image.handle), ERR_NO_MEMORY);
    EXPECT_EQ(FflScriptLogCount(), 0) << "nothing is opened";
    KrnFaultReset();
    // The first failure hits before any line is out; the third lets two lines through, hence nth -
    // 1 below.
    for (int32_t nth : {1, 3}) {
        FflScriptReset();
        ProgressRecorder recorder;
        // Armed after the image is filled, so only line accesses made by the save count.
        KrnFaultArm(KRN_FAULT_LINE, nth);
        EXPECT_EQ(SaveFile(image.handle, recorder.info()), ERR_NO_ACCESS);
        KrnFaultReset();
        EXPECT_EQ(static_cast<int32_t>(WrittenLines().size()), nth - 1);
        EXPECT_EQ(ScriptTrace().back(), "close");
        EXPECT_EQ(recorder.count(KEP_PROGRESS_END), 1);
        EXPECT_TRUE(FilesOfThisTest().empty());
    }
}

TEST_F(ImageSaverTest, MemoryWritersWorkingWordsAreCleared) {
    Owned image(PatternImage(KEP_TYPE_GRAY8, 3, 1));
    FflMemoryImage memory{};
    // Starts from nonzero leftovers, as an uninitialised record might hold, so the checks below
    // show that the save clears them itself.
    memory.position = memory.status = memory.reserved0 = memory.reserved1 = 55;
    ASSERT_EQ(KepSaveMemoryImage(&memory, image.handle, kScript, nullptr), 0);
    EXPECT_EQ(memory.position, 0);
    EXPECT_EQ(memory.reserved1, 0);
    auto target = InfoCalls(FFL_INFO_TARGET);
    ASSERT_EQ(target.size(), 1u);
    // A memory save passes the address of the record where a file save passes the path.
    EXPECT_EQ(target[0].pointer, static_cast<const void *>(&memory));
    EXPECT_EQ(memory.size, 3u);
    FflFreeMemory(&memory);
}

// ---- Round trip ---------------------------------------------------------------

TEST_F(ImageSaverTest, ALoadedImageSavedAgainHandsOverTheSameAttributes) {
    FflScriptSetLayout(4, 3, 1, 16, 0);
    FflScriptSetResolution(1, 300);
    FflScriptSetResolution(2, 150);
    FflScriptSetText(FFL_INFO_TEXT4, "artist");
    FflScriptSetText(FFL_INFO_TEXT6, "title");
    FflScriptSetText(FFL_INFO_TEXT8, "software");
    FflScriptSetText(FFL_INFO_TEXT9, "comment");
    FflMemoryImage source{};
    // The source record is empty; size, texts and pixels come from the script set up above.
    Owned image(KepLoadMemoryImage(&source, kScript, nullptr));
    ASSERT_GE(image.handle, 0);
    // Must stand between load and save: the load needs the script, and the checks below may see
    // only the calls of the save.
    FflScriptReset();
    ASSERT_EQ(SaveFile(image.handle), 0);
    // A missing or repeated call gives "?", so the comparison fails instead of reading past the
    // end of an empty list.
    auto text = [](int32_t code) {
        auto calls = InfoCalls(code);
        return calls.size() == 1 ? std::string(calls[0].bytes, calls[0].bytes + calls[0].byteCount) : "?";
    };
    EXPECT_EQ(text(FFL_INFO_TEXT4), "artist");
    EXPECT_EQ(text(FFL_INFO_TEXT6), "title");
    EXPECT_EQ(text(FFL_INFO_TEXT8), "software");
    EXPECT_EQ(text(FFL_INFO_TEXT9), "comment");
    // The value survives two conversions: 300 dots per inch is about 11811 pixels per metre, and
    // that rounds back to 300.
    EXPECT_EQ(InfoCalls(FFL_INFO_RESOLUTION, 1)[0].number, 300);
    EXPECT_EQ(InfoCalls(FFL_INFO_RESOLUTION, 2)[0].number, 150);
    auto lines = WrittenLines();
    ASSERT_EQ(lines.size(), 3u);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(lines[1][i], FflScriptPatternByte(1, i));
}

}  // namespace
