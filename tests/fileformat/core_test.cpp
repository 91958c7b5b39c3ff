// The file-format library's entry points: module lookup, modes, memory
// images, the order of calls, and writes that stop short.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ffl_helpers.h"
#include "test_support.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

class FflCoreTest : public StoreTest {};

// An 8-bit gray ramp with the value x + 16 * y. Up to 16 pixels wide and 16 lines high no two
// pixels are equal, so a misplaced pixel or line shows. Row 1 of Gray(5, 3) is 16 to 20.
ToWrite Gray(int32_t width, int32_t height) {
    ToWrite image;
    image.width = width;
    image.height = height;
    image.colorClass = 1;
    image.bits = 8;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x + 16 * y);
        image.rows.push_back(row);
    }
    return image;
}

// A record for an 8-bit gray image, for tests that call FflOpen themselves. It starts zeroed, so
// assigning a new one also drops whatever an earlier open left in it.
FflRecord WriteRecord(const char *format, int32_t width, int32_t height) {
    FflRecord record{};
    record.formatName = format;
    record.width = width;
    record.height = height;
    record.colorClass = 1;
    record.bitsPerSample = 8;
    record.option = 1;
    return record;
}

TEST_F(FflCoreTest, ModulesAnswerToTheirNamesAndShortNames) {
    const std::pair<const char *, int32_t> names[] = {
        {"FLTBMP32.DLL", 0},
        {"BMP", 0},
        {"bmp", 0},
        {"FLTPNM32.DLL", 0},
        {"PGM", 0},
        {"pfm", 0},
        // The library names are exact; nothing else is a module.
        {"fltbmp32.dll", FFL_ERR_FORMAT},
        {"XYZ", FFL_ERR_FORMAT},
        {"", FFL_ERR_FORMAT},
    };
    // A refused name leaves the memory image empty, so freeing it afterwards does no harm and both
    // outcomes can share the loop.
    for (const auto &[name, status] : names) {
        FflMemoryImage memory{};
        EXPECT_EQ(WriteFfl(name, Gray(2, 2), "", &memory), status) << name;
        FflFreeMemory(&memory);
    }
    FflRecord record{};
    record.formatName = nullptr;
    // The name is looked up before the path is used: the answer is a format error, and no file
    // called "x" has to exist.
    EXPECT_EQ(FflOpen(&record, "x", FFL_READ_FILE), FFL_ERR_FORMAT);
}

TEST_F(FflCoreTest, OpenChecksItsArguments) {
    FflRecord record = WriteRecord("PNM", 2, 2);
    EXPECT_EQ(FflOpen(nullptr, "x", 0), FFL_ERR_ARGUMENT);
    EXPECT_EQ(FflOpen(&record, nullptr, FFL_READ_FILE), FFL_ERR_ARGUMENT);
    // Mode 2 is not one of the defined modes and counts as a bad argument.
    EXPECT_EQ(FflOpen(&record, "x", 2), FFL_ERR_ARGUMENT);
    EXPECT_EQ(FflOpen(&record, TempPath("no/such/folder/file.pgm").c_str(), FFL_READ_FILE), FFL_ERR_OPEN);
    // The descriptor is there but points to no memory image, which is refused just like a missing
    // descriptor.
    FflMemoryDescriptor empty{};
    EXPECT_EQ(FflOpen(&record, &empty, FFL_READ_MEMORY), FFL_ERR_ARGUMENT);
    for (auto [width, height, status] :
         {std::tuple{0, 1, FFL_ERR_ARGUMENT}, std::tuple{1, -1, FFL_ERR_ARGUMENT},
          std::tuple{65536, 1, FFL_ERR_TOO_LARGE}}) {
        // The record is built anew for each case, so nothing from a failed open carries over. The
        // size is checked before the file is created, hence no file afterwards.
        record = WriteRecord("PNM", width, height);
        EXPECT_EQ(FflOpen(&record, TempPath("never.pgm").c_str(), FFL_WRITE_FILE), status);
        EXPECT_FALSE(fs::exists(TempPath("never.pgm")));
    }
    // Calls on a record that is not open.
    FflRecord closed{};
    // The arguments are otherwise usable, so the error can only come from the record being zeroed
    // and thus not open.
    uint8_t line[4];
    EXPECT_EQ(FflReadLine(&closed, line, 1), FFL_ERR_STATE);
    EXPECT_EQ(FflWriteLine(&closed, line, 1), FFL_ERR_STATE);
    EXPECT_EQ(FflInfo(&closed, FFL_INFO_PALETTE, 0, 0, line), FFL_ERR_STATE);
    EXPECT_EQ(FflClose(&closed), FFL_ERR_STATE);
}

TEST_F(FflCoreTest, AMemoryImageFilledByASaveLoadsBackAsItStands) {
    FflMemoryImage memory{};
    // Gray(5, 3) is compared again after the loader's fields were filled with junk. A reader that
    // trusted the old position would start far beyond the end of the data.
    ASSERT_EQ(WriteFfl("PGM", Gray(5, 3), "", &memory), 0);
    ASSERT_NE(memory.data, nullptr);
    EXPECT_NE(memory.owned, 0);
    // The loader clears only the first two words; everything else stands.
    memory.position = 12345;
    memory.status = -7;
    EXPECT_EQ(ReadFflMemory("PGM", memory).rows, Gray(5, 3).rows);
    // A second save into the same record replaces (and frees) the first.
    ASSERT_EQ(WriteFfl("PGM", Gray(2, 2), "", &memory), 0);
    EXPECT_EQ(ReadFflMemory("PGM", memory).rows, Gray(2, 2).rows);
    FflFreeMemory(&memory);
    EXPECT_EQ(memory.data, nullptr);
    EXPECT_EQ(memory.size, 0u);
    EXPECT_EQ(memory.owned, 0);
    FflFreeMemory(&memory);  // twice is harmless
    FflFreeMemory(nullptr);
}

TEST_F(FflCoreTest, AWriteThatStopsShortIsNotKept) {
    // To memory: the record keeps what it held.
    FflMemoryImage memory{};
    ASSERT_EQ(WriteFfl("PGM", Gray(2, 2), "", &memory), 0);
    // The old pointer and size are kept to show that the aborted save neither frees nor replaces
    // the earlier image.
    uint8_t *before = memory.data;
    size_t size = memory.size;
    FflRecord record = WriteRecord("PGM", 4, 3);
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    // Clears the first 16 bytes, as a loader does before a call. data and size must lie behind
    // them, since both are expected unchanged below.
    std::memset(&memory, 0, 16);
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_WRITE_MEMORY), 0);
    uint8_t line[4] = {1, 2, 3, 4};
    // One line of the three announced. FflClose notices the shortage and reports it, so a caller
    // has to check the status of the close as well as that of each line.
    ASSERT_EQ(FflWriteLine(&record, line, 1), 0);
    EXPECT_EQ(FflClose(&record), FFL_ERR_STATE);
    EXPECT_EQ(memory.data, before);
    EXPECT_EQ(memory.size, size);
    FflFreeMemory(&memory);

    // To a file: it is removed.
    std::string path = TempPath("short.bmp");
    // The record is filled in again before the second open, this time for a BMP file at a path.
    record = WriteRecord("BMP", 4, 3);
    ASSERT_EQ(FflOpen(&record, path.c_str(), FFL_WRITE_FILE), 0);
    ASSERT_EQ(FflWriteLine(&record, line, 1), 0);
    EXPECT_EQ(FflClose(&record), FFL_ERR_STATE);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FflCoreTest, LinesAndSettingsComeInTheirOrder) {
    FflRecord record = WriteRecord("BMP", 2, 1);
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_WRITE_MEMORY), 0);
    // 15 and 16 differ only in being refused and accepted. These calls come before the first line,
    // while settings can still reach the header, and the refused ones do not prevent the image
    // from being completed.
    EXPECT_EQ(FflInfo(&record, FFL_INFO_BMP_OPTION, 15, 0, nullptr), FFL_ERR_ARGUMENT);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_BMP_OPTION, 16, 0, nullptr), 0);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_TARGET, 0, 0, &memory), 0);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_SAMPLE_KIND, 0, 0, nullptr), 0);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_RESOLUTION, 3, 0, &memory), FFL_ERR_ARGUMENT);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_PALETTE, 0, 0, nullptr), FFL_ERR_ARGUMENT);
    uint8_t line[2] = {9, 8};
    uint8_t buffer[8];
    // A record opened for writing does not read, and the mirror case is tested after reopening.
    // Both are state errors, not bad arguments.
    EXPECT_EQ(FflReadLine(&record, buffer, 1), FFL_ERR_STATE);
    ASSERT_EQ(FflWriteLine(&record, line, 1), 0);
    // The header is out: a late setting would be lost, so it is refused.
    int32_t dpi = 300;
    EXPECT_EQ(FflInfo(&record, FFL_INFO_RESOLUTION, 1, 0, &dpi), FFL_ERR_STATE);
    EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_ERR_STATE);  // one line too many
    // The image is already full here, so this also shows the order of the checks: the null line is
    // reported before the surplus one.
    EXPECT_EQ(FflWriteLine(&record, nullptr, 1), FFL_ERR_ARGUMENT);
    ASSERT_EQ(FflClose(&record), 0);

    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_READ_MEMORY), 0);
    EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_ERR_STATE);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_BMP_OPTION, 16, 0, nullptr), FFL_NOT_SUPPORTED);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_TARGET, 0, 0, buffer), FFL_NOT_SUPPORTED);
    // No resolution was stored, as the attempt to set it was refused, and the reader says so
    // instead of making up a value.
    EXPECT_EQ(FflInfo(&record, FFL_INFO_RESOLUTION, 1, 0, &dpi), FFL_NOT_HELD);
    EXPECT_EQ(FflReadLine(&record, buffer, 1), 0);
    // The single line has been read. FFL_END repeats on further calls, so a loop may ask once more
    // without harm.
    EXPECT_EQ(FflReadLine(&record, buffer, 1), FFL_END);
    EXPECT_EQ(FflReadLine(&record, buffer, 1), FFL_END);
    EXPECT_EQ(FflClose(&record), 0);
    FflFreeMemory(&memory);
}

TEST_F(FflCoreTest, AFailedLineIsFailedForGood) {
    // Three lines announced, one present: the second read fails, and so does
    // every read after it, without the module being asked again.
    std::string text = "P2 1 3 255 7";
    // The image borrows the bytes of text and does not own them. The string therefore has to stay
    // alive until the close, and FflFreeMemory is not called.
    FflMemoryImage memory{};
    memory.data = reinterpret_cast<uint8_t *>(text.data());
    memory.size = text.size();
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = "PGM";
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_READ_MEMORY), 0);
    uint8_t pixel;
    // The line that is present is delivered normally; missing data later in the file do not spoil
    // it or make the open fail.
    EXPECT_EQ(FflReadLine(&record, &pixel, 1), 0);
    EXPECT_EQ(pixel, 7);
    EXPECT_EQ(FflReadLine(&record, &pixel, 1), FFL_ERR_DAMAGED);
    EXPECT_EQ(FflReadLine(&record, &pixel, 1), FFL_ERR_DAMAGED);
    // Closing a reader succeeds even after a failed line, so the damage is reported by FflReadLine
    // alone.
    EXPECT_EQ(FflClose(&record), 0);
}

TEST_F(FflCoreTest, ChangingTheRecordAfterOpeningChangesNothing) {
    FflMemoryImage memory{};
    ASSERT_EQ(WriteFfl("PGM", Gray(3, 2), "", &memory), 0);
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = "PGM";
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_READ_MEMORY), 0);
    // Caller and library share the record, but the size is settled when it is opened. If the new
    // width were used, a line of 1000 bytes would be written into the 3-byte buffer; if the new
    // height were used, the third read would not give FFL_END.
    record.height = 1000;
    record.width = 1000;
    uint8_t line[3];
    EXPECT_EQ(FflReadLine(&record, line, 1), 0);
    EXPECT_EQ(FflReadLine(&record, line, 1), 0);
    EXPECT_EQ(FflReadLine(&record, line, 1), FFL_END);
    EXPECT_EQ(FflClose(&record), 0);
    FflFreeMemory(&memory);
}

}  // namespace
}  // namespace kep::test
