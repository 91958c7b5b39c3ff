// The progress bar as a terminal shows it: every redraw fits the terminal's
// width and returns to the start of the line; the share grows to 100%; the
// rate and time left appear; nothing is drawn when standard error is not a
// terminal unless --progress asks for lines.  (The rate and time left show
// after half a second of work, which a test cannot count on.)

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <cstdio>
#include <sys/wait.h>

namespace kep::test {
namespace {

class ToolProgressTest : public ToolFixture {};

// Standard error of the tool run under a pseudo-terminal `columns` wide.
std::string UnderTerminal(const std::vector<std::string> &args, int columns) {
    std::string command = "stty cols " + std::to_string(columns) + "; '" + KEP_TOOL_PATH + "'";
    for (const std::string &arg : args) command += " '" + arg + "'";
    command += " 2>&1 >/dev/null";
    setenv("KEP_UNDER_TERMINAL", command.c_str(), 1);
    FILE *pipe = popen("script -qec \"$KEP_UNDER_TERMINAL\" /dev/null", "r");
    if (!pipe) return {};
    std::string out;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
    pclose(pipe);
    return out;
}

TEST_F(ToolProgressTest, TheBarFitsTheTerminalAndIsRedrawnInPlace) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    std::string big = Path("big.ppm");
    WritePpm(big, 3000, 2000, [](int32_t x, int32_t y) { return uint32_t(x * 7 + y * 3); });
    for (int columns : {30, 60, 120}) {
        SCOPED_TRACE(columns);
        std::string err = UnderTerminal({"rotate", "12.5", big, "-o", Path("out.png")}, columns);
        ASSERT_NE(err.find('%'), std::string::npos) << err;
        int draws = 0;
        size_t start = 0;
        while (start < err.size()) {
            size_t end = err.find_first_of("\r\n", start);
            if (end == std::string::npos) end = err.size();
            std::string piece = err.substr(start, end - start);
            // The clear-to-end-of-line code takes no column.
            for (size_t at; (at = piece.find("\033[K")) != std::string::npos;) piece.erase(at, 3);
            if (piece.find('%') != std::string::npos) {
                ++draws;
                EXPECT_LT(int(piece.size()), columns) << piece;
                if (columns >= 60) {
                    EXPECT_NE(piece.find('['), std::string::npos) << piece;
                }
            }
            start = end + 1;
        }
        EXPECT_GT(draws, 2);
        // Redraws return to the line's start: no newline among them.
        EXPECT_EQ(err.find("%\n"), std::string::npos) << err;
    }
}

TEST_F(ToolProgressTest, NothingIsDrawnOffATerminalUnlessAskedFor) {
    std::string input = Path("in.ppm");
    WritePpm(input, 400, 300, [](int32_t x, int32_t y) { return uint32_t(x ^ y); });
    ToolRun quiet = RunTool({"rotate", "10", input, "-o", Path("a.ppm")});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    ToolRun lines = RunTool({"rotate", "10", input, "-o", Path("b.ppm"), "--progress"});
    ASSERT_EQ(lines.status, 0);
    EXPECT_NE(lines.err.find("kepxfm: 100%\n"), std::string::npos) << lines.err;
    EXPECT_EQ(lines.err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kep::test

#endif
