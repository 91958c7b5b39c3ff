// Running the built kepxfm tool as a child process, and the files its tests
// feed it.
//
//   ToolRun / RunTool: arguments in, exit status and both streams out
//   RunToolAndInterrupt: a signal once the tool reports progress
//   RunToolInShell: a bash command line around the tool
//   WritePpm / ReadFile / FilesIn
#ifndef KEPXFM_TESTS_TOOL_RUNNER_H
#define KEPXFM_TESTS_TOOL_RUNNER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kep::test {

struct ToolRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs the tool with `args`, feeding `input` to its standard input (which is
// closed at once when empty).
ToolRun RunTool(const std::vector<std::string> &args, const std::string &input = "");

// Runs the tool and sends it `signal` (SIGINT unless told) as soon as its
// standard error carries a progress report (a '%').  `interrupted` tells
// whether the signal was sent before the tool ended.
ToolRun RunToolAndInterrupt(const std::vector<std::string> &args, bool &interrupted, int signal = 2);

// Runs a bash command line in `folder`, with the tool's path in $K (for
// pipes, process substitution, environment variables and ulimit); the exit
// status, with standard error in `err`.
int RunToolInShell(const std::string &line, std::string &err, const std::string &folder);

// A binary portable pixmap of width x height, pixel (x, y) = rgb(x, y) as
// 0xRRGGBB.
void WritePpm(const std::string &path, int32_t width, int32_t height,
              const std::function<uint32_t(int32_t, int32_t)> &rgb);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

// The names in a folder, sorted (hidden ones too).
std::vector<std::string> FilesIn(const std::string &folder);

}  // namespace kep::test

#endif
