// Output files on Windows (output_file.h; POSIX systems: output_file.cpp).
// Windows has no symbolic links a user makes in passing, no FIFOs by name
// and no owners to carry over: a new file or a regular one is written through
// a temporary beside it and moved over it in one step; a read-only file is
// refused and so is anything not a file.

#if defined(_WIN32)

#include "output_file.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <io.h>
#include <random>

#include "platform.h"
#include "status.h"

namespace tool {

namespace {

std::wstring Wide(const std::string &utf8) { return platform::PathOf(utf8).wstring(); }

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of(platform::kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A fixed-length name beside the target (as on POSIX systems).
std::string CreateTemporary(const std::string &folder) {
    static std::atomic<uint64_t> serial{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t value = serial.fetch_add(0x9E3779B97F4A7C15ull) ^ GetCurrentProcessId();
        std::string name = folder + ".kepxfm-";
        for (int i = 0; i < 10; ++i, value /= 36) name += kDigits[value % 36];
        int fd = platform::CreateNew(name);
        if (fd >= 0) {
            _close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// The file's volume and index, for telling one file by two names.
bool Identity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

}  // namespace

int32_t WriteOutput(const std::string &path, const OutputSaver &save) {
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return kOutputNotWritable;
        if (attributes & FILE_ATTRIBUTE_READONLY) return kOutputReadOnly;
    }
    std::string temporary = CreateTemporary(FolderOf(path));
    if (temporary.empty()) return kWriteFailed;
    int32_t result = save.toFile(temporary.c_str());
    if (result == 0 && !platform::Replace(temporary, path)) result = kWriteFailed;
    // After the move the name is gone; after a failure it goes now (the saver
    // may have removed it already).
    if (result != 0) platform::Remove(temporary);
    return result;
}

bool SameFile(const std::string &input, const std::string &output) {
    if (input == "-" || output == "-") return false;
    BY_HANDLE_FILE_INFORMATION in, out;
    if (!Identity(input, in) || !Identity(output, out)) return false;
    return in.dwVolumeSerialNumber == out.dwVolumeSerialNumber && in.nFileIndexHigh == out.nFileIndexHigh &&
           in.nFileIndexLow == out.nFileIndexLow;
}

}  // namespace tool

#endif
