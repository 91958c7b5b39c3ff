// What the tool carries beyond 8-bit opaque pixels: transparency, 16-bit
// colour, metadata, orientation tags, pages and resolution.  Inputs are made
// by Pillow, ImageMagick and exiftool; outputs are judged by them and by
// tiffinfo, never by our own reader.

#include <gtest/gtest.h>

// The tool is built for POSIX hosts only, and only with KEP_BUILD_TOOLS
// (tool_test.cpp says so when it is not).
#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

const char kConvert[] = "/usr/bin/convert";

std::string Shell(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    int closed = pclose(pipe);
    if (status) *status = WIFEXITED(closed) ? WEXITSTATUS(closed) : -1;
    return out;
}

std::string Quote(const std::string &word) { return "'" + word + "'"; }

class DocumentTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Installed by scripts/install-deps.sh: missing means failing.
        int status = 0;
        Shell("command -v exiftool >/dev/null && command -v tiffinfo >/dev/null && test -x " +
                  std::string(kConvert) + " && /usr/bin/python3 -c 'import PIL'",
              &status);
        ASSERT_EQ(status, 0) << "exiftool, tiffinfo, ImageMagick or Pillow is missing";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = TempPath(std::string("document-") + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    std::string Path(const std::string &name) const { return folder_ + "/" + name; }

    // Runs tests/tool/pictures.py or tests/codecs/full_files.py.
    std::string Python(const std::string &script, const std::string &args) {
        int status = 0;
        std::string out = Shell(
            "/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/" + script + " " + args, &status);
        EXPECT_EQ(status, 0) << script << " " << args;
        return out;
    }
    std::string Pictures(const std::string &args) { return Python("tool/pictures.py", args); }

    std::string Exif(const std::string &path, const std::string &tags) {
        return Shell("exiftool -s -s -s -n " + tags + " " + Quote(path) + " 2>/dev/null");
    }

    // The pixels as ImageMagick decodes them, as raw bytes of `layout`.
    std::string Decoded(const std::string &path, const std::string &layout, int bits = 8,
                        const std::string &operation = "") {
        int status = 0;
        std::string out = Shell(std::string(kConvert) + " " + Quote(path) + " " + operation +
                                    " -endian MSB -depth " + std::to_string(bits) + " " + layout + ":-",
                                &status);
        EXPECT_EQ(status, 0) << path;
        return out;
    }

    std::string folder_;
};

// The fringe test: a red square on transparent black, resized smoothly,
// rotated and distorted, keeps every pixel that shows at all pure red, and
// outside the turned picture the output is transparent.
TEST_F(DocumentTest, TransparentColourNeverBleedsIn) {
    std::string input = Path("square.png");
    Pictures("fringe-input " + Quote(input));
    const std::vector<std::vector<std::string>> operations = {
        {"scale", "200%"}, {"scale", "50%"},    {"scale", "37x23"},
        {"rotate", "30"},  {"rotate", "-12.5"}, {"distort", "0,0", "5,29", "39,25", "35,3"},
    };
    for (const auto &operation : operations) {
        SCOPED_TRACE(operation[0] + " " + operation[1]);
        std::string output = Path("out.png");
        std::vector<std::string> args = operation;
        args.insert(args.end(), {input, "-o", output});
        ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        int seen = -1, fringed = -1, corner = -1;
        std::string check = Pictures("fringe-check " + Quote(output));
        ASSERT_EQ(std::sscanf(check.c_str(), "seen %d fringed %d corner %d", &seen, &fringed, &corner), 3)
            << check;
        EXPECT_GT(seen, 0);
        EXPECT_EQ(fringed, 0) << check;
        EXPECT_EQ(corner, 0) << check;
    }
}

// 8- and 16-bit alpha and 16-bit colour survive every subcommand that moves
// pixels exactly: the output decodes in ImageMagick to ImageMagick's own
// result of the same operation on the input.
TEST_F(DocumentTest, AlphaAndDeepColourThroughExactOperations) {
    struct Input {
        std::string name, make, layout;
        int bits;
    };
    const std::vector<Input> inputs = {
        {"rgba8.png",
         "-size 7x5 gradient:red-blue \\( -size 7x5 gradient:white-black \\) -alpha off -compose "
         "copy_opacity -composite",
         "rgba", 8},
        {"rgba16.tif",
         "-size 7x5 gradient:red-blue \\( -size 7x5 gradient:white-black \\) -alpha off -compose "
         "copy_opacity -composite",
         "rgba", 16},
        {"graya16.png",
         "-size 7x5 gradient:white-black \\( -size 7x5 gradient:black-white \\) -alpha off -compose "
         "copy_opacity -composite -colorspace gray",
         "graya", 16},
        {"rgb16.png", "-size 7x5 gradient:#102a30c04567-#f0e1d2c3b4a5", "rgb", 16},
    };
    struct Operation {
        std::vector<std::string> words;
        std::string theirs;  // ImageMagick's operation
    };
    const std::vector<Operation> operations = {
        {{"convert"}, ""},
        {{"orient", "mirror"}, "-flop"},
        {{"orient", "transverse"}, "-transverse"},
        {{"orient", "flip"}, "-flip"},
        {{"rotate", "90"}, "-rotate -90"},  // theirs turns clockwise
    };
    for (const Input &input : inputs) {
        std::string path = Path(input.name);
        int status = 0;
        Shell(std::string(kConvert) + " " + input.make + " -depth " + std::to_string(input.bits) + " " +
                  Quote(path),
              &status);
        ASSERT_EQ(status, 0) << input.name;
        for (const Operation &operation : operations) {
            SCOPED_TRACE(input.name + " " + operation.words[0]);
            std::string output = Path("out-" + input.name);
            std::vector<std::string> args = operation.words;
            args.insert(args.end(), {path, "-o", output});
            ToolRun run = RunTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("dropped"), std::string::npos) << run.err;
            EXPECT_EQ(Decoded(output, input.layout, input.bits),
                      Decoded(path, input.layout, input.bits, operation.theirs));
        }
        // Smooth resizing keeps the depth and the alpha.
        std::string output = Path("scaled-" + input.name);
        ToolRun run = RunTool({"scale", "150%", path, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Shell("/usr/bin/identify -format '%z %A' " + Quote(output)),
                  std::to_string(input.bits) + (input.layout == "rgb" ? " False" : " True"));
    }
}

// ICC, EXIF, XMP and texts reach the output of every subcommand; EXIF's
// pixel dimensions follow the picture; --strip leaves them all out.
TEST_F(DocumentTest, MetadataKeptThroughEverySubcommand) {
    std::string input = Path("meta.png");
    Python("codecs/full_files.py", "meta " + Quote(input));
    int status = 0;
    Shell("exiftool -q -overwrite_original -ExifImageWidth=8 -ExifImageHeight=6 " + Quote(input), &status);
    ASSERT_EQ(status, 0);
    struct Case {
        std::vector<std::string> words;
        std::string size;  // "width\nheight\n" EXIF gives afterwards
    };
    const std::vector<Case> cases = {
        {{"convert"}, "8\n6\n"},
        {{"orient", "turn-left"}, "6\n8\n"},
        {{"scale", "50%"}, "4\n3\n"},
        {{"rotate", "45"}, ""},
        {{"distort", "0,0", "0,5", "7,5", "7,1"}, "8\n6\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        std::string output = Path("out.png");
        std::vector<std::string> args = c.words;
        args.insert(args.end(), {input, "-o", output});
        ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Exif(output, "-ProfileDescription"), "sRGB built-in\n");
        EXPECT_EQ(Exif(output, "-Orientation -Artist"), "6\nAn Artist\n");
        EXPECT_EQ(Exif(output, "-XMP-dc:Title"), "XMP title\n");
        EXPECT_EQ(Exif(output, "-PNG:Title -PNG:Comment"), "A title\ncaf\xc3\xa9 itxt\n");
        if (!c.size.empty()) {
            EXPECT_EQ(Exif(output, "-ExifImageWidth -ExifImageHeight"), c.size);
        }
    }
    std::string stripped = Path("stripped.png");
    ToolRun run = RunTool({"scale", "50%", "--strip", input, "-o", stripped});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        Exif(stripped, "-ProfileDescription -Orientation -Artist -XMP-dc:Title -PNG:Title -PNG:Comment"), "");

    // Into JPEG: the profile, EXIF, XMP and the comment go; the title has
    // no place there and is named as dropped.
    std::string jpeg = Path("out.jpg");
    run = RunTool({"convert", input, "-o", jpeg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Exif(jpeg, "-Orientation -Artist -XMP-dc:Title -Comment -ProfileDescription"),
              "6\nAn Artist\nXMP title\ncaf\xc3\xa9 itxt\nsRGB built-in\n");
    EXPECT_NE(run.err.find("texts dropped (Title): no place for them in jpeg"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("alpha dropped: the jpeg writer writes no transparency"), std::string::npos)
        << run.err;

    // Into TIFF: EXIF goes to TIFF's EXIF directory, its orientation and
    // artist to TIFF's own tags.
    std::string tiff = Path("out.tif");
    run = RunTool({"convert", input, "-o", tiff});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Shell("tiffinfo " + Quote(tiff) + " 2>/dev/null").find("Orientation: row 0 rhs, col 0 top"),
              std::string::npos);
    EXPECT_EQ(run.err.find("EXIF dropped"), std::string::npos) << run.err;
    EXPECT_EQ(Exif(tiff, "-ProfileDescription -XMP-dc:Title -IFD0:Artist -ExifIFD:ExifImageWidth"),
              "sRGB built-in\nXMP title\nAn Artist\n8\n");

    // A TIFF's own EXIF directory (written by exiftool) reaches JPEG, with
    // the TIFF's orientation tag in it.
    std::string camera = Path("camera.tif"), cameraJpeg = Path("camera.jpg");
    Shell(std::string(kConvert) + " -size 6x4 xc:gray -depth 16 " + Quote(camera), &status);
    Shell("exiftool -q -overwrite_original -ExposureTime=0.01 -Orientation#=8 " + Quote(camera), &status);
    ASSERT_EQ(status, 0);
    run = RunTool({"convert", camera, "-o", cameraJpeg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Exif(cameraJpeg, "-ExposureTime -Orientation"), "0.01\n8\n");
    EXPECT_EQ(run.err.find("orientation tag 8 dropped"), std::string::npos) << run.err;
    // 16-bit gray has no place in JPEG: narrowed, and said.
    EXPECT_NE(run.err.find("jpeg cannot hold 16-bit gray; written as 8-bit gray (rounded to 8 bits)"),
              std::string::npos)
        << run.err;
}

// All eight orientations turned upright, judged by Pillow's own reading of
// the tag; the output says orientation 1.  TIFF's own tag too, judged by
// ImageMagick.
TEST_F(DocumentTest, AutoOrientAllEightOrientations) {
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        // Appended, not "literal" + string: GCC 12 misreads the optimised
        // form of that as an overlapping copy (-Wrestrict).
        std::string name = "o";
        name += std::to_string(tag);
        name += ".png";
        std::string input = Path(name), output = Path("upright.png");
        Pictures("oriented " + Quote(input) + " " + std::to_string(tag));
        ToolRun run = RunTool({"orient", "auto", input, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Pictures("upright-equals " + Quote(input) + " " + Quote(output)), "same\n");
        EXPECT_EQ(Exif(output, "-Orientation"), "1\n");
        // --auto-orient before another subcommand's work.
        std::string mirrored = Path("mirrored.png");
        run = RunTool({"orient", "mirror", "--auto-orient", input, "-o", mirrored});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Decoded(mirrored, "rgb"), Decoded(output, "rgb", 8, "-flop"));
    }
    const char *names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                           "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    std::string plain = Path("o1.png");
    for (int tag = 2; tag <= 8; ++tag) {
        SCOPED_TRACE(names[tag]);
        std::string tiff = Path("tagged.tif"), output = Path("upright.tif");
        int status = 0;
        Shell(std::string(kConvert) + " " + Quote(plain) + " -orient " + names[tag] + " " + Quote(tiff),
              &status);
        ASSERT_EQ(status, 0);
        ToolRun run = RunTool({"orient", "auto", tiff, "-o", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Decoded(output, "rgb"), Decoded(tiff, "rgb", 8, "-auto-orient"));
        EXPECT_NE(
            Shell("tiffinfo " + Quote(output) + " 2>/dev/null").find("Orientation: row 0 top, col 0 lhs"),
            std::string::npos);
    }
}

// Every page goes through and out; --page picks one; a single-image format
// says what it left out.
TEST_F(DocumentTest, PagesThroughAndOut) {
    std::string input = Path("pages.tif");
    Pictures("pages " + Quote(input));
    std::string output = Path("doubled.tif");
    ToolRun run = RunTool({"scale", "200%", "-m", "nearest", input, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string info = Shell("tiffinfo " + Quote(output) + " 2>/dev/null");
    for (const char *size : {"Image Width: 8 Image Length: 6", "Image Width: 10 Image Length: 8",
                             "Image Width: 12 Image Length: 10"})
        EXPECT_NE(info.find(size), std::string::npos) << size << "\n" << info;

    run = RunTool({"convert", "--page", "2", input, "-o", Path("second.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Exif(Path("second.png"), "-ImageWidth -ImageHeight"), "5\n4\n");
    EXPECT_EQ(Decoded(Path("second.png"), "rgb").substr(0, 3), std::string("\x28\0\0", 3));

    run = RunTool({"convert", input, "-o", Path("first.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 pages not written: the png writer writes one image; the first is written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Exif(Path("first.png"), "-ImageWidth"), "4\n");

    run = RunTool({"info", input});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  pages: 3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  page 3:\n    size: 6 x 5\n"), std::string::npos) << run.out;
    run = RunTool({"info", "--page", "4", input});
    EXPECT_NE(run.status, 0);
}

// Every frame of an animated GIF made by ImageMagick is composed as
// ImageMagick composes it, and goes out as a page of a TIFF; info shows
// the frames, their delays and the loop count as stored.
TEST_F(DocumentTest, GifFramesComposed) {
    std::string gif = Path("anim.gif");
    int status = 0;
    Shell(std::string(kConvert) +
              " -delay 20 -loop 3 -size 8x6 xc:red \\( -size 4x3 xc:green -repage +2+1 \\) "
              "\\( -dispose Background -size 2x2 xc:blue -repage +5+3 \\) \\( -size 3x3 xc:yellow -repage "
              "+0+0 \\) " +
              Quote(gif),
          &status);
    ASSERT_EQ(status, 0);
    std::string tiff = Path("frames.tif");
    ToolRun run = RunTool({"convert", gif, "-o", tiff});
    ASSERT_EQ(run.status, 0) << run.err;
    // Under alpha 0 the colour says nothing; only what shows is compared.
    auto shown = [](std::string rgba) {
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
        return rgba;
    };
    EXPECT_EQ(shown(Decoded(tiff, "rgba")), shown(Decoded(gif, "rgba", 8, "-coalesce")));
    run = RunTool({"info", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string loops = Exif(gif, "-AnimationIterations");
    EXPECT_NE(run.out.find("  pages: 4\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  loops: " + loops), std::string::npos) << run.out << loops;
    EXPECT_NE(run.out.find("    frame: 4 x 3 at 2,1, delay 200 ms"), std::string::npos) << run.out;
    // Into a GIF again: every frame, whole, with its delay, and the loop
    // count; the last frame shows through where the third was cleared, and
    // stays transparent there (a transparent palette entry).
    run = RunTool({"scale", "200%", "-m", "nearest", gif, "-o", Path("double.gif")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("pages not written"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("alpha dropped"), std::string::npos) << run.err;
    EXPECT_EQ(Shell("/usr/bin/identify -format '%w %h %X%Y %T;' " + Quote(Path("double.gif"))),
              "16 12 +0+0 20;16 12 +0+0 20;16 12 +0+0 20;16 12 +0+0 20;");
    EXPECT_EQ(Exif(Path("double.gif"), "-AnimationIterations"), loops);
    EXPECT_EQ(shown(Decoded(Path("double.gif"), "rgba", 8, "-coalesce")),
              shown(Decoded(tiff, "rgba", 8, "-filter point -resize 200%")));
    // Into TIFF the delays have no place, which is said.
    run = RunTool({"convert", gif, "-o", Path("again.tif")});
    EXPECT_NE(
        run.err.find("animation timing dropped (delays, loop count): the tiff writer has no place for it"),
        std::string::npos)
        << run.err;
}

// Where the output holds no alpha the picture is laid over white; GIF
// keeps what is less than half covered as its transparent entry, and says
// that partial cover became all or nothing.  Judged by ImageMagick.
TEST_F(DocumentTest, AlphaFlattenedOrMadeBinary) {
    std::string input = Path("half.png");
    int status = 0;
    // Half-covered red, then transparent black.
    Shell(std::string(kConvert) + " -size 2x1 xc:none -fill 'rgba(255,0,0,0.50196)' -draw 'point 0,0' " +
              Quote(input),
          &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Decoded(input, "rgba"), std::string("\xff\0\0\x80\0\0\0\0", 8));
    ToolRun run = RunTool({"convert", input, "-o", Path("flat.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Decoded(Path("flat.ppm"), "rgb"), "\xff\x7f\x7f\xff\xff\xff");
    EXPECT_NE(run.err.find("alpha dropped: the pnm writer writes no transparency; flattened over white"),
              std::string::npos)
        << run.err;
    run = RunTool({"convert", input, "-o", Path("binary.gif")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string gif = Decoded(Path("binary.gif"), "rgba");
    ASSERT_EQ(gif.size(), 8u);
    EXPECT_EQ(gif.substr(0, 4), "\xff\x7f\x7f\xff");
    EXPECT_EQ(gif[7], '\0');
    EXPECT_NE(run.err.find("partial transparency made all or nothing: the gif writer"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("alpha dropped"), std::string::npos) << run.err;
}

// Resolutions come out as stored, beyond the store's 30 to 3,000 dpi, and
// a file without one gets none; info says which.
TEST_F(DocumentTest, ResolutionAsStoredOrNone) {
    std::string fine = Path("fine.tif"), none = Path("none.png");
    int status = 0;
    Shell(std::string(kConvert) + " -size 6x4 xc:green -units PixelsPerInch -density 4800 " + Quote(fine),
          &status);
    ASSERT_EQ(status, 0);
    Shell(std::string(kConvert) + " -size 6x4 xc:green -strip " + Quote(none), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(RunTool({"scale", "50%", fine, "-o", Path("fine-out.tif")}).status, 0);
    EXPECT_EQ(Exif(Path("fine-out.tif"), "-XResolution -YResolution -ResolutionUnit"), "4800\n4800\n2\n");
    ASSERT_EQ(RunTool({"convert", fine, "-o", Path("fine.png")}).status, 0);
    EXPECT_EQ(Exif(Path("fine.png"), "-PixelsPerUnitX"), "188976\n");  // 4800 dpi
    ASSERT_EQ(RunTool({"convert", none, "-o", Path("none-out.png")}).status, 0);
    EXPECT_EQ(Exif(Path("none-out.png"), "-PixelsPerUnitX"), "");
    ToolRun run = RunTool({"info", fine, none});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  resolution: 4800 x 4800 dpi\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  resolution: none\n"), std::string::npos) << run.out;
}

// TIFF's associated alpha comes out unassociated in PNG: the colours that
// ImageMagick finds in both files agree.
TEST_F(DocumentTest, AssociatedAlphaToldApart) {
    std::string tiff = Path("assoc.tif"), png = Path("assoc.png");
    int status = 0;
    Shell(std::string(kConvert) +
              " -size 9x6 gradient:yellow-blue \\( -size 9x6 gradient:white-gray40 \\) -alpha off -compose "
              "copy_opacity "
              "-composite -define tiff:alpha=associated " +
              Quote(tiff),
          &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(Shell("tiffinfo " + Quote(tiff)).find("assoc-alpha"), std::string::npos);
    ToolRun run = RunTool({"convert", tiff, "-o", png});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string theirs = Decoded(tiff, "rgba"), ours = Decoded(png, "rgba");
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(uint8_t(ours[i]), uint8_t(theirs[i]), 1) << i;
    run = RunTool({"info", tiff});
    EXPECT_NE(run.out.find("  alpha: yes (associated)\n"), std::string::npos) << run.out;
}

// info names everything: layout, alpha, profile, EXIF orientation, XMP,
// texts by their keys.
TEST_F(DocumentTest, InfoShowsAll) {
    std::string input = Path("meta.png");
    Python("codecs/full_files.py", "meta " + Quote(input));
    ToolRun run = RunTool({"info", input});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line : {"  pixel layout: RGBA, 8 bits a sample\n", "  alpha: yes (unassociated)\n",
                             "  ICC profile: sRGB built-in, ", "  EXIF: ", "orientation 6\n",
                             "  XMP: ", "  text Title: A title\n", "  text Comment: caf\xc3\xa9 itxt\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
}

// A background on a picture with alpha fills what the turned picture does
// not cover, opaque; the source's own transparent pixels stay transparent,
// and the edge between them blends to the background's pure colour.
TEST_F(DocumentTest, BackgroundOutsideAPictureWithAlpha) {
    std::string input = Path("square.png"), output = Path("out.png");
    Pictures("fringe-input " + Quote(input));
    for (const std::vector<std::string> &operation :
         {std::vector<std::string>{"rotate", "30"}, {"distort", "9,0", "0,29", "39,25", "35,3"}}) {
        SCOPED_TRACE(operation[0]);
        std::vector<std::string> args = operation;
        args.insert(args.end(), {"--background", "#0000ff", input, "-o", output});
        ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Pictures("background-check " + Quote(output)), "corner 0,0,255,255 other 0\n");
        // Pillow's red square is where the turn put it, opaque.
        EXPECT_EQ(Pictures("fringe-check " + Quote(output)).find("seen 0"), std::string::npos);
    }
}

// crop takes the same rectangle of every page; ImageMagick's crop of each
// page of the input is the reference.
TEST_F(DocumentTest, CropEveryPage) {
    std::string input = Path("pages.tif"), output = Path("cropped.tif");
    Pictures("pages " + Quote(input));
    ToolRun run = RunTool({"crop", "3x2+1+1", input, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // Appended piece by piece: GCC 12 misreads a literal plus a string.
        std::string at = "[";
        at += std::to_string(page);
        at += "]";
        EXPECT_EQ(Decoded(output + at, "rgb"), Decoded(input + at, "rgb", 8, "-crop 3x2+1+1"));
    }
    EXPECT_EQ(Shell(std::string(kConvert) + " " + Quote(output) + " -format '%wx%h ' info:"), "3x2 3x2 3x2 ");
}

// Output options and metadata together: a JPEG written again at a lower
// quality keeps its EXIF and profile, and ImageMagick reads the quality.
TEST_F(DocumentTest, QualityKeepsTheMetadata) {
    std::string input = Path("camera.jpg");
    int status = 0;
    Shell(std::string(kConvert) + " -size 64x48 gradient:red-blue -quality 95 " + Quote(input) +
              " && exiftool -q -overwrite_original -Artist='An Artist' -Orientation#=6 " + Quote(input),
          &status);
    ASSERT_EQ(status, 0);
    ToolRun run = RunTool({"convert", "--quality", "40", input, "-o", Path("low.jpg")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Exif(Path("low.jpg"), "-Artist -Orientation"), "An Artist\n6\n");
    EXPECT_EQ(Shell("/usr/bin/identify -format %Q " + Quote(Path("low.jpg"))), "40");
}

// A picture with alpha or 16-bit colour for a format of palettes: alpha and
// depth are given up as before, and the palette is quantised with
// dithering; Pillow's reading stays close to the source.
TEST_F(DocumentTest, DeepPicturesTakeAQuantisedPalette) {
    std::string input = Path("rgb16.png"), output = Path("out.gif");
    int status = 0;
    // Thousands of colours, so that the palette has to be chosen.
    Shell(std::string(kConvert) + " -seed 4 -size 96x64 plasma: -depth 16 " + Quote(input), &status);
    ASSERT_EQ(status, 0);
    ToolRun run = RunTool({"convert", input, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("16-bit colour reduced to 8 bits: the gif writer writes no more"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("colours reduced to 256 with dithering"), std::string::npos) << run.err;
    std::string ours = Decoded(output, "rgb"), theirs = Decoded(input, "rgb");
    ASSERT_EQ(ours.size(), theirs.size());
    double error = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        error += std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i])));
    // A fixed 6 x 7 x 6 cube, nearest entry, gave 12 here; the quantiser 4.9.
    EXPECT_LT(error / double(ours.size()), 6.0);
}

}  // namespace
}  // namespace kep::test

#endif
