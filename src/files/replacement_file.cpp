// ReplacementFile: a unique temporary file beside the target.
//
//   UniqueSuffix
//   ReplacementFile::create / commit / discard

#include "files/replacement_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "kepkrn.h"

namespace kep {

namespace {

// Six characters from a per-process random source, as mkstemp would pick.
std::string UniqueSuffix() {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           static_cast<uint64_t>(getpid()) << 32};
    std::string suffix(6, '0');
    for (char &c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

bool ReplacementFile::create(const char *target) {
    discard();
    if (!target || !*target) return false;
    target_ = target;
    // A target that is a symbolic link is replaced where the link points, so
    // that the link stays a link.
    struct stat link {};
    if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(target, resolved)) target_ = resolved;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target_ + ".kepxfm-" + UniqueSuffix();
        // Mode 0666 less the umask, as a file made by the format library
        // itself would have.
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A file that is replaced keeps its permissions.
        struct stat old {};
        if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            fchmod(fd, old.st_mode & 07777);
        close(fd);
        path_ = candidate;
        return true;
    }
    return false;
}

bool ReplacementFile::commit() {
    if (path_.empty()) return false;
    if (!KrnMoveFile(path_.c_str(), target_.c_str())) {
        discard();
        return false;
    }
    path_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (path_.empty()) return;
    KrnDeleteFile(path_.c_str());
    path_.clear();
}

}  // namespace kep
