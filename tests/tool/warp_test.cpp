// Rotation and distortion through the tool: a chosen background where the
// source does not reach, and a distortion that keeps the whole shape.
//
//   --background: a constant image on its own colour stays that colour;
//     palette images gain an entry or take the nearest; quarter turns
//   distort: the whole shape by default, the library's canvas on request,
//     shapes moved in from negative places, refused shapes explained

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <algorithm>
#include <array>
#include <cstring>

namespace kep::test {
namespace {

namespace fs = std::filesystem;

class ToolWarpTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        input_ = Path("card.ppm");
        WritePpm(input_, 100, 50, CardPattern);
    }
    std::string input_;
};

// Wherever the source covers a pixel in part, its share and the
// background's add up: a constant image rotated onto its own colour is that
// colour everywhere, to rounding.
TEST_F(ToolWarpTest, BackgroundFillsWhatTheSourceDoesNotCover) {
    std::string flat = Path("flat.ppm");
    WritePpm(flat, 60, 40, [](int32_t, int32_t) { return 0x3C8CC8u; });
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"rotate", "33.3", flat, "--background", "#3c8cc8"},
          std::vector<std::string>{"rotate", "-12", "-p", "top-left", flat, "--background", "#3C8CC8"},
          std::vector<std::string>{"distort", "5,0", "0,39", "70,45", "50,2", flat, "--background",
                                   "#3c8cc8"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> run = args;
        run.insert(run.end(), {"-o", Path("out.ppm")});
        ToolRun tool = RunTool(run);
        ASSERT_EQ(tool.status, 0) << tool.err;
        int32_t image = Load(Path("out.ppm"));
        ASSERT_GE(image, 0);
        ImageInfo info = InfoOf(image);
        for (int32_t y = 0; y < info.height; ++y)
            for (int32_t x = 0; x < info.width; ++x) {
                uint32_t p = PixelAt(image, x, y);
                ASSERT_NEAR(int(p >> 16), 0x3C, 1) << x << "," << y;
                ASSERT_NEAR(int(p >> 8 & 255), 0x8C, 1) << x << "," << y;
                ASSERT_NEAR(int(p & 255), 0xC8, 1) << x << "," << y;
            }
    }
    // Where the source covers a pixel whole, it is the library's pixel.
    ToolRun plain = RunTool({"rotate", "20", input_, "-o", Path("plain.ppm")});
    ToolRun white = RunTool({"rotate", "20", input_, "--background", "white", "-o", Path("white.ppm")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(white.status, 0) << white.err;
    int32_t a = Load(Path("plain.ppm")), b = Load(Path("white.ppm"));
    ASSERT_EQ(InfoOf(a).width, InfoOf(b).width);
    int32_t same = 0, whiteCorners = 0;
    for (int32_t y = 0; y < InfoOf(a).height; ++y)
        for (int32_t x = 0; x < InfoOf(a).width; ++x) {
            same += PixelAt(a, x, y) == PixelAt(b, x, y);
            whiteCorners += PixelAt(a, x, y) == 0 && PixelAt(b, x, y) == 0xFFFFFF;
        }
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFFFFFFu);
    EXPECT_GT(same, 100 * 50 * 9 / 10);
    EXPECT_GT(whiteCorners, 400);
}

// The palette image: every pixel entry 1 (red), entry 0 blue.  The
// library fills the corners with entry 0; a background takes a free entry,
// or with every entry in use the nearest one, and says so.
TEST_F(ToolWarpTest, PaletteImagesGainAnEntryOrTakeTheNearest) {
    uint8_t palette[768] = {0, 0, 255, 255, 0, 0};
    int32_t red = MakeImage(2, 40, 30, [](int32_t, uint8_t *line) { std::memset(line, 1, 40); });
    ImgSetInfo(red, IMG_INFO_SET_PALETTE, 0, 0, palette);
    std::string gif = Save(red, "pal0red.bmp");
    ToolRun plain = RunTool({"rotate", "20", gif, "-o", Path("plain.bmp")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(PixelAt(Load(Path("plain.bmp")), 0, 0), 0u);  // entry 0: blue
    ToolRun white = RunTool({"rotate", "20", gif, "--background", "white", "-o", Path("white.bmp")});
    ASSERT_EQ(white.status, 0) << white.err;
    EXPECT_EQ(white.err, "");
    auto read = ReadWithPillow(Path("white.bmp"), "RGB");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels.substr(0, 3), "\xFF\xFF\xFF");
    size_t middle = (size_t(read->height / 2) * size_t(read->width) + size_t(read->width / 2)) * 3;
    EXPECT_EQ(read->pixels.substr(middle, 3), std::string("\xFF\0\0", 3));

    // All 256 entries in use: the nearest to the background is taken.
    uint8_t ramp[768];
    for (int i = 0; i < 256; ++i) ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = uint8_t(i);
    int32_t full = MakeImage(2, 256, 8, [](int32_t, uint8_t *line) {
        for (int x = 0; x < 256; ++x) line[x] = uint8_t(x);
    });
    ImgSetInfo(full, IMG_INFO_SET_PALETTE, 0, 0, ramp);
    std::string ramps = Save(full, "ramp.bmp");
    ToolRun nearest = RunTool({"rotate", "10", ramps, "--background", "#0a0b0c", "-o", Path("n.bmp")});
    ASSERT_EQ(nearest.status, 0) << nearest.err;
    EXPECT_EQ(nearest.err, "kepxfm: " + ramps +
                               ": the palette has no free entry for the background; "
                               "its nearest colour #0b0b0b is used\n");
    EXPECT_EQ(PixelAt(Load(Path("n.bmp")), 0, 0), 11u);
}

TEST_F(ToolWarpTest, BackgroundWordsAndQuarterTurns) {
    for (const char *colour : {"red", "Navy", "#fff", "#A0B0C0"}) {
        ToolRun run = RunTool({"rotate", "5", input_, "--background", colour, "-o", Path("o.ppm")});
        EXPECT_EQ(run.status, 0) << colour << ": " << run.err;
    }
    for (const char *colour : {"reddish", "#12345", "#gggggg", ""}) {
        ToolRun run = RunTool({"rotate", "5", input_, "--background", colour, "-o", Path("o.ppm")});
        EXPECT_EQ(run.status, 2) << colour << ": " << run.err;
    }
    // A quarter turn covers every pixel: the library's result as it stands.
    ToolRun run = RunTool({"rotate", "90", input_, "--background", "red", "-o", Path("q.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    int32_t source = Load(input_);
    EXPECT_EQ(ImageBytes(Load(Path("q.ppm"))), ImageBytes(Keep(KepRotate(source, 900, 5, nullptr, nullptr))));
}

std::vector<std::string> DistortArgs(const std::array<int32_t, 8> &c) {
    std::vector<std::string> args = {"distort"};
    for (int i = 0; i < 4; ++i) args.push_back(std::to_string(c[2 * i]) + "," + std::to_string(c[2 * i + 1]));
    return args;
}

TEST_F(ToolWarpTest, DistortKeepsTheWholeShapeUnlessTheCanvasIsTheSources) {
    int32_t source = Load(input_);
    const std::array<int32_t, 8> cases[] = {
        {0, 0, 0, 99, 199, 99, 199, 0},   // twice the size: the 640 x 480 onto 1280 x 960
        {10, 0, 0, 49, 149, 69, 129, 5},  // a keystone reaching past both sides
        {0, 0, 0, 49, 99, 49, 99, 0},     // in place: the size stays
    };
    for (const auto &corners : cases) {
        std::vector<std::string> args = DistortArgs(corners);
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> whole = args, cut = args;
        whole.insert(whole.end(), {input_, "-o", Path("whole.ppm")});
        cut.insert(cut.end(), {input_, "--canvas", "source", "-o", Path("cut.ppm")});
        ToolRun a = RunTool(whole), b = RunTool(cut);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        int32_t big = Load(Path("whole.ppm")), small = Load(Path("cut.ppm"));
        int32_t maxX = 99, maxY = 49;
        for (int i = 0; i < 4; ++i)
            maxX = std::max(maxX, corners[2 * i]), maxY = std::max(maxY, corners[2 * i + 1]);
        EXPECT_EQ(InfoOf(big).width, maxX + 1);
        EXPECT_EQ(InfoOf(big).height, maxY + 1);
        // The source's canvas is the library's own result, and the same
        // mapping: the larger result holds it in its top left corner.
        int32_t library = Keep(KepDistort(source, corners.data(), nullptr));
        ASSERT_GE(library, 0);
        EXPECT_EQ(InfoOf(small).width, InfoOf(library).width);
        EXPECT_EQ(ImageBytes(small), ImageBytes(library));
        for (int32_t y = 0; y < InfoOf(small).height; ++y)
            for (int32_t x = 0; x < InfoOf(small).width; ++x)
                ASSERT_EQ(PixelAt(big, x, y), PixelAt(small, x, y)) << x << "," << y;
    }
}

TEST_F(ToolWarpTest, ShapesAtNegativePlacesMoveInAndRefusedShapesAreExplained) {
    ToolRun moved = RunTool({"distort", "-20,-10", "0,49", "99,49", "99,0", input_, "-o", Path("m.ppm")});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.err, "kepxfm: " + input_ +
                             ": the shape reaches left of or above the image; the "
                             "result is moved by 20,10\n");
    EXPECT_EQ(InfoOf(Load(Path("m.ppm"))).width, 120);
    EXPECT_EQ(InfoOf(Load(Path("m.ppm"))).height, 60);

    struct Case {
        std::vector<std::string> args;
        const char *reason;
    };
    const Case cases[] = {
        {{"distort", "0,0", "99,49", "0,49", "99,0"},
         "the corners do not make a convex shape in the "
         "order top-left, bottom-left, bottom-right, top-right"},
        {{"distort", "500,500", "500,600", "600,600", "600,500", "--canvas", "source"},
         "the shape lies wholly outside the 100 x 50 canvas"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {input_, "-o", Path("no.ppm")});
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 11) << run.err;
        EXPECT_NE(run.err.find(input_ + ": an argument is outside its range for this image: " + c.reason),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(Path("no.ppm")));
    }
    // Wholly outside the source is no fault once the canvas holds the shape.
    ToolRun far =
        RunTool({"distort", "500,500", "500,600", "600,600", "600,500", input_, "-o", Path("far.ppm")});
    EXPECT_EQ(far.status, 0) << far.err;
}

TEST_F(ToolWarpTest, HelpSaysWhatThePivotDoes) {
    ToolRun run = RunTool({"rotate", "--help"});
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("the pivot moves no pixel"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kep::test

#endif
