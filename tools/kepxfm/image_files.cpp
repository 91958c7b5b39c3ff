// Inputs and outputs.
//
//   ReadAll / HeadOf: the bytes of a stream, the first bytes of a file
//   WriteToStdout
//   OpenSource / LoadSource / SaveOutput / ConvertSource

#include "image_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cancel.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "limits.h"
#include "output_file.h"
#include "platform.h"
#include "status.h"

namespace tool {

namespace {

constexpr size_t kHeadBytes = 16;

// Reads `fd` to its end, at most the memory bound's worth of bytes.  A
// signal interrupts the read (the handlers do not restart calls), so a stop
// request is seen even while waiting.
int32_t ReadAll(int fd, std::vector<uint8_t> &bytes) {
    const uint64_t bound = ToolLimits().memory;
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got > 0) {
            if (bound != 0 && bytes.size() + static_cast<size_t>(got) > bound) return kOverMemoryLimit;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
            continue;
        }
        if (got == 0) return 0;
        if (errno != EINTR) return kReadFailed;
        if (CancelRequested()) return ERR_CANCELLED;
    }
}

// The first bytes of a regular file, read without moving its offset.
size_t HeadOf(int fd, uint8_t *head) {
    size_t have = 0;
    while (have < kHeadBytes) {
        ssize_t got = platform::ReadAt(fd, head + have, kHeadBytes - have, have);
        if (got > 0) {
            have += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return have;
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

// Runs `save` into a memory image and copies its bytes to standard output.
template <class Save>
int32_t SaveToStdout(Save save) {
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
        source.inMemory = true;
        int32_t read = ReadAll(STDIN_FILENO, source.bytes);
        if (read != 0) return read;
    } else {
        // Opened once: a pipe, a FIFO or a process substitution has its
        // bytes only once, so anything but a regular file (or a folder, for
        // the loader to refuse) is read whole here and loaded from memory.
        int fd = platform::OpenForReading(path);
        opened = fd >= 0;
        struct stat status;
        if (opened && fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            source.inMemory = true;
            int32_t read = ReadAll(fd, source.bytes);
            close(fd);
            if (read != 0) return read;
        } else if (opened) {
            have = HeadOf(fd, head);
            close(fd);
        }
    }
    if (source.inMemory) {
        have = std::min(source.bytes.size(), kHeadBytes);
        std::copy(source.bytes.begin(), source.bytes.begin() + static_cast<long>(have), head);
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
    if (!source.inMemory) return KepLoadImage(source.path.c_str(), source.format->module, progress);
    FflMemoryImage memory = MemoryOf(source);
    return KepLoadMemoryImage(&memory, source.format->module, progress);
}

int32_t SaveOutput(const std::string &path, int32_t image, const Format &format,
                   const ProgressInfo *progress) {
    auto toMemory = [&](FflMemoryImage *memory) {
        return KepSaveMemoryImage(memory, image, format.module, progress);
    };
    if (path == "-") return SaveToStdout(toMemory);
    auto toFile = [&](const char *name) { return KepSaveImage(name, image, format.module, progress); };
    return WriteOutput(path, {toFile, toMemory});
}

int32_t WriteWith(const std::string &path, const std::function<int32_t(const void *, int32_t)> &write) {
    auto toMemory = [&](FflMemoryImage *memory) {
        // The memory convention: the writer's four working words start cleared.
        memory->position = memory->status = memory->reserved0 = memory->reserved1 = 0;
        FflMemoryDescriptor descriptor = {};
        descriptor.memory = memory;
        return write(&descriptor, FFL_WRITE_MEMORY);
    };
    if (path == "-") return SaveToStdout(toMemory);
    auto toFile = [&](const char *name) { return write(name, FFL_WRITE_FILE); };
    return WriteOutput(path, {toFile, toMemory});
}

int32_t ConvertSource(Source &source, const std::string &path, const Format &format,
                      const ProgressInfo *progress) {
    FflMemoryImage input = MemoryOf(source);
    const void *from = source.inMemory ? static_cast<const void *>(&input)
                                       : static_cast<const void *>(source.path.c_str());
    int32_t fromFile = source.inMemory ? 0 : 1;
    auto toMemory = [&](FflMemoryImage *memory) {
        return KepFileConvert(memory, format.module, 0, from, source.format->module, fromFile, progress);
    };
    if (path == "-") return SaveToStdout(toMemory);
    auto toFile = [&](const char *name) {
        return KepFileConvert(name, format.module, 1, from, source.format->module, fromFile, progress);
    };
    return WriteOutput(path, {toFile, toMemory});
}

}  // namespace tool
