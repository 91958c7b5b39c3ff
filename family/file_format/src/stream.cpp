// Byte streams over files and memory images.

#include "stream.h"

#include <cstdlib>
#include <cstring>

namespace ffl {

Stream::~Stream() {
    if (file_) std::fclose(file_);
    std::free(block_);
}

int32_t Stream::openReadFile(const char *path) {
    if (!path) return FFL_ERR_ARGUMENT;
    file_ = std::fopen(path, "rb");
    if (!file_) return FFL_ERR_OPEN;
    if (std::fseek(file_, 0, SEEK_END) != 0) return FFL_ERR_OPEN;
    long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return FFL_ERR_OPEN;
    fileSize_ = static_cast<uint64_t>(end);
    return FFL_OK;
}

int32_t Stream::openWriteFile(const char *path) {
    if (!path) return FFL_ERR_ARGUMENT;
    file_ = std::fopen(path, "wb+");
    if (!file_) return FFL_ERR_OPEN;
    writing_ = true;
    return FFL_OK;
}

int32_t Stream::openReadMemory(const FflMemoryImage *memory) {
    if (!memory || (!memory->data && memory->size)) return FFL_ERR_ARGUMENT;
    source_ = memory->data;
    size_ = memory->size;
    return FFL_OK;
}

int32_t Stream::openWriteMemory(FflMemoryImage *memory) {
    if (!memory) return FFL_ERR_ARGUMENT;
    target_ = memory;
    writing_ = true;
    return FFL_OK;
}

size_t Stream::read(void *buffer, size_t bytes) {
    if (file_) return std::fread(buffer, 1, bytes, file_);
    const uint8_t *from = source_ ? source_ : block_;
    uint64_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = bytes < left ? bytes : static_cast<size_t>(left);
    if (n) std::memcpy(buffer, from + position_, n);
    position_ += n;
    return n;
}

bool Stream::write(const void *buffer, size_t bytes) {
    if (!writing_ || failed_) return false;
    if (file_) {
        if (std::fwrite(buffer, 1, bytes, file_) != bytes) failed_ = true;
        return !failed_;
    }
    uint64_t end = position_ + bytes;
    if (end < position_) return !(failed_ = true);
    if (end > capacity_) {
        uint64_t grown = capacity_ ? capacity_ : 4096;
        while (grown < end) grown *= 2;
        auto *bigger = static_cast<uint8_t *>(std::realloc(block_, static_cast<size_t>(grown)));
        if (!bigger) return !(failed_ = true);
        // Bytes skipped by a seek past the end read as zero.
        std::memset(bigger + capacity_, 0, static_cast<size_t>(grown - capacity_));
        block_ = bigger;
        capacity_ = grown;
    }
    if (bytes) std::memcpy(block_ + position_, buffer, bytes);
    position_ = end;
    if (end > size_) size_ = end;
    return true;
}

bool Stream::seek(uint64_t offset) {
    if (file_) return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
    if (!writing_ && offset > size_) return false;
    position_ = offset;
    return true;
}

uint64_t Stream::tell() const {
    if (file_) {
        long at = std::ftell(file_);
        return at < 0 ? 0 : static_cast<uint64_t>(at);
    }
    return position_;
}

uint64_t Stream::size() const {
    if (file_ && !writing_) return fileSize_;
    if (file_) {
        long at = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        long end = std::ftell(file_);
        std::fseek(file_, at, SEEK_SET);
        return end < 0 ? 0 : static_cast<uint64_t>(end);
    }
    return size_;
}

void Stream::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::free(block_);
    block_ = nullptr;
    target_ = nullptr;
}

int32_t Stream::finish() {
    int32_t status = FFL_OK;
    if (file_) {
        if (writing_ && (failed_ || std::fflush(file_) != 0)) status = FFL_ERR_WRITE;
        if (std::fclose(file_) != 0 && writing_) status = FFL_ERR_WRITE;
        file_ = nullptr;
    } else if (target_) {
        if (failed_) {
            status = FFL_ERR_WRITE;
        } else {
            if (target_->owned) std::free(target_->data);
            target_->data = block_;
            target_->size = static_cast<size_t>(size_);
            target_->owned = 1;
            block_ = nullptr;
        }
        target_ = nullptr;
    }
    return status;
}

}  // namespace ffl
