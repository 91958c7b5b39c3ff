// What the tool says when something goes wrong: the file the failure is
// about (the input or the output), the system's reason, the limit that was
// passed, the exit status of the table; and that nothing is written then.
//
//   failures blamed on the right file, with their reasons and statuses
//   command-line mistakes: the order of words, --format against the name
//   a valid file of a variant once called damaged

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <fstream>

#include "kepffl.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

struct FailureCase {
    std::vector<std::string> args;  // "@" stands for the test's folder
    int status;
    std::string message;  // on standard error, "@" again the folder
};

std::string Expand(std::string text, const std::string &folder) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
    return text;
}

class ToolMessagesTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        input_ = Path("card.ppm");
        WritePpm(input_, 100, 50, CardPattern);
    }
    // The case's status and message, and nothing written beside the input.
    void Expect(const FailureCase &c) {
        std::vector<std::string> args;
        for (const std::string &word : c.args) args.push_back(Expand(word, folder_));
        SCOPED_TRACE(::testing::PrintToString(args));
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(Expand(c.message, folder_)), std::string::npos) << run.err;
        EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"card.ppm"});
    }
    std::string input_;
};

TEST_F(ToolMessagesTest, FailuresNameTheFileTheyAreAboutAndTheReason) {
    const FailureCase cases[] = {
        // The output's name tells no format: the output is named, not the input.
        {{"convert", "@/card.ppm", "-o", "@/card.jxl"},
         3,
         "kepxfm: @/card.jxl: the output format cannot be told from its name; name it with --format"},
        {{"convert", "@/card.ppm", "-o", "@/card"},
         3,
         "kepxfm: @/card: the output format cannot be told from its name"},
        // A folder that is not there: the output, and the system's reason.
        {{"scale", "50%", "@/card.ppm", "-o", "@/missing/x.png"},
         5,
         "kepxfm: @/missing/x.png: the output cannot be written: the folder @/missing: No such "
         "file or directory"},
        {{"convert", "@/card.ppm", "-o", "@/missing/x.png"},
         5,
         "kepxfm: @/missing/x.png: the output cannot be written: the folder @/missing: No such "
         "file or directory"},
        // Inputs that are no file, or a folder: status 4, each its own words.
        {{"orient", "mirror", "@/nosuch.ppm", "-o", "@/out.ppm"}, 4, "kepxfm: @/nosuch.ppm: no such file"},
        {{"info", "@/nosuch.png"}, 4, "kepxfm: @/nosuch.png: no such file"},
        {{"orient", "mirror", "@", "-o", "@/out.ppm"}, 4, "kepxfm: @: a folder, not an image file"},
        {{"convert", "@", "-o", "@/out.png"}, 4, "kepxfm: @: a folder, not an image file"},
    };
    for (const FailureCase &c : cases) Expect(c);
}

TEST_F(ToolMessagesTest, CommandLineMistakesGetAUsageLineOrTheContradiction) {
    const FailureCase cases[] = {
        {{"@/card.ppm", "scale", "50%", "-o", "@/x.png"},
         2,
         "kepxfm: the subcommand comes first\nusage: kepxfm scale SIZE [options] INPUT... -o OUTPUT"},
        {{"@/card.ppm", "info"}, 2, "usage: kepxfm info [options] INPUT..."},
        // -f jpg with a .png name would write a JPEG called .png.
        {{"convert", "@/card.ppm", "-f", "jpg", "-o", "@/x.png"},
         2,
         "--format jpeg contradicts the output name @/x.png (png)"},
        {{"orient", "mirror", "@/card.ppm", "--format", "bmp", "-o", "@/x.tif"},
         2,
         "--format bmp contradicts the output name @/x.tif (tiff)"},
    };
    for (const FailureCase &c : cases) Expect(c);
    // A name whose extension agrees, or tells no format, is taken.
    for (const char *name : {"x.jpg", "x.jpeg", "x.data"}) {
        ToolRun run = RunTool({"convert", input_, "-f", "jpg", "-o", Path(name)});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    }
}

// Gray with alpha in separate planes, as libtiff's tiffcp writes it, was
// refused as damaged: the line size of one plane was checked against a
// pixel of both samples.  Both planes arrive, as for interleaved files.
TEST_F(ToolMessagesTest, GrayWithAlphaInSeparatePlanesKeepsItsAlpha) {
    std::string chunky = Path("la.tif"), planar = Path("la-planar.tif");
    std::string make =
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('LA', (9, 5)); "
        "im.putdata([((x * 29 + y * 7) % 256, (x * 40) % 256) for y in range(5) "
        "for x in range(9)]); im.save('" +
        chunky +
        "')\" 2>/dev/null && tiffcp -p "
        "separate -c packbits '" +
        chunky + "' '" + planar + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "Pillow or tiffcp is missing";
    std::string output = Path("gray-alpha.png");
    ToolRun run = RunTool({"convert", planar, "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    auto expected = ReadWithPillow(chunky, "LA");
    auto actual = ReadWithPillow(output, "LA");
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->pixels.size(), 90u);
    EXPECT_EQ(actual->pixels, expected->pixels);
}

}  // namespace
}  // namespace kep::test

#endif
