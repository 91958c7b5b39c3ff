// Files written here, read by readers that are not ours.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ffl_helpers.h"
#include "reference_reader.h"
#include "test_support.h"

namespace kep::test {
namespace {

// Tests that write through WriteFfl and let outside programs read the result. A missing reader
// skips the check instead of failing it.
class WrittenFiles : public StoreTest {};

struct Case {
    const char *format, *extension;
    int32_t colorClass, bits;
    bool bmpOption;
};

// Fills an image with repeatable noise. The image keeps a pointer into the caller's palette
// vector, so that vector must outlive the image and must not be resized while it is in use.
ToWrite Random(const Case &c, int32_t width, int32_t height, std::vector<uint8_t> &palette) {
    ToWrite image;
    image.width = width;
    image.height = height;
    image.colorClass = c.colorClass;
    image.bits = c.bits;
    image.bmpOption = c.bmpOption;
    // The seed comes from the case alone (class 2 with 8 bits gives 208), so a failing case fails
    // with the same bytes on each run.
    std::mt19937 random(static_cast<uint32_t>(c.colorClass * 100 + c.bits));
    palette.resize(768);
    for (auto &b : palette) b = static_cast<uint8_t>(random());
    if (c.colorClass == 2) image.palette = palette.data();
    size_t bytes = FflLineBytes(c.colorClass, c.bits, width);
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(bytes);
        for (auto &b : row) b = static_cast<uint8_t>(random());
        // Clears the bits after the last pixel. Width 37 uses 5 bits of its last byte, so the mask
        // is 0xFF << 3, cut to 0xF8.
        if (c.colorClass == 0 && (width & 7)) row.back() &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
        image.rows.push_back(row);
    }
    // Set for formats without a resolution too; WriteFfl doesn't count that refusal as a failure.
    image.dpi[0] = image.dpi[1] = 150;
    return image;
}

TEST_F(WrittenFiles, ReadByAnIndependentDecoderAsWritten) {
    const Case cases[] = {
        {"BMP", "bmp", 0, 1, false},         {"BMP", "bmp", 1, 8, false},
        {"BMP", "bmp", 2, 8, false},         {"BMP", "bmp", 3, 8, false},
        {"FLTBMP32.DLL", "bmp", 0, 1, true}, {"FLTBMP32.DLL", "bmp", 2, 8, true},
        {"FLTBMP32.DLL", "bmp", 3, 8, true}, {"PNM", "pbm", 0, 1, false},
        {"PNM", "pgm", 1, 8, false},         {"PNM", "ppm", 3, 8, false},
        {"PNM", "ppm", 2, 8, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> palette;
        // Width 37 is a multiple of neither 8 nor 4, so one-bit rows end inside a byte and BMP
        // rows need padding (37 bytes grow to 40, 111 to 112).
        ToWrite image = Random(c, 37, 11, palette);
        std::string path = TempPath(std::string("independent.") + c.extension);
        ASSERT_EQ(WriteFfl(c.format, image, path), 0);
        Reference ref = ReadReference(path);
        // Ends the whole test at the first case, since the reader would be absent for the others
        // too.
        if (!ref.available) GTEST_SKIP() << "no independent reader installed";
        ASSERT_TRUE(ref.read) << c.format << " class " << c.colorClass;
        ASSERT_EQ(ref.width, 37);
        ASSERT_EQ(ref.height, 11);
        // The written rows are put into a Decoded only to use its Rgb(), which brings each class
        // to the same three bytes per pixel as the reference. Rgb() takes the height from the
        // rows, so it isn't set.
        Decoded expected;
        expected.width = 37;
        expected.colorClass = c.colorClass;
        expected.rows = image.rows;
        expected.hasPalette = c.colorClass == 2;
        expected.palette = palette;
        EXPECT_TRUE(expected.Rgb() == ref.pixels) << c.format << " class " << c.colorClass;
    }
}

TEST_F(WrittenFiles, DeepGrayAndFloatReadByAnIndependentDecoder) {
    // 16-bit PGM word for word, 12-bit PGM as maxval 4095 (the independent
    // reader scales it, so it is only checked to be readable), float PFM
    // readable with the right size.
    for (int32_t bits : {16, 12, 32}) {
        ToWrite image;
        image.width = 9;
        image.height = 4;
        image.colorClass = 1;
        image.bits = bits;
        std::vector<uint8_t> expected;
        for (int32_t y = 0; y < 4; ++y) {
            std::vector<uint8_t> row;
            for (int32_t x = 0; x < 9; ++x) {
                if (bits == 32) {
                    // Values run from -3 to 2, so negative and fractional samples are both
                    // included.
                    float v = static_cast<float>(x) * 0.25f - static_cast<float>(y);
                    uint8_t b[4];
                    std::memcpy(b, &v, 4);
                    row.insert(row.end(), b, b + 4);
                } else {
                    // The factors keep the samples in range: at most 8 * 7000 + 3 = 56003 for 16
                    // bits and 8 * 400 + 3 = 3203 for 12 bits, below the maxval of 4095.
                    uint16_t v = static_cast<uint16_t>(bits == 16 ? x * 7000 + y : x * 400 + y);
                    uint8_t b[2];
                    std::memcpy(b, &v, 2);
                    row.insert(row.end(), b, b + 2);
                }
            }
            expected.insert(expected.end(), row.begin(), row.end());
            image.rows.push_back(row);
        }
        std::string path = TempPath(bits == 32 ? "deep.pfm" : "deep.pgm");
        ASSERT_EQ(WriteFfl("PNM", image, path), 0);
        if (bits == 32) {
            // The installed imaging module predates PFM; netpbm reads it.
            if (!HaveTool("pfmtopam") || !HaveTool("pamfile")) continue;
            int status = 0;
            // The status is that of pamfile, the last program of the pipe; the size it prints
            // shows that the conversion before it gave a usable image.
            std::string out = RunCommand("pfmtopam '" + path + "' 2>/dev/null | pamfile", &status);
            EXPECT_EQ(status, 0);
            EXPECT_NE(out.find("9 by 4"), std::string::npos) << out;
            continue;
        }
        Reference ref = ReadReference(path);
        if (!ref.available) GTEST_SKIP() << "no independent reader installed";
        ASSERT_TRUE(ref.read) << bits;
        if (bits == 16) {
            // The mode is checked first because the byte comparison only makes sense when the
            // reader kept 16-bit words.
            EXPECT_EQ(ref.mode, "I16");
            EXPECT_TRUE(ref.pixels == expected);
        }
    }
}

TEST_F(WrittenFiles, NetpbmToolsAcceptThem) {
    // Both tools are needed: the BMP cases go through bmptopnm before pamfile can describe them.
    if (!HaveTool("pamfile") || !HaveTool("bmptopnm")) GTEST_SKIP() << "netpbm is not installed";
    const Case cases[] = {
        {"BMP", "bmp", 0, 1, false},  {"FLTBMP32.DLL", "bmp", 1, 8, true},
        {"BMP", "bmp", 3, 8, false},  {"FLTBMP32.DLL", "bmp", 3, 8, true},
        {"PNM", "pbm", 0, 1, false},  {"PNM", "pgm", 1, 16, false},
        {"PNM", "pgm", 1, 12, false}, {"PNM", "ppm", 3, 8, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> palette;
        // Random fills 12-bit samples with arbitrary words, many above 4095. That does no harm
        // here, since only the size and maxval are checked, not the pixels.
        ToWrite image = Random(c, 21, 5, palette);
        std::string path = TempPath(std::string("netpbm.") + c.extension);
        ASSERT_EQ(WriteFfl(c.format, image, path), 0);
        int status = 0;
        std::string command = std::string(c.extension) == "bmp" ? "bmptopnm '" + path + "' | pamfile"
                                                                : "pamfile '" + path + "'";
        std::string out = RunCommand(command + " 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << command;
        EXPECT_NE(out.find("21 by 5"), std::string::npos) << out;
        // The 16-bit case has the same extension, so the sample size must be tested as well.
        if (std::string(c.extension) == "pgm" && c.bits == 12) {
            EXPECT_NE(out.find("maxval 4095"), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace kep::test
