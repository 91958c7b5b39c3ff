// Any format to any format: when the output format cannot hold the image,
// the tool converts it, says so on standard error, and the file reads back
// as what was asked for in an independent reader (Pillow).
//
//   RGB -> GIF: exact with few colours, quantised with dithering with many
//   palette -> JPEG, 16-bit gray -> JPEG and GIF, bilevel -> JPEG
//   the same through a transform, and attributes carried over
//   float gray -> 16-bit PNG and 8-bit BMP: 0...1 to black...white, clipped

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace kep::test {
namespace {

uint32_t Smooth(int32_t x, int32_t y) {
    return static_cast<uint32_t>(x * 255 / 119) << 16 | static_cast<uint32_t>(y * 255 / 79) << 8 |
           static_cast<uint32_t>((x + y) * 255 / 198);
}

uint32_t FewColours(int32_t x, int32_t y) {
    static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    return colours[(x / 7 + y / 5) % 5];
}

class ToolConvertTest : public ToolFixture {
protected:
    std::optional<PillowImage> Pillow(const std::string &path, const std::string &mode = "") {
        auto image = ReadWithPillow(path, mode);
        if (!image) ADD_FAILURE() << "Pillow cannot read " << path;
        return image;
    }
};

double MeanDifference(const std::string &a, const std::string &b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return a.empty() ? 0 : sum / double(a.size());
}

// Dithering trades a pixel's error for its neighbours': the means of 8 x 8
// blocks of each channel stay close to the source's.  The mean over the
// blocks of that difference.
double BlockMeanDifference(const std::string &a, const std::string &b, int32_t width, int32_t height) {
    double sum = 0;
    int count = 0;
    for (int32_t by = 0; by + 8 <= height; by += 8)
        for (int32_t bx = 0; bx + 8 <= width; bx += 8)
            for (int c = 0; c < 3; ++c) {
                double sa = 0, sb = 0;
                for (int32_t y = by; y < by + 8; ++y)
                    for (int32_t x = bx; x < bx + 8; ++x) {
                        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c);
                        sa += uint8_t(a[i]);
                        sb += uint8_t(b[i]);
                    }
                sum += std::abs(sa - sb) / 64;
                ++count;
            }
    return count ? sum / count : 0;
}

TEST_F(ToolConvertTest, RgbToGifIsQuantisedWithDitheringAndReadsBackInPillowAsWritten) {
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "Pillow is missing";
    std::string input = Path("smooth.ppm"), output = Path("smooth.gif");
    WritePpm(input, 120, 80, Smooth);
    ToolRun run = RunTool({"convert", input, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("kepxfm: " + output +
                           ": gif cannot hold RGB; written as a palette "
                           "image (reduced to "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("colours with dithering)"), std::string::npos) << run.err;

    // Pillow's indices and palette are the ones our own reader finds.
    auto pillow = Pillow(output);
    ASSERT_TRUE(pillow);
    ASSERT_EQ(pillow->mode, "P");
    int32_t ours = Load(output);
    ASSERT_GE(ours, 0);
    ASSERT_EQ(InfoOf(ours).type, 2);
    std::vector<uint8_t> indices = ImageBytes(ours);
    EXPECT_EQ(std::string(indices.begin(), indices.end()), pillow->pixels);
    uint8_t palette[768];
    ASSERT_EQ(ImgGetInfo(ours, IMG_INFO_PALETTE, 0, 0, palette), 0);
    std::set<uint8_t> used(indices.begin(), indices.end());
    for (uint8_t index : used)
        EXPECT_EQ(pillow->palette.substr(3 * index, 3),
                  std::string(reinterpret_cast<char *>(palette) + 3 * index, 3));

    // Close to the source on average, and dithered: a smooth ramp of over
    // 256 colours uses many entries, mixed along each line.
    auto rgb = Pillow(output, "RGB");
    ASSERT_TRUE(rgb);
    auto source = Pillow(input, "RGB");
    ASSERT_TRUE(source);
    EXPECT_LT(MeanDifference(rgb->pixels, source->pixels), 8.0);
    EXPECT_LT(BlockMeanDifference(rgb->pixels, source->pixels, 120, 80), 1.0);
    EXPECT_GT(used.size(), 64u);
}

TEST_F(ToolConvertTest, FewColoursGoToGifExactly) {
    std::string input = Path("few.ppm"), output = Path("few.gif");
    WritePpm(input, 60, 40, FewColours);
    ToolRun run = RunTool({"convert", input, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kepxfm: " + output +
                           ": gif cannot hold RGB; written as a palette image (its 5 colours kept "
                           "exactly)\n");
    auto source = Pillow(input, "RGB"), written = Pillow(output, "RGB");
    ASSERT_TRUE(source && written);
    EXPECT_EQ(written->pixels, source->pixels);
}

TEST_F(ToolConvertTest, TypesJpegAndGifCannotHoldAreConvertedAndSaid) {
    // A palette GIF, a 16-bit gray PNG and a bilevel PNG, made by the library.
    // Colour changes on the 16-pixel blocks of a JPEG's subsampled colour.
    int32_t palette = MakeImage(2, 40, 30, [](int32_t y, uint8_t *line) {
        for (int32_t x = 0; x < 40; ++x) line[x] = static_cast<uint8_t>((x / 16 + y / 16) % 3);
    });
    uint8_t colours[768] = {10, 20, 200, 250, 240, 10, 90, 180, 90};
    ImgSetInfo(palette, IMG_INFO_SET_PALETTE, 0, 0, colours);
    std::string gif = Save(palette, "pal.gif");
    std::string gray16 =
        Save(MakePatternImage(6, 40, 30, [](int32_t x, int32_t y) { return uint32_t(x * 1600 + y * 50); }),
             "deep.png");
    std::string bilevel =
        Save(MakePatternImage(0, 40, 30, [](int32_t x, int32_t y) { return uint32_t((x / 8 + y / 6) % 2); }),
             "bits.png");
    struct Case {
        std::string input, output, warning, mode;
        std::function<uint8_t(int32_t x, int32_t y, int channel)> expected;
        double tolerance;  // mean difference from what the input holds; below 0:
                           // every pixel on the right side of 128 (a JPEG of black and white)
    };
    const Case cases[] = {
        {gif, "pal.jpg", "jpeg cannot hold a palette image; written as RGB", "RGB",
         [&](int32_t x, int32_t y, int c) { return colours[3 * ((x / 16 + y / 16) % 3) + c]; }, 6.0},
        {gray16, "deep.jpg", "jpeg cannot hold 16-bit gray; written as 8-bit gray (rounded to 8 bits)", "L",
         [](int32_t x, int32_t y, int) { return uint8_t(((x * 1600 + y * 50) * 255 + 32767) / 65535); }, 2.0},
        {gray16, "deep.gif", "gif cannot hold 16-bit gray; written as a palette image (rounded to 8 bits)",
         "L", [](int32_t x, int32_t y, int) { return uint8_t(((x * 1600 + y * 50) * 255 + 32767) / 65535); },
         0.0},
        {bilevel, "bits.jpg", "jpeg cannot hold a bilevel image; written as 8-bit gray", "L",
         [](int32_t x, int32_t y, int) { return uint8_t((x / 8 + y / 6) % 2 ? 255 : 0); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::string output = Path(c.output);
        ToolRun run = RunTool({"convert", c.input, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "kepxfm: " + output + ": " + c.warning + "\n");
        auto read = Pillow(output, c.mode);
        ASSERT_TRUE(read);
        int channels = c.mode == "RGB" ? 3 : 1;
        std::string expected;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                for (int k = 0; k < channels; ++k) expected += char(c.expected(x, y, k));
        if (c.tolerance >= 0) {
            EXPECT_LE(MeanDifference(read->pixels, expected), c.tolerance);
            continue;
        }
        ASSERT_EQ(read->pixels.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(uint8_t(read->pixels[i]) > 127, uint8_t(expected[i]) > 127) << i;
    }
    // Through a transform the same: the turned palette image as a JPEG.
    ToolRun turned = RunTool({"orient", "turn-left", gif, "-o", Path("turned.jpg")});
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.err.find("written as RGB"), std::string::npos) << turned.err;
    auto read = Pillow(Path("turned.jpg"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 30);
}

TEST_F(ToolConvertTest, FloatGrayIsNarrowedWithClippingAndSaid) {
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "Pillow is missing";
    // A float TIFF made by Pillow: below, at and inside 0...1, above it, NaN.
    std::string input = Path("float.tif"), script = Path("make.py");
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "im = Image.new('F', (7, 1))\n"
                             "for x, v in enumerate([-0.5, 0, 0.25, 0.5, 1, 2, float('nan')]):\n"
                             "    im.putpixel((x, 0), v)\n"
                             "im.save(sys.argv[1])\n";
    int status = 0;
    Shell("/usr/bin/python3 " + script + " " + input, &status);
    ASSERT_EQ(status, 0);
    struct Case {
        const char *name, *written;
        std::vector<uint32_t> levels;  // as Pillow reads them back
    };
    const Case cases[] = {
        {"f.png", "16-bit gray", {0, 0, 16384, 32768, 65535, 65535, 0}},
        {"f.bmp", "8-bit gray", {0, 0, 64, 128, 255, 255, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = Path(c.name);
        ToolRun run = RunTool({"convert", input, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string format = std::string(c.name).substr(2);
        EXPECT_EQ(run.err, "kepxfm: " + output + ": " + format + " cannot hold float gray; written as " +
                               c.written +
                               " (0...1 taken as black...white, values outside it and "
                               "NaN clipped)\n");
        auto read = Pillow(output, "I");  // 32-bit integers
        ASSERT_TRUE(read);
        ASSERT_EQ(read->pixels.size(), 4 * c.levels.size());
        for (size_t x = 0; x < c.levels.size(); ++x) {
            int32_t level;
            std::memcpy(&level, read->pixels.data() + 4 * x, 4);
            EXPECT_EQ(uint32_t(level), c.levels[x]) << x;
        }
    }
}

TEST_F(ToolConvertTest, WhatAFormatCanHoldIsWrittenWithoutAWord) {
    std::string input = Path("few.ppm");
    WritePpm(input, 20, 10, FewColours);
    for (const char *name : {"a.png", "a.tif", "a.bmp", "a.jpg"}) {
        ToolRun run = RunTool({"convert", input, "-o", Path(name)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << name;
    }
}

}  // namespace
}  // namespace kep::test

#endif
