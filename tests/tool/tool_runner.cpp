// The child-process runner: fork, exec, and a poll loop that feeds standard
// input and drains both output streams, so that no pipe fills and stalls.

#include "tool_runner.h"

// The tool is built for POSIX hosts only (the Windows build leaves it out).
#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kep::test {

namespace {

#ifdef KEP_TOOL_PATH
// Starts the tool as a child on three pipes, collects what it prints and turns the way it ended
// into one number. RunTool and RunToolAndInterrupt both go through Spawn, which forks and hands
// back the parent's pipe ends, and Finish, which polls them until both outputs close and then
// reaps the child. The interrupting form differs only in a callback that watches standard error.
// RunToolInShell takes another path, through a bash script in the test's folder. The remaining
// functions write and read the files that tests use.
const char *const kToolPath = KEP_TOOL_PATH;
#else
// execv does not search PATH, so this bare name is looked up in the working directory.
const char *const kToolPath = "kepxfm";
#endif

// The parent's side of a running tool. A descriptor of -1 is closed, and a pid of -1 means that
// nothing was started.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

Child Spawn(const std::vector<std::string> &args) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The child must drop the originals too: while it held in[1] itself, its standard input
        // would never reach end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char *> argv;
        std::string program = kToolPath;
        argv.push_back(program.data());
        // execv wants writable char pointers. The copies are complete before any pointer is taken,
        // so none is moved afterwards.
        std::vector<std::string> copies(args);
        for (std::string &arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit leaves the test's copied stdio buffers and exit
        // handlers alone; 127 is the shell's status for a command not found.
        _exit(127);
    }
    // With out[1] or err[1] still open in the parent, read would never report the end and Finish
    // would not return.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Feeds `input`, collects the streams until both close, then reaps the
// child.  `onError` sees standard error as it grows.
ToolRun Finish(Child child, const std::string &input,
               const std::function<void(const std::string &)> &onError) {
    ToolRun run;
    std::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading must not end the test
    size_t fed = 0;
    if (input.empty()) {
        close(child.in);
        child.in = -1;
    }
    // Standard input does not hold the loop open, as a tool may exit without reading all of it.
    while (child.out >= 0 || child.err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (child.in >= 0) fds[n++] = {child.in, POLLOUT, 0};
        if (child.out >= 0) fds[n++] = {child.out, POLLIN, 0};
        if (child.err >= 0) fds[n++] = {child.err, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == child.in) {
                ssize_t put = write(fd, input.data() + fed, std::min<size_t>(input.size() - fed, 65536));
                if (put > 0) fed += static_cast<size_t>(put);
                // A failed write means that the tool no longer reads, so the rest of the input is
                // dropped.
                if (put < 0 || fed == input.size()) {
                    close(child.in);
                    child.in = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t got = read(fd, buffer, sizeof buffer);
            // 0 is the end of the stream; an error is treated the same way, so the loop still
            // finishes.
            if (got <= 0) {
                close(fd);
                (fd == child.out ? child.out : child.err) = -1;
                continue;
            }
            if (fd == child.out) {
                run.out.append(buffer, static_cast<size_t>(got));
            } else {
                run.err.append(buffer, static_cast<size_t>(got));
                // The callback gets all the text so far, so a match split between two reads is
                // still found.
                if (onError) onError(run.err);
            }
        }
    }
    if (child.in >= 0) close(child.in);
    int status = 0;
    // A tool may close its streams before it exits, so this can still wait.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input) {
    Child child = Spawn(args);
    // The default ToolRun carries status -1, distinct from the 127 of a failed execv.
    if (child.pid < 0) return {};
    return Finish(child, input, {});
}

ToolRun RunToolAndInterrupt(const std::vector<std::string> &args, bool &interrupted, int signal) {
    interrupted = false;
    Child child = Spawn(args);
    if (child.pid < 0) return {};
    pid_t pid = child.pid;
    return Finish(child, "", [&](const std::string &err) {
        if (!interrupted && err.find('%') != std::string::npos) {
            // Finish reaps the child only after its loop, so the pid cannot yet belong to another
            // process. The flag limits this to one signal.
            kill(pid, signal);
            interrupted = true;
        }
    });
}

int RunToolInShell(const std::string &line, std::string &err, const std::string &folder) {
    std::string errFile = folder + "/shell-err.txt", script = folder + "/shell-line.sh";
    // Putting the line in a file spares its quotes a second round of shell parsing. Status 99
    // means the folder could not be entered.
    WriteFile(script, "K='" + std::string(kToolPath) + "'\ncd '" + folder + "' || exit 99\n" + line + "\n");
    std::string full = "bash '" + script + "' 2>'" + errFile + "'";
    int status = std::system(full.c_str());
    err = ReadFile(errFile);
    // Both helper files go, so that FilesIn lists only what the test made. They do exist while the
    // line runs.
    std::filesystem::remove(errFile);
    std::filesystem::remove(script);
    // bash itself reports a command ended by a signal as 128 + n, so SIGINT usually arrives as an
    // ordinary exit status of 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void WritePpm(const std::string &path, int32_t width, int32_t height,
              const std::function<uint32_t(int32_t, int32_t)> &rgb) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.reserve(bytes.size() + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t value = rgb(x, y);
            // Each cast keeps the low eight bits: 0x250503 is written as 25 05 03.
            bytes.push_back(static_cast<char>(value >> 16));
            bytes.push_back(static_cast<char>(value >> 8));
            bytes.push_back(static_cast<char>(value));
        }
    WriteFile(path, bytes);
}

// A missing file reads as an empty string.
std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kep::test

#endif
