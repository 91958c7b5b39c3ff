// The tool on Windows: file names of any script, given in UTF-8 on a command
// line that travels in UTF-16, and the console control handler.

#include <gtest/gtest.h>

#if defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <cstdio>
#include <thread>

#include "../../tools/kepxfm/cancel.h"
#include "../../tools/kepxfm/cancel_windows.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {
namespace {

bool WideFileExists(const std::wstring &path) {
    std::FILE *file = _wfopen(path.c_str(), L"rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

std::wstring Widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class ToolWindowsTest : public StoreTest {};

// grüße.ppm -> 图像.png -> αβ.bmp, each checked by the library under its
// UTF-16 name; a missing file is named in UTF-8 in the message.
TEST_F(ToolWindowsTest, NamesOfAnyScriptGoThroughTheTool) {
    const std::string folder = TempPath("");
    const std::string ppm = folder +
                            "gr\xc3\xbc\xc3\x9f"
                            "e.ppm";
    const std::string png = folder + "\xe5\x9b\xbe\xe5\x83\x8f.png";
    const std::string bmp = folder + "\xce\xb1\xce\xb2.bmp";
    auto pattern = [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 40 + y * 3); };
    WritePpm(folder + "plain.ppm", 6, 4, pattern);
    ASSERT_TRUE(KrnSetFileNameCodePage(KRN_NAMES_UTF8) >= 0);
    ASSERT_TRUE(KrnMoveFile((folder + "plain.ppm").c_str(), ppm.c_str()));
    ToolRun convert = RunTool({"convert", ppm, "-o", png});
    ASSERT_EQ(convert.status, 0) << convert.err;
    ToolRun mirror = RunTool({"orient", "mirror", png, "-o", bmp});
    ASSERT_EQ(mirror.status, 0) << mirror.err;
    EXPECT_TRUE(WideFileExists(Widen(folder) + L"\u56fe\u50cf.png"));
    EXPECT_TRUE(WideFileExists(Widen(folder) + L"\u03b1\u03b2.bmp"));
    OwnedImage image(KepLoadImage(bmp.c_str(), "BMP", nullptr));
    ASSERT_GE(image.get(), 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(PixelAt(image, x, y), pattern(5 - x, y));
    const std::string missing = folder + "\xc3\xb1o.png";
    ToolRun run = RunTool({"info", missing});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("kepxfm: " + missing + ": no such file"), std::string::npos) << run.err;
    for (const std::string &path : {ppm, png, bmp}) KrnDeleteFile(path.c_str());
    KrnSetFileNameCodePage(KRN_NAMES_ANSI);
}

// Ctrl-C and Ctrl-Break raise the stop flag and a second one is left to the
// system; closing the console raises it and holds the system's end of the
// process until the process ends by itself.
TEST(ToolConsoleHandler, StopRequestsRaiseTheFlag) {
    EXPECT_FALSE(tool::CancelRequested());
    EXPECT_EQ(tool::HandleConsoleEvent(CTRL_C_EVENT), TRUE);
    EXPECT_TRUE(tool::CancelRequested());
    EXPECT_EQ(tool::HandleConsoleEvent(CTRL_BREAK_EVENT), FALSE);
    EXPECT_EQ(tool::HandleConsoleEvent(CTRL_C_EVENT), FALSE);
    std::thread([] { tool::HandleConsoleEvent(CTRL_CLOSE_EVENT); }).detach();
    Sleep(50);
    EXPECT_TRUE(tool::CancelRequested());
}

}  // namespace
}  // namespace kep::test

#endif
