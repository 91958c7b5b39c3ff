// Inputs and outputs.
//
//   ReadAll / HeadOf: the bytes of standard input, the first bytes of a file
//   TemporaryBeside: a fresh name in the target's folder
//   WriteToStdout
//   OpenSource / LoadSource / SaveOutput / ConvertSource

#include "image_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "cancel.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "platform.h"
#include "status.h"

namespace tool {

namespace {

constexpr size_t kHeadBytes = 16;

// Reads descriptor 0 to its end.  A signal interrupts the read (the handlers
// do not restart calls), so a stop request is seen even while waiting.
int32_t ReadAll(std::vector<uint8_t> &bytes) {
    uint8_t chunk[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
            continue;
        }
        if (got == 0) return 0;
        if (errno != EINTR) return kReadFailed;
        if (CancelRequested()) return ERR_CANCELLED;
    }
}

// The first bytes of a file, or -1 when it cannot be opened.
long HeadOf(const std::string &path, uint8_t *head) {
    int fd = platform::OpenForReading(path);
    if (fd < 0) return -1;
    size_t have = 0;
    while (have < kHeadBytes) {
        ssize_t got = read(fd, head + have, kHeadBytes - have);
        if (got > 0) {
            have += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return static_cast<long>(have);
}

// Creates an empty file next to `target` under a name no other writer uses
// (process id and a counter), with the permissions a new file would get.
// Returns the name, or an empty string when the folder takes no new file.
std::string TemporaryBeside(const std::string &target) {
    static std::atomic<unsigned> counter{0};
    size_t slash = target.find_last_of(platform::kSeparators);
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "." + base + ".kepxfm-" + std::to_string(platform::ProcessId()) + "-" +
                           std::to_string(counter++) + ".tmp";
        int fd = platform::CreateNew(name);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

int32_t WriteToStdout(const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t put = write(STDOUT_FILENO, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return kWriteFailed;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

// Runs `save` on a temporary beside `path` and moves the result into place.
template <class Save> int32_t SaveThroughTemporary(const std::string &path, Save save) {
    std::string temporary = TemporaryBeside(path);
    if (temporary.empty()) return kWriteFailed;
    int32_t result = save(temporary.c_str());
    if (result == 0 && !platform::Replace(temporary, path)) result = kWriteFailed;
    if (result != 0) platform::Remove(temporary);  // the saver may have removed it already
    return result;
}

// Runs `save` into a memory image and copies its bytes to standard output.
template <class Save> int32_t SaveToStdout(Save save) {
    FflMemoryImage memory = {};
    int32_t result = save(&memory);
    if (result == 0) result = WriteToStdout(memory.data, memory.size);
    FflFreeMemory(&memory);
    return result;
}

FflMemoryImage MemoryOf(Source &source) {
    FflMemoryImage memory = {};
    memory.data = source.bytes.data();
    memory.size = source.bytes.size();
    return memory;
}

}  // namespace

OwnedImage::~OwnedImage() {
    if (handle_ >= 0) ImgDestroy(handle_);
}

int32_t OpenSource(const std::string &path, const Format *forced, Source &source) {
    source.path = path;
    uint8_t head[kHeadBytes];
    size_t have = 0;
    bool opened = true;
    if (source.fromStdin()) {
        int32_t read = ReadAll(source.bytes);
        if (read != 0) return read;
        have = std::min(source.bytes.size(), kHeadBytes);
        std::copy(source.bytes.begin(), source.bytes.begin() + static_cast<long>(have), head);
    } else {
        long got = HeadOf(path, head);
        opened = got >= 0;
        have = opened ? static_cast<size_t>(got) : 0;
    }
    source.format = forced;
    if (!source.format) source.format = FormatByContents(head, have);
    if (!source.format && !source.fromStdin()) source.format = FormatByExtension(path);
    if (source.format) return 0;
    // A file that cannot be opened has no format to tell; say what the
    // loader would have said.
    return opened ? kUnknownFormat : int32_t{ERR_FILE_STATUS_BASE} + int32_t{FFL_ERR_OPEN};
}

int32_t LoadSource(Source &source, const ProgressInfo *progress) {
    if (!source.fromStdin()) return KepLoadImage(source.path.c_str(), source.format->module, progress);
    FflMemoryImage memory = MemoryOf(source);
    return KepLoadMemoryImage(&memory, source.format->module, progress);
}

int32_t SaveOutput(const std::string &path, int32_t image, const Format &format,
                   const ProgressInfo *progress) {
    if (path == "-")
        return SaveToStdout([&](FflMemoryImage *memory) {
            return KepSaveMemoryImage(memory, image, format.module, progress);
        });
    return SaveThroughTemporary(path, [&](const char *name) {
        return KepSaveImage(name, image, format.module, progress);
    });
}

int32_t ConvertSource(Source &source, const std::string &path, const Format &format,
                      const ProgressInfo *progress) {
    FflMemoryImage input = MemoryOf(source);
    const void *from = source.fromStdin() ? static_cast<const void *>(&input)
                                          : static_cast<const void *>(source.path.c_str());
    int32_t fromFile = source.fromStdin() ? 0 : 1;
    if (path == "-")
        return SaveToStdout([&](FflMemoryImage *memory) {
            return KepFileConvert(memory, format.module, 0, from, source.format->module, fromFile,
                                  progress);
        });
    return SaveThroughTemporary(path, [&](const char *name) {
        return KepFileConvert(name, format.module, 1, from, source.format->module, fromFile,
                              progress);
    });
}

}  // namespace tool
