// The README's C++ example is the program examples/cxx/tilt.cpp, printed
// there whole; this runs the built program and checks its output against
// the same operations made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "kepxfm.hpp"
#include "test_support.h"

namespace {

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The body of the first fenced block of `language` in a Markdown text.
std::string FirstBlock(const std::string &markdown, const std::string &language) {
    std::string fence = "```" + language + "\n";
    size_t start = markdown.find(fence);
    if (start == std::string::npos) return {};
    start += fence.size();
    size_t end = markdown.find("\n```", start);
    return end == std::string::npos ? std::string() : markdown.substr(start, end + 1 - start);
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> RunCommand(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, output};
    char chunk[256];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Readme, TheCxxExampleIsTheExampleProgram) {
    std::string readme = ReadText(KEP_SOURCE_DIR "/README.md");
    std::string program = ReadText(KEP_SOURCE_DIR "/examples/cxx/tilt.cpp");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(FirstBlock(readme, "cpp"), program);
}

TEST(Readme, TheCxxExampleTiltsAndHalves) {
    kepxfm::Image card = kepxfm::Image::create(kepxfm::PixelType::Rgb, 64, 48);
    for (int32_t y = 0; y < card.height(); ++y) {
        auto line = card.line(y);
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<uint8_t>(i * 5 + static_cast<size_t>(y) * 3);
    }
    std::string input = kep::test::TempPath("card.png"), output = kep::test::TempPath("tilted.bmp");
    card.save(input);

    auto [status, printed] =
        RunCommand(std::string(KEP_TILT_PATH) + " " + input + " " + output + " 2>/dev/null");
    ASSERT_EQ(status, 0) << printed;
    std::optional<kepxfm::Point> pivot;
    kepxfm::Image tilted = card.rotate(12.5, kepxfm::Pivot::BottomLeft, {}, &pivot);
    kepxfm::Image expected = tilted.scale(tilted.width() / 2, tilted.height() / 2);
    EXPECT_EQ(kep::test::ImageBytes(kepxfm::load(output).handle()), kep::test::ImageBytes(expected.handle()));
    EXPECT_NE(printed.find("pivot at " + std::to_string(pivot->x) + "," + std::to_string(pivot->y)),
              std::string::npos)
        << printed;

    // A failure names the file and the reason, with the code.
    std::string missing = kep::test::TempPath("missing.png");
    auto [failed, nothing] = RunCommand(std::string(KEP_TILT_PATH) + " " + missing + " " + output + " 2>&1");
    EXPECT_EQ(failed, 1);
    EXPECT_NE(nothing.find(missing + ": the file cannot be opened or created (code -499)"), std::string::npos)
        << nothing;
}

}  // namespace
