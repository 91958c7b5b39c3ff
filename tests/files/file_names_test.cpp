// Files as the file system holds them: offsets past 2 GiB (a 32-bit long
// on Windows and on 32-bit systems), and on Windows names beyond the ANSI
// code page, given in UTF-8 and opened by their wide form.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"

namespace kep::test {
namespace {

// A 2 x 2 24-bit bottom-up BMP whose pixels lie `offset` bytes into the
// file, the bytes between left as a hole (a sparse file where the file
// system has them).  False when the file cannot be made.
bool WriteFarBmp(const std::string &path, uint32_t offset) {
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t stride = 8;  // 2 pixels of 3 bytes, padded to 4
    put32(2, offset + 2 * stride);
    put32(10, offset);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    header[26] = 1;   // planes
    header[28] = 24;  // bits per pixel
    put32(34, 2 * stride);
    // Bottom row first: blue, green, red bytes.
    const uint8_t pixels[2 * stride] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,
                                        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0};
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
#if defined(_WIN32)
    ok = ok && _fseeki64(file, offset, SEEK_SET) == 0;
#else
    ok = ok && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    ok = ok && std::fwrite(pixels, 1, sizeof pixels, file) == sizeof pixels;
    return std::fclose(file) == 0 && ok;
}

class FileNamesTest : public StoreTest {};

// Pixels 2 GiB and 3 GiB into a file: positions and the file's size do not
// fit a 32-bit long.
TEST_F(FileNamesTest, PixelsPastTwoGibibytesAreRead) {
    for (uint32_t offset : {0x80000400u, 0xC0000000u}) {
        SCOPED_TRACE(offset);
        std::string path = TempPath("far-pixels.bmp");
        ASSERT_TRUE(WriteFarBmp(path, offset));
        OwnedImage image(KepLoadImage(path.c_str(), "BMP", nullptr));
        std::remove(path.c_str());
        ASSERT_GE(image.get(), 0);
        EXPECT_EQ(PixelAt(image, 0, 0), 0x131211u);
        EXPECT_EQ(PixelAt(image, 1, 0), 0x161514u);
        EXPECT_EQ(PixelAt(image, 0, 1), 0x030201u);
        EXPECT_EQ(PixelAt(image, 1, 1), 0x060504u);
    }
}

#if defined(_WIN32)

bool WideFileExists(const std::wstring &path) {
    std::FILE *file = _wfopen(path.c_str(), L"rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

std::wstring Widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Restores the ANSI default whatever the test does.
class Utf8NamesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_EQ(KrnSetFileNameCodePage(KRN_NAMES_UTF8), KRN_NAMES_ANSI);
    }
    void TearDown() override {
        KrnSetFileNameCodePage(KRN_NAMES_ANSI);
        StoreTest::TearDown();
    }
};

TEST(FileNameCodePage, OnlyAnsiAndUtf8AreTaken) {
    EXPECT_EQ(KrnSetFileNameCodePage(1252), -1);
    EXPECT_EQ(KrnSetFileNameCodePage(KRN_NAMES_UTF8), KRN_NAMES_ANSI);
    EXPECT_EQ(KrnSetFileNameCodePage(KRN_NAMES_ANSI), KRN_NAMES_UTF8);
}

TEST_F(Utf8NamesTest, WidePathSaysWhatItNeedsAndRefusesBrokenSequences) {
    const char *name =
        "gr\xc3\xbc\xc3\x9f"
        "e-\xe5\x9b\xbe.png";  // grüße-图.png
    ASSERT_EQ(KrnWidePath(name, nullptr, 0), 12);
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(KrnWidePath(name, small, 4), 12);
    EXPECT_EQ(small[0], L'x') << "a buffer too small is left alone";
    wchar_t wide[12];
    ASSERT_EQ(KrnWidePath(name, wide, 12), 12);
    EXPECT_EQ(std::wstring(wide), L"gr\u00fc\u00dfe-\u56fe.png");
    EXPECT_EQ(KrnWidePath("bad-\xff.png", wide, 12), 0);
    EXPECT_EQ(KrnWidePath("half-\xe5\x9b.png", wide, 12), 0);
    EXPECT_EQ(KrnWidePath(nullptr, wide, 12), 0);
}

// Saved, replaced, loaded and converted under a name of three scripts; the
// file system holds it under the same name in UTF-16.
TEST_F(Utf8NamesTest, NamesOfAnyScriptAreSavedLoadedAndReplaced) {
    const std::string folder = TempPath("");
    const std::string name =
        "gr\xc3\xbc\xc3\x9f"
        "e-\xce\xb1\xce\xb2-\xe5\x9b\xbe\xe5\x83\x8f";
    const std::wstring wideName = L"gr\u00fc\u00dfe-\u03b1\u03b2-\u56fe\u50cf";
    const std::string png = folder + name + ".png", bmp = folder + name + ".bmp";
    OwnedImage image(MakePatternImage(
        KEP_TYPE_GRAY8, 5, 3, [](int32_t x, int32_t y) { return static_cast<uint32_t>(16 * y + x); }));
    ASSERT_EQ(KepSaveImage(png.c_str(), image, "PNG", nullptr), 0);
    ASSERT_TRUE(WideFileExists(Widen(folder) + wideName + L".png"));
    // Saving again replaces the file through its temporary twin.
    ASSERT_EQ(KepSaveImage(png.c_str(), image, "PNG", nullptr), 0);
    ASSERT_EQ(KepFileConvert(bmp.c_str(), "BMP", 1, png.c_str(), "PNG", 1, nullptr), 0);
    ASSERT_TRUE(WideFileExists(Widen(folder) + wideName + L".bmp"));
    for (const auto &[path, format] : {std::pair{png, "PNG"}, std::pair{bmp, "BMP"}}) {
        OwnedImage loaded(KepLoadImage(path.c_str(), format, nullptr));
        ASSERT_GE(loaded.get(), 0) << path;
        EXPECT_EQ(ImageBytes(loaded), ImageBytes(image));
        EXPECT_EQ(KrnDeleteFile(path.c_str()), 1);
    }
    EXPECT_FALSE(WideFileExists(Widen(folder) + wideName + L".png"));
    EXPECT_FALSE(WideFileExists(Widen(folder) + wideName + L".bmp"));
}

TEST_F(Utf8NamesTest, BrokenNamesOpenNothing) {
    OwnedImage image(MakePatternImage(KEP_TYPE_GRAY8, 2, 2, [](int32_t, int32_t) { return 7u; }));
    const std::string broken = TempPath("") + "broken-\xff.png";
    ASSERT_EQ(KrnWidePath(broken.c_str(), nullptr, 0), 0) << broken;
    EXPECT_LT(KepSaveImage(broken.c_str(), image, "PNG", nullptr), 0);
    EXPECT_EQ(KepLoadImage(broken.c_str(), "PNG", nullptr),
              int32_t{ERR_FILE_STATUS_BASE} + int32_t{FFL_ERR_OPEN});
}

#endif

}  // namespace
}  // namespace kep::test
