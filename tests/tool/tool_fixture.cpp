// The tool tests' fixture and their independent reader.

#include "tool_fixture.h"

#if !defined(_WIN32)

#include <cstdio>
#include <sys/wait.h>

namespace kep::test {

namespace fs = std::filesystem;

// Gives each test an emptied folder named after its suite and test, and keeps a list of store
// images to destroy when it ends. Load and Keep add to that list, while Save destroys the image it
// is given, so one image must not go through both. Shell runs a command and returns its raw
// output. ReadWithPillow builds on it, passing a Python script through the environment and
// splitting the reply into header, pixels and palette.
void ToolFixture::SetUp() {
    StoreTest::SetUp();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised tests have '/' in their names, which would otherwise make nested folders.
    for (char &c : name)
        if (c == '/') c = '-';
    folder_ = TempPath("tool-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
}

void ToolFixture::TearDown() {
    for (int32_t image : images_) ImgDestroy(image);
    images_.clear();
    StoreTest::TearDown();
}

// The match is case-sensitive and exact: ".ppm", but also ".JPG", ".tiff" or no extension, gets
// the PNM module.
const char *ModuleForName(const std::string &path) {
    std::string extension = fs::path(path).extension().string();
    if (extension == ".png") return "FLTPNG32.DLL";
    if (extension == ".bmp") return "FLTBMP32.DLL";
    if (extension == ".tif") return "FLTTIF32.DLL";
    if (extension == ".gif") return "FLTGIF32.DLL";
    if (extension == ".jpg") return "FLTJPG32.DLL";
    return "FLTPNM32.DLL";
}

int32_t ToolFixture::Load(const std::string &path) {
    return Keep(KepLoadImage(path.c_str(), ModuleForName(path), nullptr));
}

// A negative value is an error code; it is returned unrecorded, so the caller can test Load's
// result directly.
int32_t ToolFixture::Keep(int32_t image) {
    if (image >= 0) images_.push_back(image);
    return image;
}

std::string ToolFixture::Save(int32_t image, const std::string &name) {
    std::string path = Path(name);
    int32_t saved = KepSaveImage(path.c_str(), image, ModuleForName(path), nullptr);
    // Destroyed whether or not the save worked, and before the check.
    ImgDestroy(image);
    EXPECT_EQ(saved, 0) << path;
    return path;
}

std::string Shell(const std::string &command, int *status) {
    FILE *pipe = popen(command.c_str(), "r");
    // *status stays untouched here. ReadWithPillow, which starts it at 0, still returns nothing
    // because the empty output has no newline.
    if (!pipe) return {};
    std::string out;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
    int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

// Pixel (1, 0) is 0x250503 and pixel (0, 1) is 0x0B1D03.
uint32_t CardPattern(int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 37 + y * 11) & 255) << 16 |
           static_cast<uint32_t>((x * 5 + y * 29) & 255) << 8 | static_cast<uint32_t>((x ^ y) * 3 & 255);
}

std::optional<PillowImage> ReadWithPillow(const std::string &path, const std::string &mode) {
    // Mode, size, the pixels' length, then the pixels and the palette.
    std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "im.load()\n"
        "if sys.argv[2]: im = im.convert(sys.argv[2])\n"
        "data = im.tobytes()\n"
        "pal = bytes(im.getpalette()[:768]) if im.mode == 'P' else b''\n"
        "sys.stdout.write('%s %d %d %d\\n' % (im.mode, im.width, im.height, len(data)))\n"
        "sys.stdout.flush()\n"
        "sys.stdout.buffer.write(data + pal)\n";
    // The shell does not parse an expanded variable again, so the script's own quotes and newlines
    // reach Python intact.
    std::string command =
        "/usr/bin/python3 -c \"$KEP_PILLOW_SCRIPT\" '" + path + "' '" + mode + "' 2>/dev/null";
    setenv("KEP_PILLOW_SCRIPT", script.c_str(), 1);
    int status = 0;
    std::string output = Shell(command, &status);
    if (status != 0) return std::nullopt;
    // Only the first newline ends the header, for example "RGB 64 48 9216"; later ones may be
    // pixel bytes.
    size_t newline = output.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    PillowImage image;
    char name[16] = {};
    size_t length = 0;
    // At most 15 characters are read, leaving room for the terminator in name.
    if (std::sscanf(output.substr(0, newline).c_str(), "%15s %d %d %zu", name, &image.width, &image.height,
                    &length) != 4)
        return std::nullopt;
    image.mode = name;
    image.pixels = output.substr(newline + 1, length);
    image.palette = output.substr(newline + 1 + length);
    return image;
}

}  // namespace kep::test

#endif
