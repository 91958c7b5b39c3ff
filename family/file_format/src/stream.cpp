// Byte streams over files and memory images.

#include "stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include "kepkrn_names.h"
#endif

namespace ffl {

// ---- Files: names and 64-bit offsets on every platform --------------------------
// std::fseek and std::ftell take a long, which has 32 bits on Windows (and on
// 32-bit systems): files past 2 GiB are reached through the 64-bit forms.

std::FILE *OpenFile(const char *path, const char *mode) {
#if defined(_WIN32)
    std::wstring wide;
    if (!krn::WideName(path, wide)) return nullptr;
    // Widens the mode char by char, which is enough because modes such as "rb" and "wb+" are plain
    // ASCII.
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(wide.c_str(), wideMode.c_str());
#else
    return std::fopen(path, mode);
#endif
}

bool RemoveFile(const char *path) {
#if defined(_WIN32)
    return KrnDeleteFile(path) != 0;
#else
    return std::remove(path) == 0;
#endif
}

namespace {

bool SeekFile(std::FILE *file, uint64_t offset, int whence) {
    // The C library takes signed offsets; a larger value would turn negative in the cast below.
    if (offset > uint64_t(std::numeric_limits<int64_t>::max())) return false;
#if defined(_WIN32)
    return _fseeki64(file, static_cast<int64_t>(offset), whence) == 0;
#else
    // Stops the build where off_t has 32 bits, instead of cutting offsets past 2 GiB short.
    static_assert(sizeof(off_t) == 8, "64-bit file offsets");
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

// The position, or -1.
int64_t TellFile(std::FILE *file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

}  // namespace

// Frees whatever finish() or abandon() has not already closed or given away; both null the
// pointers they deal with.
Stream::~Stream() {
    if (file_) std::fclose(file_);
    std::free(block_);
}

int32_t Stream::openReadFile(const char *path) {
    if (!path) return FFL_ERR_ARGUMENT;
    file_ = OpenFile(path, "rb");
    if (!file_) return FFL_ERR_OPEN;
    // The size is measured once, by going to the end and back; size() then answers from fileSize_
    // without moving the file.
    if (!SeekFile(file_, 0, SEEK_END)) return FFL_ERR_OPEN;
    int64_t end = TellFile(file_);
    if (end < 0 || !SeekFile(file_, 0, SEEK_SET)) return FFL_ERR_OPEN;
    fileSize_ = static_cast<uint64_t>(end);
    return FFL_OK;
}

int32_t Stream::openWriteFile(const char *path) {
    if (!path) return FFL_ERR_ARGUMENT;
    file_ = OpenFile(path, "wb+");
    if (!file_) return FFL_ERR_OPEN;
    writing_ = true;
    return FFL_OK;
}

int32_t Stream::openReadMemory(const FflMemoryImage *memory) {
    // A null data pointer is accepted only with size 0, which reads as an empty source.
    if (!memory || (!memory->data && memory->size)) return FFL_ERR_ARGUMENT;
    source_ = memory->data;
    size_ = memory->size;
    return FFL_OK;
}

int32_t Stream::openWriteMemory(FflMemoryImage *memory) {
    if (!memory) return FFL_ERR_ARGUMENT;
    // The image is only remembered here; its fields stay unchanged until finish() succeeds.
    target_ = memory;
    writing_ = true;
    return FFL_OK;
}

size_t Stream::read(void *buffer, size_t bytes) {
    if (file_) return std::fread(buffer, 1, bytes, file_);
    // A memory writer has no source_, so it reads back from its own block.
    const uint8_t *from = source_ ? source_ : block_;
    // A position past the end leaves 0 bytes instead of wrapping round in the unsigned
    // subtraction.
    uint64_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = bytes < left ? bytes : static_cast<size_t>(left);
    if (n) std::memcpy(buffer, from + position_, n);
    position_ += n;
    return n;
}

bool Stream::write(const void *buffer, size_t bytes) {
    // One failed write makes all later ones fail, so finish() can report it even if the caller
    // ignored the result.
    if (!writing_ || failed_) return false;
    if (file_) {
        if (std::fwrite(buffer, 1, bytes, file_) != bytes) failed_ = true;
        return !failed_;
    }
    uint64_t end = position_ + bytes;
    // A sum smaller than its start has wrapped past 64 bits.
    if (end < position_) return !(failed_ = true);
    if (end > capacity_) {
        // Doubling keeps reallocations few: from an empty block, an end of 10,000 goes 4,096,
        // 8,192, 16,384.
        uint64_t grown = capacity_ ? capacity_ : 4096;
        while (grown < end) grown *= 2;
        auto *bigger = static_cast<uint8_t *>(std::realloc(block_, static_cast<size_t>(grown)));
        // On failure realloc leaves the old block valid and block_ still owns it, so nothing
        // leaks.
        if (!bigger) return !(failed_ = true);
        // Bytes skipped by a seek past the end read as zero.
        std::memset(bigger + capacity_, 0, static_cast<size_t>(grown - capacity_));
        block_ = bigger;
        capacity_ = grown;
    }
    if (bytes) std::memcpy(block_ + position_, buffer, bytes);
    position_ = end;
    // Rewriting earlier bytes, such as a header after seeking back, must not shrink the size.
    if (end > size_) size_ = end;
    return true;
}

bool Stream::seek(uint64_t offset) {
    if (file_) return SeekFile(file_, offset, SEEK_SET);
    // A reader may stand exactly at the end but not beyond; a writer may go further, and size_
    // grows only when bytes are written there.
    if (!writing_ && offset > size_) return false;
    position_ = offset;
    return true;
}

uint64_t Stream::tell() const {
    if (file_) {
        int64_t at = TellFile(file_);
        return at < 0 ? 0 : static_cast<uint64_t>(at);
    }
    return position_;
}

uint64_t Stream::size() const {
    if (file_ && !writing_) return fileSize_;
    if (file_) {
        // Measuring moves the file position, so it is saved and restored for the next write to
        // carry on in place.
        int64_t at = TellFile(file_);
        SeekFile(file_, 0, SEEK_END);
        int64_t end = TellFile(file_);
        if (at >= 0) SeekFile(file_, static_cast<uint64_t>(at), SEEK_SET);
        return end < 0 ? 0 : static_cast<uint64_t>(end);
    }
    return size_;
}

void Stream::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::free(block_);
    block_ = nullptr;
    // With file_ and target_ both null, a later finish() does nothing and returns FFL_OK.
    target_ = nullptr;
}

int32_t Stream::finish() {
    int32_t status = FFL_OK;
    if (file_) {
        // Flushing first brings out errors of bytes still buffered, such as a full disk; the file
        // is closed either way.
        if (writing_ && (failed_ || std::fflush(file_) != 0)) status = FFL_ERR_WRITE;
        if (std::fclose(file_) != 0 && writing_) status = FFL_ERR_WRITE;
        file_ = nullptr;
    } else if (target_) {
        if (failed_) {
            status = FFL_ERR_WRITE;
        } else {
            // The caller's old data is freed only once the new block is complete, and only if the
            // image owned it.
            if (target_->owned) std::free(target_->data);
            target_->data = block_;
            target_->size = static_cast<size_t>(size_);
            target_->owned = 1;
            // The image owns the block now; keeping the pointer would make the destructor free it
            // a second time.
            block_ = nullptr;
        }
        target_ = nullptr;
    }
    return status;
}

}  // namespace ffl
