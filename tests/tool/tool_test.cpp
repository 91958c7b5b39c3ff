// End-to-end tests of the kepxfm tool: the built binary on real files, as a
// user runs it.  Each output is checked against the library call the
// subcommand stands for (or a closed form), so that a word mapped to the
// wrong code or argument shows up.
//
//   Fixture, loading outputs, skipping operations that have not landed
//   orient / scale / rotate / distort / convert / info
//   several inputs with -j, standard input and output
//   unreadable inputs, bad command lines, a cancelled run, --help / --version

#include <gtest/gtest.h>

#if defined(_WIN32) || !defined(KEP_TOOL_PATH)

// The tool is built for POSIX hosts only, and only with KEP_BUILD_TOOLS.
TEST(ToolTest, NeedsTheTool) { GTEST_SKIP() << "the kepxfm tool is not part of this build"; }

#else

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "tool_fixture.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

// Exit statuses the tests expect (the table of --help).
enum {
    kUsage = 2,
    // Expected both for an input whose format cannot be told and for an output name that gives
    // none.
    kUnknownFormat = 3,
    kCannotRead = 4,
    kUnsupported = 10,
    // For arguments that read well but do not fit the image, such as 70000% of a 100 x 50 card.
    // What the command line alone rules out, such as 65536x5, gives kUsage instead.
    kBadParameter = 11,
    kDamaged = 27,
    kVariant = 28,
    kCancelled = 130,
};

// The multipliers make each pixel of the 100 x 50 card a different colour, so a pixel that lands
// in the wrong place cannot match by chance. Swapped coordinates show too: (1, 0) gives 0x250503
// and (0, 1) gives 0x0B1D03. The colours are packed as 0xRRGGBB, the form PixelAt is compared
// with.
uint32_t Pattern(int32_t x, int32_t y) {
    uint32_t r = static_cast<uint32_t>(x * 37 + y * 11) & 255;
    uint32_t g = static_cast<uint32_t>(x * 5 + y * 29) & 255;
    uint32_t b = static_cast<uint32_t>((x ^ y) * 3) & 255;
    return r << 16 | g << 8 | b;
}

// The operations and format modules land one at a time.  Until one has,
// the tool reports it as unsupported (-984, exit 10) or, for a format
// module, as an unsupported variant (-492, exit 28): a test that needs it
// is skipped then, never passed.
#define SKIP_UNTIL_AVAILABLE(run)                                     \
    do {                                                              \
        if ((run).status == kUnsupported || (run).status == kVariant) \
            GTEST_SKIP() << "not available yet: " << (run).err;       \
    } while (0)

// The argument is evaluated more than once, so pass a stored handle and not a call to Load.
// GTEST_SKIP returns from the enclosing function, which ends the whole test, including the cases
// of a loop still to come. Other negative results pass through and are left to the assertions that
// follow.
#define SKIP_UNTIL_LOADED(image)                                               \
    do {                                                                       \
        if ((image) == ERR_UNSUPPORTED || (image) == ERR_FILE_STATUS_BASE + 8) \
            GTEST_SKIP() << "loading not available yet (" << (image) << ")";   \
    } while (0)

const char *ModuleFor(const std::string &path) { return ModuleForName(path); }

class ToolTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        // The case tables below are worked out for this 100 x 50 card: its scaled sizes, turned
        // sizes and pivot positions. Another size here means new numbers there.
        input_ = Path("card.ppm");
        WritePpm(input_, 100, 50, Pattern);
    }

    std::string input_;
};

// The size and type are compared before the bytes, because 100 x 50 and 50 x 100 images hold
// equally many bytes. A negative handle, such as a failed load, stops the comparison at once. The
// ASSERT lines leave only this helper, so the calling test goes on after a failure.
void ExpectSameImage(int32_t actual, int32_t expected) {
    ASSERT_GE(actual, 0);
    ASSERT_GE(expected, 0);
    ImageInfo a = InfoOf(actual), e = InfoOf(expected);
    ASSERT_EQ(a.type, e.type);
    ASSERT_EQ(a.width, e.width);
    ASSERT_EQ(a.height, e.height);
    EXPECT_EQ(ImageBytes(actual), ImageBytes(expected));
}

// ---- orient ----------------------------------------------------------------

struct OrientCase {
    const char *word;
    // True for the cases where x of the source becomes y of the result, so that the 100 x 50 card
    // comes out as 50 x 100.
    bool swaps;  // width and height exchange
    // The source pixel that lands at destination (x, y) of a W x H source.
    std::function<std::array<int32_t, 2>(int32_t x, int32_t y, int32_t w, int32_t h)> from;
};

// Each entry maps backwards, from a place in the result to its source, so a walk over the result
// checks each of its pixels once and a gap cannot be missed. Several words share one mapping:
// "ccw" and "4" are "turn-left", "cw" is "turn-right", "1" is "mirror" and "6" is "half".
const OrientCase kOrientCases[] = {
    {"mirror", false,
     [](int32_t x, int32_t y, int32_t w, int32_t) {
         return std::array{w - 1 - x, y};
     }},
    {"flip", false,
     [](int32_t x, int32_t y, int32_t, int32_t h) {
         return std::array{x, h - 1 - y};
     }},
    {"transpose", true,
     [](int32_t x, int32_t y, int32_t, int32_t) {
         return std::array{y, x};
     }},
    {"turn-left", true,
     [](int32_t x, int32_t y, int32_t w, int32_t) {
         // The result's (0, 0) comes from source (99, 0): the top right corner moves to the top
         // left, a counter-clockwise quarter turn.
         return std::array{w - 1 - y, x};
     }},
    {"ccw", true,
     [](int32_t x, int32_t y, int32_t w, int32_t) {
         return std::array{w - 1 - y, x};
     }},
    {"turn-right", true,
     [](int32_t x, int32_t y, int32_t, int32_t h) {
         // The result's (0, 0) comes from source (0, 49): the bottom left corner moves to the top
         // left, a clockwise quarter turn.
         return std::array{y, h - 1 - x};
     }},
    {"cw", true,
     [](int32_t x, int32_t y, int32_t, int32_t h) {
         return std::array{y, h - 1 - x};
     }},
    {"half", false,
     [](int32_t x, int32_t y, int32_t w, int32_t h) {
         // Mirror and flip together: the result's (0, 0) comes from source (99, 49).
         return std::array{w - 1 - x, h - 1 - y};
     }},
    {"1", false,
     [](int32_t x, int32_t y, int32_t w, int32_t) {
         return std::array{w - 1 - x, y};
     }},
    {"4", true,
     [](int32_t x, int32_t y, int32_t w, int32_t) {
         return std::array{w - 1 - y, x};
     }},
    {"6", false,
     [](int32_t x, int32_t y, int32_t w, int32_t h) {
         return std::array{w - 1 - x, h - 1 - y};
     }},
};

TEST_F(ToolTest, OrientEveryNameMovesEveryPixelWhereItBelongs) {
    for (const OrientCase &c : kOrientCases) {
        SCOPED_TRACE(c.word);
        std::string output = Path(std::string("out-") + c.word + ".ppm");
        ToolRun run = RunTool({"orient", c.word, input_, "-o", output});
        // The skip has to come before the status assertion, since an operation that is not there
        // yet also ends with a non-zero status and would count as a failure.
        SKIP_UNTIL_AVAILABLE(run);
        ASSERT_EQ(run.status, 0) << run.err;
        int32_t image = Load(output);
        SKIP_UNTIL_LOADED(image);
        ASSERT_GE(image, 0);
        ImageInfo info = InfoOf(image);
        EXPECT_EQ(info.width, c.swaps ? 50 : 100);
        EXPECT_EQ(info.height, c.swaps ? 100 : 50);
        // The loop follows the size of the loaded image, so a wrong size is reported above without
        // reading outside the image here.
        for (int32_t y = 0; y < info.height; ++y)
            for (int32_t x = 0; x < info.width; ++x) {
                // The mapping takes the size of the source, not of the result, which is the other
                // way round for the quarter turns.
                auto source = c.from(x, y, 100, 50);
                ASSERT_EQ(PixelAt(image, x, y), Pattern(source[0], source[1])) << x << "," << y;
            }
    }
}

// ---- scale -------------------------------------------------------------------

struct ScaleCase {
    // The words as typed. The sizes with "!" are met exactly although they break the card's 2:1
    // shape, as in 7 x 5; "160X90!" also covers the capital X.
    const char *size, *method;
    // The size and method code the words must come to, passed straight to KepScale: 0 for nearest,
    // 1 for smooth.
    int32_t width, height, methodCode;
};

// 12.5% of 100 x 50 is 12.5 x 6.25: halves round up.
const ScaleCase kScaleCases[] = {
    {"50%", "smooth", 50, 25, 1},       {"250%", "nearest", 250, 125, 0}, {"250%", "smooth", 250, 125, 1},
    {"7x5!", "nearest", 7, 5, 0},       {"7x5!", "smooth", 7, 5, 1},      {"12.5%", "smooth", 13, 6, 1},
    {"160X90!", "nearest", 160, 90, 0},
};

TEST_F(ToolTest, ScaleGivesWhatTheLibraryGivesForThatSizeAndMethod) {
    for (const ScaleCase &c : kScaleCases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.method);
        std::string output = Path("scaled.ppm");
        ToolRun run = RunTool({"scale", c.size, "--method", c.method, input_, "-o", output});
        SKIP_UNTIL_AVAILABLE(run);
        // All cases write to the same name, so this must hold before the output is loaded;
        // otherwise the result of the case before could be compared.
        ASSERT_EQ(run.status, 0) << run.err;
        int32_t source = Load(input_);
        SKIP_UNTIL_LOADED(source);
        int32_t expected = Keep(KepScale(source, c.width, c.height, c.methodCode, nullptr));
        ExpectSameImage(Load(output), expected);
    }
}

// The percentage is well formed, so it can be refused only once the image's size is known, hence
// kBadParameter and not kUsage. Cut to 16 bits, a width of 70,000 would turn into 4,464 and give a
// plausible but wrong image.
TEST_F(ToolTest, ScaleBeyondTheLargestImageIsRefusedNotWrapped) {
    std::string output = Path("huge.ppm");
    ToolRun run = RunTool({"scale", "70000%", input_, "-o", output});  // 70,000 x 35,000
    SKIP_UNTIL_AVAILABLE(run);
    EXPECT_EQ(run.status, kBadParameter) << run.err;
    EXPECT_NE(run.err.find("outside its range"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
}

// ---- rotate ------------------------------------------------------------------

struct RotateCase {
    std::vector<std::string> words;
    // The angle is in tenths of a degree, brought into 0 to 3599: 12.5 is 125, -20 is 3600 - 200 =
    // 3400, and 360 is 0. The pivot codes count the places of a 3 x 3 grid row by row, from 1 at
    // the top left to 9 at the bottom right; 5, the centre, is the default.
    int32_t angle, pivot;
    // Null where the reported pivot is not checked.
    const char *pivotNote;
    // A width of 0 means that the size is compared with the library's result only.
    int32_t width, height;
};

// Positive angles turn counter-clockwise. The centre of the card is (49, 24), halves rounded down;
// a turn by 90 takes (x, y) to (y, 99 - x), which gives the 24,50 expected below. For -90 the rule
// is (49 - y, x), so the top right corner (99, 0) arrives at 49,99.
const RotateCase kRotateCases[] = {
    {{"45"}, 450, 5, "pivot now at 52,52", 106, 105},
    {{"30", "--pivot", "top-left"}, 300, 1, "pivot now at 0,50", 111, 93},
    {{"30", "-p", "1"}, 300, 1, "pivot now at 0,50", 111, 93},
    {{"12.5", "--pivot", "bottom-right"}, 125, 9, nullptr, 0, 0},
    {{"-20", "--pivot", "center"}, 3400, 5, nullptr, 0, 0},
    // Quarter turns move pixels exactly; the pivot's place follows.
    {{"90"}, 900, 5, "pivot now at 24,50", 50, 100},
    {{"-90", "--pivot", "top-right"}, 2700, 3, "pivot now at 49,99", 50, 100},
    {{"180", "--pivot", "left"}, 1800, 4, "pivot now at 99,25", 100, 50},
    {{"360", "--pivot", "bottom"}, 0, 8, "pivot now at 49,49", 100, 50},
};

TEST_F(ToolTest, RotateGivesTheLibraryResultAndReportsThePivot) {
    for (const RotateCase &c : kRotateCases) {
        SCOPED_TRACE(c.words.front());
        std::string output = Path("turned.ppm");
        std::vector<std::string> args = {"rotate"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.insert(args.end(), {input_, "-o", output});
        ToolRun run = RunTool(args);
        SKIP_UNTIL_AVAILABLE(run);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.pivotNote) {
            // The note must be all there is on standard output, and it starts with the input's
            // name.
            EXPECT_EQ(run.out, input_ + ": " + c.pivotNote + "\n");
        }
        int32_t source = Load(input_);
        SKIP_UNTIL_LOADED(source);
        int32_t expected = Keep(KepRotate(source, c.angle, c.pivot, nullptr, nullptr));
        int32_t actual = Load(output);
        ExpectSameImage(actual, expected);
        // The comparison above would still pass if the tool and the library changed in the same
        // way; the fixed sizes catch that.
        if (c.width) {
            EXPECT_EQ(InfoOf(actual).width, c.width);
            EXPECT_EQ(InfoOf(actual).height, c.height);
        }
    }
}

// ---- distort -----------------------------------------------------------------

TEST_F(ToolTest, DistortMapsTheCornersInTheirOrder) {
    // Each case holds four x, y pairs saying where the source's top left, bottom left, bottom
    // right and top right corners go, in that order. In the third case the top left goes to (99,
    // 0) and the top right to (0, 0), which mirrors the image.
    const std::vector<std::array<int32_t, 8>> cases = {
        {0, 0, 0, 49, 99, 49, 99, 0},       // in place: a copy
        {10, 0, 0, 49, 99, 49, 89, 0},      // keystone
        {99, 0, 99, 49, 0, 49, 0, 0},       // clockwise: the mirror image
        {-50, 0, -50, 49, 149, 49, 149, 0}  // stretched past both sides
    };
    for (const auto &corners : cases) {
        std::vector<std::string> args = {"distort"};
        // Corner i sits at elements 2i and 2i + 1, so the second corner of the first case becomes
        // the word "0,49".
        for (int i = 0; i < 4; ++i)
            args.push_back(std::to_string(corners[2 * i]) + "," + std::to_string(corners[2 * i + 1]));
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3] + " " + args[4]);
        std::string output = Path("distorted.ppm");
        // The source's canvas: the library's own result (tests/tool/warp_test.cpp has the whole shape).
        args.insert(args.end(), {input_, "--canvas", "source", "-o", output});
        ToolRun run = RunTool(args);
        SKIP_UNTIL_AVAILABLE(run);
        ASSERT_EQ(run.status, 0) << run.err;
        int32_t source = Load(input_);
        SKIP_UNTIL_LOADED(source);
        ExpectSameImage(Load(output), Keep(KepDistort(source, corners.data(), nullptr)));
    }
}

TEST_F(ToolTest, DistortToACrossedShapeFailsAndWritesNothing) {
    std::string output = Path("crossed.ppm");
    // In corner order, the side from top left to bottom left runs from (0, 0) to (99, 49), and the
    // side from bottom right to top right from (0, 49) to (99, 0). The two cross in the middle, so
    // there is no convex shape to map onto.
    ToolRun run = RunTool({"distort", "0,0", "99,49", "0,49", "99,0", input_, "-o", output});
    SKIP_UNTIL_AVAILABLE(run);
    EXPECT_EQ(run.status, kBadParameter) << run.err;
    EXPECT_NE(run.err.find(input_ + ": an argument is outside its range"), std::string::npos) << run.err;
    // The whole folder is compared, not just the output's name, so a temporary file left behind
    // fails the test as well.
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"card.ppm"});
}

// ---- convert and info ----------------------------------------------------------

TEST_F(ToolTest, ConvertTakesTheFormatFromTheNameOrFromFormat) {
    struct Case {
        std::vector<std::string> args;
        std::string output, magic;
    };
    // The three ways to settle the format: by the output's extension, by --format where the
    // extension says nothing, and by -f with an output folder. In the last case the tool makes up
    // the name, card.tif from card.ppm, and the format word is in capitals.
    const std::vector<Case> cases = {
        {{"-o", Path("card.png")}, Path("card.png"), "\x89PNG"},
        {{"-o", Path("card.data"), "--format", "bmp"}, Path("card.data"), "BM"},
        {{"-o", Path("tiffs") + "/", "-f", "TIFF"}, Path("tiffs/card.tif"), "II*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"convert", input_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = RunTool(args);
        SKIP_UNTIL_AVAILABLE(run);
        ASSERT_EQ(run.status, 0) << run.err;
        // The leading bytes prove the format without help from the library. A file shorter than
        // the signature simply compares unequal. The big-endian TIFF signature contains a zero
        // byte, so its length has to be given explicitly.
        std::string bytes = ReadFile(c.output);
        // TIFF may be written in either byte order.
        bool matches = bytes.compare(0, c.magic.size(), c.magic) == 0 ||
                       (c.magic == "II*" && bytes.compare(0, 4, std::string("MM\0*", 4)) == 0);
        EXPECT_TRUE(matches) << bytes.substr(0, 8);
        int32_t source = Load(input_);
        SKIP_UNTIL_LOADED(source);
        // The name card.data points to no module, so the BMP module is named directly for that
        // case.
        int32_t converted = Keep(
            KepLoadImage(c.output.c_str(), c.magic == "BM" ? "FLTBMP32.DLL" : ModuleFor(c.output), nullptr));
        SKIP_UNTIL_LOADED(converted);
        EXPECT_EQ(ImageBytes(converted), ImageBytes(source));
    }
}

TEST_F(ToolTest, ConvertWithoutAKnownOutputFormatIsRefused) {
    // There is no skip here: the refusal must come whether or not loading works yet.
    ToolRun run = RunTool({"convert", input_, "-o", Path("card.unknown")});
    EXPECT_EQ(run.status, kUnknownFormat) << run.err;
    EXPECT_NE(run.err.find("cannot be told"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("card.unknown")));
}

TEST_F(ToolTest, InfoShowsSizeTypeResolutionAndPalette) {
    ToolRun run = RunTool({"info", input_});
    SKIP_UNTIL_AVAILABLE(run);
    ASSERT_EQ(run.status, 0) << run.err;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the input's name.
    EXPECT_EQ(run.out.rfind(input_ + "\n", 0), 0u) << run.out;
    for (const char *line : {"  format: pnm\n", "  size: 100 x 50\n",
                             "  pixel type: 3 (RGB, 8 bits a sample)\n", "  palette: no\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    // Only the label is checked, as a PPM file carries no resolution of its own to compare with.
    EXPECT_NE(run.out.find("  resolution: "), std::string::npos) << run.out;
}

// ---- several inputs, standard streams -----------------------------------------

TEST_F(ToolTest, SeveralInputsOnWorkerThreadsEachGetTheirOutput) {
    std::vector<std::string> args = {"orient", "mirror"};
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        std::string name = "in" + std::to_string(i) + ".ppm";
        // The sizes run from 20 x 10 to 55 x 15, all different, so outputs swapped between inputs
        // show up in the width.
        WritePpm(Path(name), 20 + 7 * i, 10 + i, Pattern);
        // The names are added in ascending order, the order in which the folder listing is
        // compared below.
        names.push_back(name);
        args.push_back(Path(name));
    }
    std::string out = Path("mirrored");
    // Six inputs for three jobs, so the inputs cannot all have a worker to themselves.
    args.insert(args.end(), {"-o", out, "-j", "3"});
    ToolRun run = RunTool(args);
    SKIP_UNTIL_AVAILABLE(run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesIn(out), names);  // and no temporaries
    for (int i = 0; i < 6; ++i) {
        int32_t image = Load(out + "/" + names[static_cast<size_t>(i)]);
        SKIP_UNTIL_LOADED(image);
        ASSERT_GE(image, 0);
        int32_t width = 20 + 7 * i;
        ASSERT_EQ(InfoOf(image).width, width);
        for (int32_t y = 0; y < 10 + i; ++y)
            for (int32_t x = 0; x < width; ++x) ASSERT_EQ(PixelAt(image, x, y), Pattern(width - 1 - x, y));
    }
}

TEST_F(ToolTest, OneBadInputAmongSeveralFailsAloneAndSetsTheStatus) {
    WritePpm(Path("a.ppm"), 30, 20, Pattern);
    // The header promises 30 x 20 x 3 = 1800 bytes of pixels and only 5 follow. The file is given
    // between two good ones, so the failure must not stop the one after it.
    WriteFile(Path("broken.ppm"), "P6\n30 20\n255\nshort");
    WritePpm(Path("c.ppm"), 30, 20, Pattern);
    std::string out = Path("out");
    ToolRun run = RunTool({"orient", "flip", Path("a.ppm"), Path("broken.ppm"), Path("c.ppm"), "-o", out,
                           "-j", "2", "--quiet"});
    SKIP_UNTIL_AVAILABLE(run);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(Path("broken.ppm") + ": "), std::string::npos) << run.err;
    // Inputs that went well must not be mentioned among the errors.
    EXPECT_EQ(run.err.find(Path("a.ppm")), std::string::npos) << run.err;
    // Whatever a short file gives, the two good ones are written and nothing else.
    std::vector<std::string> files = FilesIn(out);
    EXPECT_TRUE(files == (std::vector<std::string>{"a.ppm", "c.ppm"}) ||
                files == (std::vector<std::string>{"a.ppm", "broken.ppm", "c.ppm"}))
        << ::testing::PrintToString(files);
    // Two files mean that the broken input gave no output, and then the status must be the one for
    // a damaged file. If an output was written for it, the non-zero status asked for above is
    // enough.
    if (files.size() == 2) {
        EXPECT_EQ(run.status, kDamaged) << run.err;
    }
}

TEST_F(ToolTest, StandardInputToStandardOutput) {
    std::string ppm = ReadFile(input_);
    ToolRun png = RunTool({"convert", "-", "-f", "png", "-o", "-"}, ppm);
    SKIP_UNTIL_AVAILABLE(png);
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(png.out.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);

    // Back through the tool again: a mirror of the PNG, as the input's format.
    ToolRun mirrored = RunTool({"orient", "mirror", "-", "-o", "-"}, png.out);
    SKIP_UNTIL_AVAILABLE(mirrored);
    ASSERT_EQ(mirrored.status, 0) << mirrored.err;
    FflMemoryImage memory = {};
    // The memory image points into the captured output and does not own it, so mirrored must stay
    // alive and unchanged while the image is loaded.
    memory.data = reinterpret_cast<uint8_t *>(mirrored.out.data());
    memory.size = mirrored.out.size();
    // Naming the PNG module also checks the format: with no -f given, the output must have stayed
    // PNG like the input.
    int32_t image = Keep(KepLoadMemoryImage(&memory, "FLTPNG32.DLL", nullptr));
    SKIP_UNTIL_LOADED(image);
    ASSERT_GE(image, 0);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(PixelAt(image, x, y), Pattern(99 - x, y));
}

// ---- failures ------------------------------------------------------------------

TEST_F(ToolTest, UnreadableInputsSayWhyWithTheirOwnStatus) {
    // An extension that names a format with contents that do not match it gives a damaged file;
    // the next file has no extension and no known contents, so its format cannot be told.
    WriteFile(Path("text.png"), "hello, this is not a picture\n");
    WriteFile(Path("notes"), "hello, this is not a picture either\n");
    struct Case {
        std::string input;
        int status;
        const char *message;
    };
    // The first two need no library: the tool finds no format, or no file.
    const Case cases[] = {
        {Path("notes"), kUnknownFormat, "the image format cannot be told"},
        {Path("no-such-file"), kCannotRead, "no such file"},
        {Path("missing.ppm"), kCannotRead, "no such file"},
        {Path("text.png"), kDamaged, "the file is damaged, truncated or not in this format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        ToolRun run = RunTool({"orient", "mirror", c.input, "-o", Path("out.ppm")});
        // The skip is limited to the inputs that need a format module; for the other two it would
        // hide a wrong status. Note that no-such-file has no extension either, yet must be
        // reported as missing and not as an unknown format.
        if (c.input != Path("notes") && c.input != Path("no-such-file")) SKIP_UNTIL_AVAILABLE(run);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find("kepxfm: " + c.input + ": " + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(Path("out.ppm")));
    }
}

TEST_F(ToolTest, BadCommandLinesAreRefusedBeforeAnyWork) {
    std::string out = Path("out.ppm");
    // Each entry pairs a command line with a piece of the message it must give. With three
    // corners, the input's path stands where the fourth is expected, hence "not a corner". The two
    // inputs both named card.ppm would end up as the same file in the output folder.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"orient", "sideways", input_, "-o", out}, "not an orientation"},
        {{"orient", "7", input_, "-o", out}, "not an orientation"},
        {{"scale", "0x5", input_, "-o", out}, "not a size"},
        {{"scale", "65536x5", input_, "-o", out}, "not a size"},
        {{"scale", "50", input_, "-o", out}, "not a size"},
        {{"scale", "50%", "--method", "cubic", input_, "-o", out}, "cubic"},
        {{"rotate", "12.55", input_, "-o", out}, "not an angle"},
        {{"rotate", "30", "--pivot", "middle", input_, "-o", out}, "not a pivot"},
        {{"distort", "1,2", "3,4", "5,6", input_, "-o", out}, "not a corner"},
        {{"distort", "0,0", "0,70000", "9,9", "9,0", input_, "-o", out}, "not a corner"},
        {{"orient", "mirror", input_}, "--output is required"},
        {{"orient", "mirror", input_, "-o", ""}, "output name is empty"},
        {{"orient", "mirror", input_, "-o", out, "-j", "999"}, "jobs"},
        {{"orient", "mirror", input_, input_, "-o", "-"}, "need an output folder"},
        {{"orient", "mirror", "-", input_, "-o", Path("dir")}, "standard input"},
        {{"orient", "mirror", input_, Path("x") + "/card.ppm", "-o", Path("dir")}, "both be written"},
        {{"convert", input_, "-o", out, "--format", "jxl"}, "not a format name"},
        {{"shrink", input_}, "subcommand"},
        {{}, "subcommand"},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Nothing is skipped here: these refusals must not depend on which operations are
        // available.
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, kUsage) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
        // This is where the cases with an output folder would have put their result.
        EXPECT_FALSE(fs::exists(Path("dir/card.ppm")));
    }
}

// A stop request on a long job (Ctrl-C, a kill, a closed terminal): the tool
// ends with the cancel status and leaves neither the output nor a temporary
// behind.
TEST_F(ToolTest, InterruptedRunStopsCleanly) {
    std::string big = Path("big.ppm");
    // Six million pixels keep the rotation busy long enough for the signal to arrive before it
    // ends.
    WritePpm(big, 3000, 2000, Pattern);
    // The output gets a folder of its own, so that a listing shows just what the run left there
    // and not the big input.
    std::string out = Path("out");
    fs::create_directories(out);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        bool interrupted = false;
        // The progress output is the sign that work has begun, so --progress is needed for the
        // signal to be sent in the middle of the job.
        ToolRun run = RunToolAndInterrupt({"rotate", "12.5", "--progress", big, "-o", out + "/big.ppm"},
                                          interrupted, signal);
        // This comes before the check of interrupted, because an operation that is not available
        // ends without reporting progress.
        SKIP_UNTIL_AVAILABLE(run);
        ASSERT_TRUE(interrupted) << "the tool ended before it reported progress: " << run.err;
        // The status is 130 for all three signals and not 128 plus the signal's number, which
        // would be 143 for SIGTERM.
        EXPECT_EQ(run.status, kCancelled) << "signal " << signal << ": " << run.err;
        EXPECT_NE(run.err.find("kepxfm: cancelled"), std::string::npos) << run.err;
        EXPECT_TRUE(FilesIn(out).empty()) << ::testing::PrintToString(FilesIn(out));
    }
}

// ---- help and version -----------------------------------------------------------

TEST_F(ToolTest, HelpListsEveryExitStatusAndTheReadmeAgrees) {
    ToolRun run = RunTool({"--help"});
    ASSERT_EQ(run.status, 0);
    size_t table = run.out.find("Exit statuses:\n");
    ASSERT_NE(table, std::string::npos) << run.out;
    std::string readme = ReadFile(std::string(KEP_SOURCE_DIR) + "/README.md");
    // 15 is the length of the heading with its line break, so reading starts at the first row. The
    // table ends at the first empty line.
    std::istringstream rows(run.out.substr(table + 15));
    int count = 0;
    for (std::string row; std::getline(rows, row) && !row.empty(); ++count) {
        // Each row must begin with its status number, leading blanks aside; std::stoi throws on a
        // row that does not.
        int status = std::stoi(row);
        // The README's table has a row "| status | code | ..." for each.
        size_t code = row.find("(code ");
        // The row "130  cancelled (code -1000)" becomes "| 130 | -1000 |". The 6 is the length of
        // "(code ". For a row without a code only the status cell is looked for.
        std::string cell = "| " + std::to_string(status) + " | ";
        if (code != std::string::npos) cell += row.substr(code + 6, row.find(')', code) - code - 6) + " |";
        EXPECT_NE(readme.find(cell), std::string::npos) << "README lacks " << cell;
    }
    // Without a lower limit, an empty table would pass, since the loop would check nothing.
    EXPECT_GE(count, 30);
    EXPECT_NE(run.out.find("130  cancelled (code -1000)"), std::string::npos);
}

TEST_F(ToolTest, VersionNamesTheTool) {
    ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("kepxfm ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace kep::test

#endif
