// The tool with WebP, AVIF and HEIF: a camera JPEG out to each and back
// keeps its EXIF (as exiftool reads it), a PNG with alpha keeps its alpha
// (as Pillow and the formats' own decoders read it), CMYK JPEGs convert,
// the quality and lossless options reach the encoders, animations keep
// their frames, and 16-bit colour to WebP says why it narrows.

#include <gtest/gtest.h>

// The tool is built for POSIX hosts only, and only with KEP_BUILD_TOOLS.
#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {
namespace {

std::string Shell(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    int closed = pclose(pipe);
    *status = WIFEXITED(closed) ? WEXITSTATUS(closed) : -1;
    return out;
}

const char *const kExtensions[] = {"webp", "avif", "heic"};

class NewFormatsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        int status = 0;
        Shell("command -v exiftool >/dev/null && /usr/bin/python3 -c 'import PIL'", &status);
        ASSERT_EQ(status, 0) << "exiftool or Pillow is missing";
    }
};

TEST_F(NewFormatsTest, CameraJpegKeepsItsExifThereAndBack) {
    std::string photo = std::string(KEP_SOURCE_DIR) + "/tests/data/corpus/pillow/jpeg/flower.jpg";
    int status = 0;
    std::string tags = "exiftool -s -s -s -Make -Model -DateTimeOriginal ";
    std::string expected = Shell(tags + "'" + photo + "'", &status);
    ASSERT_FALSE(expected.empty());
    for (const char *extension : kExtensions) {
        SCOPED_TRACE(extension);
        std::string out = TempPath(std::string("photo.") + extension);
        std::string back = TempPath(std::string("photo-back-") + extension + ".jpg");
        ToolRun there = RunTool({"convert", photo, "-o", out});
        ASSERT_EQ(there.status, 0) << there.err;
        EXPECT_EQ(Shell(tags + "'" + out + "'", &status), expected);
        ToolRun info = RunTool({"info", out});
        EXPECT_NE(info.out.find(std::string("format: ") + (extension[0] == 'h' ? "heif" : extension)),
                  std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("480 x 360"), std::string::npos) << info.out;
        ToolRun home = RunTool({"convert", out, "-o", back});
        ASSERT_EQ(home.status, 0) << home.err;
        EXPECT_EQ(Shell(tags + "'" + back + "'", &status), expected);
    }
}

TEST_F(NewFormatsTest, AlphaIsKept) {
    std::string png = TempPath("alpha-source.png");
    int status = 0;
    // A smooth colour ramp under an alpha ramp, made by Pillow.
    Shell(
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (64, 40)); "
        "im.putdata([(x * 3, y * 5, 128, (x * 4 + y) % 256) for y in range(40) for x in range(64)]); "
        "im.save('" +
            png + "')\"",
        &status);
    ASSERT_EQ(status, 0);
    for (const char *extension : kExtensions) {
        SCOPED_TRACE(extension);
        std::string out = TempPath(std::string("alpha.") + extension);
        std::string back = TempPath(std::string("alpha-back-") + extension + ".png");
        ToolRun there = RunTool({"convert", png, "-o", out});
        ASSERT_EQ(there.status, 0) << there.err;
        ASSERT_EQ(RunTool({"convert", out, "-o", back}).status, 0);
        // Alpha differs from the source by little (nothing for WebP, whose
        // alpha is lossless); Pillow reads the WebP itself too.
        std::string check =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "a = Image.open(sys.argv[1]).getchannel('A').tobytes(); "
            "b = Image.open(sys.argv[2]).getchannel('A').tobytes(); "
            "print(max(abs(x - y) for x, y in zip(a, b)))\" ";
        std::string worst = Shell(check + "'" + png + "' '" + back + "'", &status);
        ASSERT_EQ(status, 0);
        EXPECT_LE(std::atoi(worst.c_str()), std::string(extension) == "webp" ? 0 : 8) << worst;
        if (std::string(extension) == "webp") {
            EXPECT_EQ(std::atoi(Shell(check + "'" + png + "' '" + out + "'", &status).c_str()), 0);
        }
    }
}

// WebP has no room for 16-bit samples: the narrowing names the format's
// limit, and Pillow reads the file as 8-bit RGB.
TEST_F(NewFormatsTest, SixteenBitsToWebpSayWhy) {
    std::string png = TempPath("deep-source.png"), out = TempPath("deep.webp");
    int status = 0;
    Shell("convert -size 32x8 gradient:black-red -depth 16 'PNG48:" + png + "'", &status);
    ASSERT_EQ(status, 0);
    ToolRun run = RunTool({"convert", png, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find("16-bit colour reduced to 8 bits: the webp format holds no more than 8 bits a sample"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                    "print(Image.open(sys.argv[1]).mode)\" '" +
                        out + "'",
                    &status),
              "RGB\n");
}

// An animated GIF out to AVIF (a sequence) and HEIF (one image a frame)
// and back to GIF keeps its frames; AVIF keeps the delays too, as
// ImageMagick reads them.
TEST_F(NewFormatsTest, AnimationFramesAreKept) {
    std::string gif = TempPath("frames.gif");
    int status = 0;
    Shell("convert -delay 30 -size 30x20 xc:red xc:lime xc:blue -loop 0 '" + gif + "'", &status);
    ASSERT_EQ(status, 0);
    for (const char *extension : {"avif", "heic"}) {
        SCOPED_TRACE(extension);
        std::string out = TempPath(std::string("frames.") + extension);
        std::string back = TempPath(std::string("frames-back-") + extension + ".gif");
        ToolRun there = RunTool({"convert", gif, "-o", out});
        ASSERT_EQ(there.status, 0) << there.err;
        ToolRun info = RunTool({"info", out});
        EXPECT_NE(info.out.find("pages: 3"), std::string::npos) << info.out;
        ASSERT_EQ(RunTool({"convert", out, "-o", back}).status, 0);
        // Red in the first frame only (the coding is lossy: red or not).
        EXPECT_EQ(Shell("identify -format '%[fx:p{15,10}.r>0.5]' '" + back + "'", &status), "100");
        std::string delays = Shell("identify -format '%T,' '" + back + "'", &status);
        if (std::string(extension) == "avif") {
            EXPECT_EQ(there.err, "");
            EXPECT_EQ(delays, "30,30,30,");
        } else {
            EXPECT_NE(there.err.find("animation timing dropped"), std::string::npos) << there.err;
        }
    }
}

TEST_F(NewFormatsTest, CmykJpegConverts) {
    std::string cmyk = std::string(KEP_SOURCE_DIR) + "/tests/data/corpus/pillow/jpeg/pil_sample_cmyk.jpg";
    ToolRun info = RunTool({"info", cmyk});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("CMYK converted to RGB"), std::string::npos) << info.out;
    std::string out = TempPath("cmyk.webp");
    ToolRun run = RunTool({"convert", cmyk, "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
}

// --quality and --lossless reach each encoder: lossless files decode, in
// the format's own decoder, to the source exactly; a lower quality makes a
// smaller file; both together are refused.
TEST_F(NewFormatsTest, QualityAndLosslessReachTheEncoders) {
    std::string png = TempPath("options-source.png");
    int status = 0;
    Shell(
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGB', (64, 48)); "
        "im.putdata([((x * 37 + y * 11) % 256, (x * x + y * 7) % 256, (x * y) % 256) "
        "for y in range(48) for x in range(64)]); im.save('" +
            png + "')\"",
        &status);
    ASSERT_EQ(status, 0);
    const char *const decoders[] = {"dwebp -quiet '@in' -o '@out'", "avifdec '@in' '@out' >/dev/null",
                                    "heif-convert '@in' '@out' >/dev/null"};
    for (size_t i = 0; i < 3; ++i) {
        const std::string extension = kExtensions[i];
        SCOPED_TRACE(extension);
        // Names appended piece by piece: GCC 12 misreads a literal plus a string.
        auto named = [&](std::string name, const std::string &tail) { return TempPath(name.append(tail)); };
        std::string exact = named("exact.", extension), decoded = named("exact-", extension + ".png");
        ToolRun run = RunTool({"convert", "--lossless", png, "-o", exact});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string decode = decoders[i];
        decode.replace(decode.find("@in"), 3, exact);
        decode.replace(decode.find("@out"), 4, decoded);
        Shell(decode, &status);
        ASSERT_EQ(status, 0) << decode;
        std::string same = Shell(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "print(Image.open(sys.argv[1]).convert('RGB').tobytes() == "
            "Image.open(sys.argv[2]).convert('RGB').tobytes())\" '" +
                png + "' '" + decoded + "'",
            &status);
        EXPECT_EQ(same, "True\n");

        std::string low = named("low.", extension), high = named("high.", extension);
        ASSERT_EQ(RunTool({"convert", "--quality", "20", png, "-o", low}).status, 0);
        ASSERT_EQ(RunTool({"convert", "--quality", "95", png, "-o", high}).status, 0);
        EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(high));
        EXPECT_EQ(RunTool({"convert", "--quality", "20", "--lossless", png, "-o", low}).status, 2);
    }
    EXPECT_NE(Shell("webpinfo '" + TempPath("exact.webp") + "'", &status).find("Format: Lossless"),
              std::string::npos);
    EXPECT_NE(Shell("webpinfo '" + TempPath("low.webp") + "'", &status).find("Format: Lossy"),
              std::string::npos);
}

}  // namespace
}  // namespace kep::test

#endif
