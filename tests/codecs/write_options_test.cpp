// Write options of the file-format library: their ranges, the record's own
// against the thread's, and the TIFF compressions that cannot hold a class.
//
//   ranges of FflSetWriteOption and FFL_INFO_WRITE_OPTION
//   the thread's options reach records opened on that thread only
//   G4 and JPEG in TIFF refused for classes they cannot hold, no file left

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "codec_helpers.h"
#include "kepffl.h"
#include "test_support.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

class WriteOptionsTest : public StoreTest {
protected:
    void TearDown() override {
        for (int32_t option = 1; option < FFL_OPTION_COUNT; ++option) FflSetWriteOption(option, -1);
        StoreTest::TearDown();
    }
};

Picture Rgb(int32_t width, int32_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.colorClass = 3;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) picture.pixels.push_back(uint8_t(x * 7 + y * (c + 1)));
    return picture;
}

TEST_F(WriteOptionsTest, ValuesOutsideAnOptionsRangeAreRefused) {
    const struct {
        int32_t option, value, status;
    } cases[] = {
        {FFL_OPTION_QUALITY, 1, FFL_OK},
        {FFL_OPTION_QUALITY, 100, FFL_OK},
        {FFL_OPTION_QUALITY, 0, FFL_ERR_ARGUMENT},
        {FFL_OPTION_QUALITY, 101, FFL_ERR_ARGUMENT},
        {FFL_OPTION_COMPRESSION, FFL_COMPRESSION_G4, FFL_OK},
        {FFL_OPTION_COMPRESSION, 7, FFL_ERR_ARGUMENT},
        {FFL_OPTION_COMPRESSION, 0, FFL_ERR_ARGUMENT},
        {FFL_OPTION_LEVEL, 0, FFL_OK},
        {FFL_OPTION_LEVEL, 10, FFL_ERR_ARGUMENT},
        {FFL_OPTION_INTERLACE, 2, FFL_ERR_ARGUMENT},
        {FFL_OPTION_LOSSLESS, 1, FFL_OK},
        {FFL_OPTION_LEVEL, -1, FFL_OK},
        {FFL_OPTION_LEVEL, -2, FFL_ERR_ARGUMENT},
        {0, 1, FFL_ERR_ARGUMENT},
        {FFL_OPTION_COUNT, 1, FFL_ERR_ARGUMENT},
        {0, -1, FFL_ERR_ARGUMENT},
    };
    std::string path = TempPath("options.tif");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " = " + std::to_string(c.value));
        EXPECT_EQ(FflSetWriteOption(c.option, c.value), c.status);
        // Bilevel: every value of the table can write it.
        FflRecord record{"TIFF", 8, 4, 0, 1, 1, 0, nullptr};
        ASSERT_EQ(FflSetWriteOption(FFL_OPTION_COMPRESSION, -1), FFL_OK);
        ASSERT_EQ(FflOpen(&record, path.c_str(), FFL_WRITE_FILE), FFL_OK);
        EXPECT_EQ(FflInfo(&record, FFL_INFO_WRITE_OPTION, c.option, c.value, nullptr), c.status);
        uint8_t line[4] = {};
        for (int i = 0; i < 4; ++i) ASSERT_EQ(FflWriteLine(&record, line, 1), FFL_OK);
        // After the first line the header is out: too late for any option.
        EXPECT_EQ(FflInfo(&record, FFL_INFO_WRITE_OPTION, FFL_OPTION_LEVEL, 1, nullptr), FFL_ERR_STATE);
        EXPECT_EQ(FflClose(&record), FFL_OK);
    }
}

// The thread's options are the default of the records opened on it; another
// thread writes with the format's defaults; a record's own option wins.
TEST_F(WriteOptionsTest, ThreadOptionsReachThatThreadsRecordsOnly) {
    Picture picture = Rgb(64, 32);
    std::string plain = TempPath("plain.tif"), here = TempPath("here.tif"), there = TempPath("there.tif"),
                own = TempPath("own.tif");
    ASSERT_TRUE(WriteImage(picture, plain, "TIFF").ok());
    ASSERT_EQ(FflSetWriteOption(FFL_OPTION_COMPRESSION, FFL_COMPRESSION_NONE), FFL_OK);
    ASSERT_TRUE(WriteImage(picture, here, "TIFF").ok());
    std::thread other([&] { EXPECT_TRUE(WriteImage(picture, there, "TIFF").ok()); });
    other.join();
    EXPECT_GT(fs::file_size(here), 64u * 32u * 3u);
    EXPECT_EQ(fs::file_size(there), fs::file_size(plain));
    for (const std::string &path : {plain, here, there}) {
        Decoded read = ReadImage(path, "TIFF");
        ASSERT_TRUE(read.ok()) << path;
        EXPECT_EQ(read.pixels, picture.pixels) << path;
    }
    if (HaveTool("tiffinfo")) {
        int status = 0;
        EXPECT_NE(RunTool("tiffinfo " + here, &status).find("Compression Scheme: None"), std::string::npos);
        EXPECT_NE(RunTool("tiffinfo " + there, &status).find("Compression Scheme: LZW"), std::string::npos);
    }
}

TEST_F(WriteOptionsTest, TiffCompressionsThatCannotHoldTheClassAreRefused) {
    std::string path = TempPath("refused.tif");
    // Through the thread: the open fails and leaves no file.
    ASSERT_EQ(FflSetWriteOption(FFL_OPTION_COMPRESSION, FFL_COMPRESSION_G4), FFL_OK);
    for (int32_t colorClass : {1, 2, 3}) {
        FflRecord record{"TIFF", 8, 8, colorClass, 8, 1, 0, nullptr};
        EXPECT_EQ(FflOpen(&record, path.c_str(), FFL_WRITE_FILE), FFL_ERR_UNSUPPORTED) << colorClass;
        EXPECT_FALSE(fs::exists(path));
    }
    ASSERT_EQ(FflSetWriteOption(FFL_OPTION_COMPRESSION, FFL_COMPRESSION_JPEG), FFL_OK);
    const std::pair<int32_t, int32_t> refused[] = {{0, 1}, {2, 8}, {1, 16}, {1, 12}, {1, 32}};
    for (const auto &[colorClass, bits] : refused) {
        FflRecord record{"TIFF", 8, 8, colorClass, bits, 1, 0, nullptr};
        EXPECT_EQ(FflOpen(&record, path.c_str(), FFL_WRITE_FILE), FFL_ERR_UNSUPPORTED) << colorClass;
        EXPECT_FALSE(fs::exists(path));
    }
    ASSERT_EQ(FflSetWriteOption(FFL_OPTION_COMPRESSION, -1), FFL_OK);
    // The record's own: its first line fails, and the close removes the file.
    FflRecord record{"TIFF", 8, 8, 3, 8, 1, 0, nullptr};
    ASSERT_EQ(FflOpen(&record, path.c_str(), FFL_WRITE_FILE), FFL_OK);
    ASSERT_EQ(FflInfo(&record, FFL_INFO_WRITE_OPTION, FFL_OPTION_COMPRESSION, FFL_COMPRESSION_G4, nullptr),
              FFL_OK);
    uint8_t line[24] = {};
    EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_ERR_UNSUPPORTED);
    EXPECT_NE(FflClose(&record), FFL_OK);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kep::test
