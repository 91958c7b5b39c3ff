// ReplacementFile: a unique temporary file beside the target.
//
//   Platform helpers: ProcessId, ResolveLinks, CreateExclusive
//   UniqueSuffix
//   ReplacementFile::create / commit / discard

#include "files/replacement_file.h"

#include <cerrno>
#include <cstdint>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>

#include "kepkrn_names.h"
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

#include "kepkrn.h"

namespace kep {

namespace {

enum CreateResult { kCreated, kTaken, kFailed };

#if defined(_WIN32)
uint64_t ProcessId() { return static_cast<uint64_t>(_getpid()); }
std::string ResolveLinks(const std::string &target) { return target; }
CreateResult CreateExclusive(const std::string &path, const std::string &) {
    std::wstring wide;
    if (!krn::WideName(path.c_str(), wide)) return kFailed;
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return errno == EEXIST ? kTaken : kFailed;
    _close(fd);
    return kCreated;
}
#else
uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

// A target that is a symbolic link is replaced where the link points, so
// that the link stays a link.
std::string ResolveLinks(const std::string &target) {
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    char resolved[PATH_MAX];
    return realpath(target.c_str(), resolved) ? std::string(resolved) : target;
}

CreateResult CreateExclusive(const std::string &path, const std::string &target) {
    // Mode 0666 less the umask, as a file made by the format library itself
    // would have.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? kTaken : kFailed;
    // A file that is replaced keeps its permissions.
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    close(fd);
    return kCreated;
}
#endif

// Six characters from a per-thread random source, as mkstemp would pick.
std::string UniqueSuffix() {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^ (ProcessId() << 32)};
    std::string suffix(6, '0');
    for (char &c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

bool ReplacementFile::create(const char *target) {
    discard();
    if (!target || !*target) return false;
    target_ = ResolveLinks(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target_ + ".kepxfm-" + UniqueSuffix();
        switch (CreateExclusive(candidate, target_)) {
        case kCreated: path_ = candidate; return true;
        case kTaken: continue;
        case kFailed: return false;
        }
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
