// Output options through the built tool, checked in the files themselves by
// readers of their own: Pillow (JPEG quantisation tables, progressive and
// interlaced flags, pixels), libtiff's tiffinfo (the compression scheme).
//
//   --quality, --interlace for JPEG, PNG, GIF, --level for PNG
//   --compression for TIFF, each scheme and what it can hold
//   options a format does not take, refused before any work

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <cstdio>

namespace kep::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool on a small generated picture and judges the files it writes with outside
// readers, so an error shared by the tool's own reader and writer still shows. SetUp writes
// photo.ppm with the pixels computed here, Convert turns it into a named output and returns its
// path, and PillowSays or TiffCompression asks one question about that file. Pixel checks go
// through ReadWithPillow, with the original PPM as the reference for lossless formats. Refusals
// are checked through the exit status, the text on standard error and what the folder holds
// afterwards.
uint32_t Photo(int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 3 + y) & 255) << 16 | static_cast<uint32_t>((y * 4) & 255) << 8 |
           static_cast<uint32_t>(((x * y) >> 4) & 255);
}

// A Python expression about the file `f` (a PIL image), printed.
std::string PillowSays(const std::string &path, const std::string &expression) {
    // The expression lands inside a double-quoted shell word, so its Python strings must use
    // single quotes. The path sits in single quotes and must hold none. Python's errors are
    // dropped, so an unreadable file or a bad expression yields an empty string and the caller's
    // comparison fails.
    std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; f = "
        "Image.open(sys.argv[1]); print(" +
        expression + ")\" '" + path + "' 2>/dev/null";
    std::string out = Shell(command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string TiffCompression(const std::string &path) {
    std::string out = Shell("tiffinfo '" + path + "' 2>/dev/null");
    // An empty result means that tiffinfo failed or named no scheme.
    size_t at = out.find("Compression Scheme: ");
    if (at == std::string::npos) return {};
    // The label is 20 characters long. In "  Compression Scheme: LZW" it starts at 2 and the line
    // ends at 25, so 25 - 2 - 20 = 3 characters are taken.
    return out.substr(at + 20, out.find('\n', at) - at - 20);
}

class ToolSaveOptionsTest : public ToolFixture {
protected:
    void SetUp() override {
        // The base comes first because Path needs the folder it creates.
        ToolFixture::SetUp();
        // A skip here returns before the input is written, and the test body does not run.
        if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
            GTEST_SKIP() << "Pillow is missing";
        input_ = Path("photo.ppm");
        WritePpm(input_, 64, 48, Photo);
    }
    // Options go after the output path. A test may reuse a name: the tool is expected to write
    // over the earlier file. The check is an EXPECT because gtest's fatal ASSERT macros need a
    // function returning void, so the path comes back even after a failed run.
    std::string Convert(const std::string &name, std::vector<std::string> options) {
        std::string output = Path(name);
        std::vector<std::string> args = {"convert", input_, "-o", output};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return output;
    }
    std::string input_;
};

// libjpeg scales its luminance table (first entry 16) by 5000 / q below 50,
// by 200 - 2q from 50: quality 90 gives 3, 50 gives 16, 20 gives 40.
TEST_F(ToolSaveOptionsTest, JpegQualityIsTheOneAskedForAndNinetyByDefault) {
    struct Case {
        std::vector<std::string> options;
        const char *firstEntry;
    };
    // At quality 100 the scale is 200 - 200 = 0, and libjpeg raises an entry of 0 to 1, the
    // smallest a table may hold.
    const Case cases[] = {{{}, "3"},
                          {{"--quality", "90"}, "3"},
                          {{"--quality", "50"}, "16"},
                          {{"--quality", "20"}, "40"},
                          {{"--quality", "100"}, "1"}};
    for (const Case &c : cases) {
        std::string output = Convert("q.jpg", c.options);
        EXPECT_EQ(PillowSays(output, "f.quantization[0][0]"), c.firstEntry)
            << ::testing::PrintToString(c.options);
        // Pillow sets this key only for progressive files, so the fallback 0 stands for baseline.
        EXPECT_EQ(PillowSays(output, "f.info.get('progressive', 0)"), "0");
    }
}

TEST_F(ToolSaveOptionsTest, InterlacedOutputsAreFlaggedAndHoldTheSamePixels) {
    std::string plain = Convert("plain.png", {});
    std::string png = Convert("adam7.png", {"--interlace"});
    EXPECT_EQ(PillowSays(png, "f.info.get('interlace', 0)"), "1");
    EXPECT_EQ(PillowSays(plain, "f.info.get('interlace', 0)"), "0");
    // The PNG is read in its own mode and the PPM as RGB, so this also requires the PNG to be
    // stored as plain RGB.
    EXPECT_EQ(ReadWithPillow(png)->pixels, ReadWithPillow(input_, "RGB")->pixels);

    std::string jpeg = Convert("progressive.jpg", {"--progressive", "--quality", "95"});
    EXPECT_EQ(PillowSays(jpeg, "f.info.get('progressive', 0)"), "1");
    // Quality 95 scales by 200 - 190 = 10 percent: 16 becomes 1.6, rounded to 2. It shows that the
    // two options work together.
    EXPECT_EQ(PillowSays(jpeg, "f.quantization[0][0]"), "2");

    // GIF: the image descriptor's interlace bit, and the rows in their places.
    int32_t palette = MakeImage(2, 30, 21, [](int32_t y, uint8_t *line) {
        // The largest index is 29 + 7 * 20 = 169, so nothing wraps, and the first pixel of a row
        // is 7 * y, which identifies the row.
        for (int32_t x = 0; x < 30; ++x) line[x] = static_cast<uint8_t>(x + 7 * y);
    });
    uint8_t colours[768];
    // Entry k starts with the red value 21 * k mod 256. As 21 is odd, no two entries share a red,
    // so equal RGB pixels mean equal indices.
    for (int i = 0; i < 768; ++i) colours[i] = static_cast<uint8_t>(i * 7);
    ImgSetInfo(palette, IMG_INFO_SET_PALETTE, 0, 0, colours);
    // Save destroys the image, so the handle must not be used after this line.
    std::string source = Save(palette, "pal.gif"), gif = Path("interlaced.gif");
    ToolRun run = RunTool({"convert", source, "--interlace", "-o", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string bytes = ReadFile(gif);
    // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, then here a colour
    // table of 256 * 3 bytes. Searching past them keeps a palette byte equal to ',' from being
    // taken for the image separator.
    size_t descriptor = bytes.find(',', 13 + 768);
    ASSERT_NE(descriptor, std::string::npos);
    // After the separator come left, top, width and height, two bytes each, so the packed flags
    // are byte 9. Bit 0x40 marks interlacing.
    EXPECT_EQ(uint8_t(bytes[descriptor + 9]) & 0x40, 0x40);
    EXPECT_EQ(ReadWithPillow(gif, "RGB")->pixels, ReadWithPillow(source, "RGB")->pixels);
    int32_t ours = Load(gif);
    ASSERT_GE(ours, 0);
    // An interlaced GIF stores rows 0, 8, 16 first. A reader that left them in file order would
    // give row 1 the value 56 instead of 7.
    for (int32_t y = 0; y < 21; ++y) ASSERT_EQ(ImgLine(ours, y)[0], 7 * y) << y;
}

TEST_F(ToolSaveOptionsTest, PngLevelChangesTheSizeNotThePixels) {
    std::string stored = Convert("l0.png", {"--level", "0"});
    std::string packed = Convert("l9.png", {"--level", "9"});
    // Stored data also carries a filter byte for each row and the chunk headers, so the file must
    // exceed the 9216 bytes of raw pixels.
    EXPECT_GT(fs::file_size(stored), 64u * 48u * 3u);  // no compression at level 0
    EXPECT_LT(fs::file_size(packed), fs::file_size(stored));
    EXPECT_EQ(ReadWithPillow(stored)->pixels, ReadWithPillow(packed)->pixels);
    EXPECT_EQ(ReadWithPillow(packed)->pixels, ReadWithPillow(input_, "RGB")->pixels);
}

TEST_F(ToolSaveOptionsTest, TiffCompressionIsTheSchemeAskedFor) {
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tiffinfo";
    struct Case {
        std::vector<std::string> options;
        const char *scheme;
        // False where decoded pixels may differ from the input; such a case is held only to
        // agreement between the two readers.
        bool lossless;
    };
    const Case cases[] = {
        {{}, "LZW", true},
        {{"--compression", "none"}, "None", true},
        {{"--compression", "lzw"}, "LZW", true},
        {{"--compression", "deflate"}, "AdobeDeflate", true},
        {{"--compression", "zip", "--level", "1"}, "AdobeDeflate", true},
        {{"--compression", "packbits"}, "PackBits", true},
        {{"--compression", "jpeg", "--quality", "80"}, "JPEG", false},
    };
    std::string expected = ReadWithPillow(input_, "RGB")->pixels;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::string output = Convert("out.tif", c.options);
        EXPECT_EQ(TiffCompression(output), c.scheme);
        auto read = ReadWithPillow(output, "RGB");
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(read);
        if (c.lossless) {
            EXPECT_EQ(read->pixels, expected);
        }
        // Our own reader sees what Pillow sees.
        int32_t ours = Load(output);
        ASSERT_GE(ours, 0);
        std::vector<uint8_t> bytes = ImageBytes(ours);
        // Exact for JPEG too: both readers must decode the same file to identical bytes.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read->pixels);
    }
    // G4 holds bilevel images only, JPEG 8-bit gray and RGB only.
    std::string bits = Save(
        MakePatternImage(0, 40, 20, [](int32_t x, int32_t y) { return uint32_t((x ^ y) & 1); }), "bits.png");
    ToolRun g4 = RunTool({"convert", bits, "--compression", "g4", "-o", Path("g4.tif")});
    ASSERT_EQ(g4.status, 0) << g4.err;
    EXPECT_EQ(TiffCompression(Path("g4.tif")), "CCITT Group 4");
    ToolRun rgbG4 = RunTool({"convert", input_, "--compression", "g4", "-o", Path("rgb-g4.tif")});
    // Unlike an option that does not fit the format, this depends on the image's type, and it has
    // an exit status of its own, 28 instead of 2.
    EXPECT_EQ(rgbG4.status, 28) << rgbG4.err;
    EXPECT_NE(rgbG4.err.find(Path("rgb-g4.tif") + ": the output format cannot hold this image: "
                                                  "tiff with --compression g4 cannot hold RGB"),
              std::string::npos)
        << rgbG4.err;
    EXPECT_FALSE(fs::exists(Path("rgb-g4.tif")));
    ToolRun bitsJpeg = RunTool({"convert", bits, "--compression", "jpeg", "-o", Path("bits.tif")});
    ASSERT_EQ(bitsJpeg.status, 0) << bitsJpeg.err;
    // The whole of standard error is compared, so one extra warning would fail the test. A bilevel
    // image is widened to gray with a notice, whereas RGB for G4 is refused.
    EXPECT_EQ(bitsJpeg.err, "kepxfm: " + Path("bits.tif") +
                                ": tiff with --compression jpeg cannot hold a bilevel image; "
                                "written as 8-bit gray\n");
    EXPECT_EQ(TiffCompression(Path("bits.tif")), "JPEG");
}

TEST_F(ToolSaveOptionsTest, OptionsTheFormatDoesNotTakeAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--quality", "50", "-o", "@/x.png"},
         "--quality does not apply to png (it applies to jpeg, tiff, webp, avif, heif)"},
        {{"--lossless", "-o", "@/x.jpg"},
         "--lossless does not apply to jpeg (it applies to webp, avif, heif)"},
        {{"--compression", "lzw", "-o", "@/x.jpg"},
         "--compression does not apply to jpeg (it applies to tiff)"},
        {{"--level", "3", "-o", "@/x.gif"}, "--level does not apply to gif (it applies to png, tiff)"},
        {{"--interlace", "-o", "@/x.bmp"}, "--interlace does not apply to bmp"},
        {{"--quality", "50", "-o", "@/x.tif"}, "--quality applies to tiff with --compression jpeg only"},
        {{"--level", "5", "--compression", "lzw", "-o", "@/x.tif"},
         "--level applies to tiff with --compression deflate only"},
        {{"--quality", "0", "-o", "@/x.jpg"}, "quality"},
        {{"--quality", "101", "-o", "@/x.jpg"}, "quality"},
        {{"--level", "10", "-o", "@/x.png"}, "level"},
        {{"--compression", "lzma", "-o", "@/x.tif"}, "not a compression: lzma"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"convert", input_};
        // Taken by value because the word may be rewritten. A leading '@' stands for the test's
        // folder, so "@/x.png" becomes folder_ + "/x.png".
        for (std::string word : c.args) {
            if (word[0] == '@') word = folder_ + word.substr(1);
            args.push_back(word);
        }
        SCOPED_TRACE(::testing::PrintToString(args));
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Only the input from SetUp may remain: neither an output nor a temporary file.
        EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"photo.ppm"});
    }
    // Writing the input's own format: known only once it is read.
    ToolRun run = RunTool({"orient", "mirror", input_, "--quality", "50", "-o", Path("out")});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(Path("out") + ": an output option does not fit the output's format: "
                                         "--quality does not apply to pnm"),
              std::string::npos)
        << run.err;
}

TEST_F(ToolSaveOptionsTest, HelpGivesTheDefaults) {
    ToolRun run = RunTool({"convert", "--help"});
    ASSERT_EQ(run.status, 0);
    // Three of these defaults are also seen in outputs above: 90 as the first table entry 3, lzw
    // in the TIFF case without options, and off in plain.png.
    for (const char *text : {"(default 90)", "(default lzw; g4 for bilevel)", "(default 6)", "(default off)"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " in\n" << run.out;
}

}  // namespace
}  // namespace kep::test

#endif
