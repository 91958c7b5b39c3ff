// Help that helps: short help per subcommand, the exit statuses in one
// place (and the manual page), the manual page installed and well formed,
// bash completion installed and completing.
//
//   subcommand help: usage, examples, no exit table, no options it refuses
//   help exit-codes, the main --help and the manual page agree
//   the manual page and the completion, installed; completions

#include "tool_fixture.h"

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <sstream>

namespace kep::test {
namespace {

namespace fs = std::filesystem;

const char *const kSubcommands[] = {"orient", "scale", "crop", "rotate", "distort", "convert", "info"};

class ToolHelpTest : public ToolFixture {};

TEST_F(ToolHelpTest, EachSubcommandsHelpIsItsOwnAndShort) {
    for (const char *name : kSubcommands) {
        SCOPED_TRACE(name);
        ToolRun run = RunTool({name, "--help"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("Usage: kepxfm ") + name), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Examples:\n  kepxfm " + std::string(name)), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("kepxfm help exit-codes"), std::string::npos);
        EXPECT_EQ(run.out.find("130  cancelled"), std::string::npos) << "the exit table is repeated";
        EXPECT_LT(std::count(run.out.begin(), run.out.end(), '\n'), 50) << run.out;
        ToolRun same = RunTool({"help", name});
        EXPECT_EQ(same.status, 0);
        EXPECT_NE(same.out.find(std::string("Usage: kepxfm ") + name), std::string::npos) << same.out;
    }
    // info writes nothing: its help names no output.
    ToolRun info = RunTool({"info", "--help"});
    EXPECT_EQ(info.out.find("-o"), std::string::npos) << info.out;
    EXPECT_EQ(RunTool({"help", "nonsense"}).status, 2);
}

TEST_F(ToolHelpTest, TheExitTableIsOneTableWhereverItIsShown) {
    ToolRun codes = RunTool({"help", "exit-codes"});
    ASSERT_EQ(codes.status, 0);
    ToolRun main = RunTool({"--help"});
    EXPECT_NE(main.out.find("Exit statuses:\n" + codes.out), std::string::npos) << main.out;
    // Every status appears in order, each line once.
    std::istringstream lines(codes.out);
    int last = -1, count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        int status = std::stoi(line);
        EXPECT_GE(status, last) << line;
        last = status;
    }
    EXPECT_GT(count, 30);
    // The manual page made by the build carries the same lines.
    std::string manual = fs::path(KEP_TOOL_PATH).parent_path() / "kepxfm.1";
    ASSERT_TRUE(fs::exists(manual)) << manual;
    int status = 0;
    std::string rendered = Shell("MANWIDTH=200 man -l '" + manual + "' 2>&1 | col -b", &status);
    if (status != 0 || rendered.empty()) GTEST_SKIP() << "man cannot render: " << rendered;
    std::istringstream again(codes.out);
    for (std::string line; std::getline(again, line);) {
        line.erase(0, line.find_first_not_of(' '));
        EXPECT_NE(rendered.find(line), std::string::npos) << "the manual page lacks: " << line;
    }
    for (const char *name : kSubcommands)
        EXPECT_NE(rendered.find(std::string("kepxfm ") + name), std::string::npos) << name;
    std::string warnings = Shell("groff -man -ww -z '" + manual + "' 2>&1");
    EXPECT_EQ(warnings, "");
}

TEST_F(ToolHelpTest, ManualPageAndCompletionAreInstalled) {
    std::string prefix = Path("prefix");
    int status = 0;
    std::string out = Shell(
        "cmake --install '" + std::string(KEP_BINARY_DIR) + "' --prefix '" + prefix + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/kepxfm.1"));
    std::string completion = prefix + "/share/bash-completion/completions/kepxfm";
    ASSERT_TRUE(fs::exists(completion));
    struct Case {
        const char *words;  // the command line so far; the last word is completed
        const char *expected;
    };
    const Case cases[] = {
        {"kepxfm sc", "scale"},
        {"kepxfm c", "convert crop"},
        {"kepxfm convert x.png --compression ", "deflate g4 jpeg lzw none packbits"},
        {"kepxfm convert x.png -f j", "jpeg"},
        {"kepxfm rotate 5 x.png --pivot bottom-", "bottom-left bottom-right"},
        {"kepxfm distort 0,0 0,9 9,9 9,0 x.png --canvas ", "shape source"},
        {"kepxfm rotate 5 --background whi", "white"},
        {"kepxfm orient ", "flip half mirror transpose turn-left turn-right"},
        {"kepxfm help ex", "exit-codes"},
        {"kepxfm scale 50% x.png --me", "--method"},
        {"kepxfm info --qu", "--quiet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        std::string script = "source '" + completion + "'; COMP_WORDS=(" + c.words + "); [[ '" + c.words +
                             "' == *' ' ]] && COMP_WORDS+=(''); "
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kepxfm; "
                             "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
        setenv("KEP_COMPLETION", script.c_str(), 1);
        std::string got = Shell("bash -c \"$KEP_COMPLETION\" 2>&1");
        while (!got.empty() && got.back() == ' ') got.pop_back();
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace kep::test

#endif
