// Sizes and rectangles as users write them, through the built tool: each
// size word gives the size worked out by hand for a 100 x 50 input, with the
// pixels the library's resize gives at that size; crop gives the pixels of
// its rectangle; limits are named when passed.
//
//   scale: within, one side, exact, fill, only shrink / enlarge, percentages
//   limits in the messages
//   crop: inside, cut to the image, outside, a palette image

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

namespace kep::test {
namespace {

class ToolGeometryTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        input_ = Path("card.ppm");
        WritePpm(input_, 100, 50, CardPattern);
    }
    std::string input_;
};

struct SizeCase {
    const char *word;
    int32_t width, height;
};

// 100 x 50 has the aspect ratio 2:1.
const SizeCase kSizeCases[] = {
    {"40x40", 40, 20},      // within: the width bounds it
    {"400x100", 200, 100},  // within: the height bounds it
    {"7x5", 7, 4},          // 3.5 rounds up
    {"60x", 60, 30},        {"x10", 20, 10},     {"X7", 14, 7},   {"60x10!", 60, 10},  // exact: stretched
    {"40x40^", 80, 40},                                                                // fill: covers 40 x 40
    {"400x100^", 400, 200}, {"40x40>", 40, 20},   // larger than the box: shrunk
    {"400x400>", 100, 50},                        // already within: left as it is
    {"400x400<", 400, 200}, {"40x40<", 100, 50},  // already beyond: left as it is
    {"200x>", 100, 50},     {"50x<", 100, 50},   {"50%", 50, 25}, {"50%x20%", 50, 10}, {"12.5%", 13, 6},
};

TEST_F(ToolGeometryTest, SizeWordsGiveTheSizeAUserMeansAndTheLibrarysPixels) {
    int32_t source = Load(input_);
    ASSERT_GE(source, 0);
    for (const SizeCase &c : kSizeCases) {
        SCOPED_TRACE(c.word);
        std::string output = Path("scaled.ppm");
        ToolRun run = RunTool({"scale", c.word, "-m", "nearest", input_, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        int32_t actual = Load(output);
        ASSERT_GE(actual, 0);
        EXPECT_EQ(InfoOf(actual).width, c.width);
        EXPECT_EQ(InfoOf(actual).height, c.height);
        int32_t expected = Keep(KepScale(source, c.width, c.height, 0, nullptr));
        EXPECT_EQ(ImageBytes(actual), ImageBytes(expected));
    }
}

TEST_F(ToolGeometryTest, SizesBeyondTheLargestImageNameTheLimit) {
    struct Case {
        const char *word;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"100000x10", 2, "not a size: 100000x10 (a side is 1 ... 65,535 pixels)"},
        {"0x10", 2, "(a side is 1 ... 65,535 pixels)"},
        {"800x", 0, nullptr},
        {"800x!", 2, "! and ^ need both a width and a height"},
        {"800", 2, "not a size: 800"},
        {"50%x", 2, "not a size"},
        // 70,000% of 100 x 50 is 70,000 x 35,000.
        {"70000%", 11, "70000% of 100 x 50 is 70,000 x 35,000 pixels; a side is 1 ... 65,535 pixels"},
        {"x65535", 11, "is 131,070 x 65,535 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        std::string output = Path("out.ppm");
        ToolRun run = RunTool({"scale", c.word, input_, "-o", output, "--quiet"});
        if (!c.message) {
            EXPECT_EQ(run.status, 0) << run.err;
            std::filesystem::remove(output);
            continue;
        }
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(ToolGeometryTest, CropGivesTheRectanglesPixels) {
    struct Case {
        const char *word;
        int32_t x, y, width, height;
        const char *warning;
    };
    const Case cases[] = {
        {"30x20+10+5", 10, 5, 30, 20, nullptr},
        {"100x50+0+0", 0, 0, 100, 50, nullptr},
        {"7x3", 0, 0, 7, 3, nullptr},
        {"1x1+99+49", 99, 49, 1, 1, nullptr},
        {"40x40+80+30", 80, 30, 20, 20, "40x40+80+30 reaches beyond the 100 x 50 image; cut to 20 x 20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        std::string output = Path("cropped.ppm");
        ToolRun run = RunTool({"crop", c.word, input_, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.warning) {
            EXPECT_EQ(run.err, "kepxfm: " + input_ + ": " + c.warning + "\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        int32_t image = Load(output);
        ASSERT_GE(image, 0);
        ASSERT_EQ(InfoOf(image).width, c.width);
        ASSERT_EQ(InfoOf(image).height, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(PixelAt(image, x, y), CardPattern(x + c.x, y + c.y)) << x << "," << y;
    }
    for (const char *word : {"10x10+100+0", "10x10+0+50"}) {
        ToolRun run = RunTool({"crop", word, input_, "-o", Path("none.ppm")});
        EXPECT_EQ(run.status, 11) << run.err;
        EXPECT_NE(run.err.find(std::string(word) + " starts outside the 100 x 50 image"), std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path("none.ppm")));
    }
    for (const char *word : {"10x10+5", "10x10-5-5", "x10+1+1", "10x0+1+1"}) {
        ToolRun run = RunTool({"crop", word, input_, "-o", Path("none.ppm")});
        EXPECT_EQ(run.status, 2) << word << ": " << run.err;
    }
}

// A palette image keeps its palette and indices, as Pillow reads them.
TEST_F(ToolGeometryTest, CropOfAPaletteImageKeepsItsPalette) {
    int32_t image = MakeImage(2, 16, 12, [](int32_t y, uint8_t *line) {
        for (int32_t x = 0; x < 16; ++x) line[x] = static_cast<uint8_t>((x + 3 * y) % 7);
    });
    uint8_t palette[768] = {};
    for (int i = 0; i < 7; ++i) palette[3 * i] = static_cast<uint8_t>(30 * i), palette[3 * i + 2] = 200;
    ASSERT_EQ(ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette), 0);
    std::string gif = Save(image, "pal.gif"), output = Path("cropped.gif");
    ToolRun run = RunTool({"crop", "5x4+3+2", gif, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    auto cropped = ReadWithPillow(output, "RGB");
    auto whole = ReadWithPillow(gif, "RGB");
    if (!cropped || !whole) GTEST_SKIP() << "Pillow is missing";
    ASSERT_EQ(cropped->width, 5);
    ASSERT_EQ(cropped->height, 4);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(cropped->pixels.substr(size_t(y) * 15, 15),
                  whole->pixels.substr(size_t(y + 2) * 48 + 9, 15))
            << y;
}

}  // namespace
}  // namespace kep::test

#endif
