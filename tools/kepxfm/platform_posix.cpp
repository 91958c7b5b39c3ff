// The tool on POSIX systems: names are the bytes the system takes.

#if !defined(_WIN32)

#include "platform.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tool::platform {

void Start(int &, char **&) {}

int OpenForReading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

long ReadAt(int descriptor, void *buffer, size_t bytes, uint64_t offset) {
    return static_cast<long>(pread(descriptor, buffer, bytes, static_cast<off_t>(offset)));
}

// Mode 0666 less the umask, as any new file.
int CreateNew(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool Replace(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string &path) { unlink(path.c_str()); }

std::filesystem::path PathOf(const std::string &name) { return name; }

std::string NameOf(const std::filesystem::path &path) { return path.string(); }

int TerminalColumns() {
    struct winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace tool::platform

#endif
