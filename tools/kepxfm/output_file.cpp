// Output files.
//
//   FollowLinks: the name a chain of symbolic links ends at
//   CreateTemporary: a fresh file of fixed-length name beside the target
//   WriteAll / CopyInto: bytes to a descriptor, a finished file into another
//   WriteOutput / SameFile

#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cancel.h"
#include "kepxfm.h"
#include "status.h"

namespace tool {

namespace {

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to the name they end at, which may not
// exist yet (a dangling link names the file to create).  False for a loop
// or a chain longer than the system would follow.
bool FollowLinks(const std::string &path, std::string &target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::vector<char> link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) return false;
        std::string next(link.data(), static_cast<size_t>(length));
        target = next.front() == '/' ? next : FolderOf(target) + next;
    }
    return false;
}

// A fixed-length name whatever the target's: a target name the file system
// accepts leaves room for the temporary beside it, which a name built from
// the target's would not.  The random part keeps concurrent runs apart; the
// exclusive create settles the rare clash.
std::string CreateTemporary(const std::string &folder, mode_t mode) {
    static std::atomic<uint64_t> serial{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t value = serial.fetch_add(0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(getpid());
        std::string name = folder + ".kepxfm-";
        for (int i = 0; i < 10; ++i, value /= 36) name += kDigits[value % 36];
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// A signal interrupts a blocked write (no SA_RESTART): a stop request then
// ends it rather than waiting on a reader that never comes.
int32_t WriteAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            if (CancelRequested()) return -1;
            continue;
        }
        if (put <= 0) return kWriteFailed;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

// Copies the finished file `from` over the contents of `to`, keeping `to`'s
// inode, links, owner and permissions.  The room for the new bytes is
// claimed before the first old byte is overwritten, so that a full disk
// fails with the old contents whole (where the file system can claim room).
int32_t CopyInto(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kWriteFailed;
    int out = open(to.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat finished;
    if (out < 0 || fstat(in, &finished) != 0) {
        if (out >= 0) close(out);
        close(in);
        return kWriteFailed;
    }
    int32_t result = 0;
    int claimed = finished.st_size > 0 ? posix_fallocate(out, 0, finished.st_size) : 0;
    if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) result = kWriteFailed;
    std::vector<uint8_t> chunk(1 << 16);
    while (result == 0) {
        ssize_t got = read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result = kWriteFailed;
        if (got <= 0) break;
        result = WriteAll(out, chunk.data(), static_cast<size_t>(got));
    }
    if (result == 0 && ftruncate(out, finished.st_size) != 0) result = kWriteFailed;
    if (result == 0 && fsync(out) != 0 && errno != EINVAL) result = kWriteFailed;
    if (close(out) != 0 && result == 0) result = kWriteFailed;
    close(in);
    return result == -1 ? kWriteFailed : result;
}

// The old file's permission bits, and its owner where the process may give
// it; a set-user or set-group bit survives only with the owner it was for.
void TakeOwnershipAndMode(const std::string &name, const struct stat &old) {
    mode_t mode = old.st_mode & 07777;
    if (chown(name.c_str(), old.st_uid, old.st_gid) != 0) {
        struct stat now;
        if (stat(name.c_str(), &now) != 0 || now.st_uid != old.st_uid) mode &= ~mode_t{S_ISUID};
        if (stat(name.c_str(), &now) != 0 || now.st_gid != old.st_gid) mode &= ~mode_t{S_ISGID};
    }
    chmod(name.c_str(), mode);
}

int32_t WriteStream(const std::string &path, const OutputSaver &save) {
    FflMemoryImage memory = {};
    int32_t result = save.toMemory(&memory);
    if (result == 0) {
        int fd;
        do {
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR && !CancelRequested());
        if (fd < 0) {
            result = CancelRequested() ? -1 : kWriteFailed;
        } else {
            result = WriteAll(fd, memory.data, memory.size);
            if (close(fd) != 0 && result == 0) result = kWriteFailed;
        }
    }
    FflFreeMemory(&memory);
    return result;
}

}  // namespace

int32_t WriteOutput(const std::string &path, const OutputSaver &save) {
    struct stat old;
    std::string target;
    bool exists = stat(path.c_str(), &old) == 0;
    if (exists) {
        // Opened by the name given: the system follows links such as
        // /dev/stdout whose targets are no names in any folder.
        if (S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode)) {
            int32_t result = WriteStream(path, save);
            return result == -1 ? int32_t{ERR_CANCELLED} : result;
        }
        if (!S_ISREG(old.st_mode)) return kOutputNotWritable;
        // The superuser may write anything; a file nobody may write is still
        // one its owner meant to keep.
        if ((old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0) return kOutputReadOnly;
        // The temporary goes beside the file itself, not beside a link to it.
        char *real = realpath(path.c_str(), nullptr);
        if (!real) return kWriteFailed;
        target = real;
        std::free(real);
    } else if (!FollowLinks(path, target)) {
        return kWriteFailed;
    }

    // Replacing a file: the new bytes are readable by its owner alone until
    // they take the old file's permissions, so that a private file's next
    // contents are never open to others while they are written.
    std::string temporary = CreateTemporary(FolderOf(target), exists ? 0600 : 0666);
    if (temporary.empty()) return kWriteFailed;
    int32_t result = save.toFile(temporary.c_str());
    if (result == 0) {
        if (exists && old.st_nlink > 1) {
            result = CopyInto(temporary, target);
        } else {
            if (exists) TakeOwnershipAndMode(temporary, old);
            if (std::rename(temporary.c_str(), target.c_str()) != 0) result = kWriteFailed;
        }
    }
    // After a rename the name is gone; after anything else it goes now (the
    // saver may have removed it already).
    if (result != 0 || (exists && old.st_nlink > 1)) unlink(temporary.c_str());
    return result;
}

bool SameFile(const std::string &input, const std::string &output) {
    if (input == "-" || output == "-") return false;
    struct stat in, out;
    if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace tool
