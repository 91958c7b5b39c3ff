// Small owners of the resources a call holds, so that every way out of a
// call frees its buffers, closes its accesses and destroys a failed image.
#ifndef KEPXFM_INTERFACES_RESOURCES_H
#define KEPXFM_INTERFACES_RESOURCES_H

#include <cstddef>
#include <cstring>

#include "kepimg.h"
#include "kepkrn.h"

namespace kep {

// A block from the process heap.
class HeapBuffer {
public:
    HeapBuffer() = default;
    explicit HeapBuffer(size_t bytes, bool zeroed = false) { allocate(bytes, zeroed); }
    ~HeapBuffer() { KrnHeapFree(data_); }
    HeapBuffer(const HeapBuffer &) = delete;
    HeapBuffer &operator=(const HeapBuffer &) = delete;

    bool allocate(size_t bytes, bool zeroed = false) {
        KrnHeapFree(data_);
        data_ = static_cast<uint8_t *>(KrnHeapAlloc(bytes));
        if (data_ && zeroed) std::memset(data_, 0, bytes);
        return data_ != nullptr;
    }
    void reset() {
        KrnHeapFree(data_);
        data_ = nullptr;
    }
    uint8_t *get() const { return data_; }
    template <class T>
    T *as() const {
        return reinterpret_cast<T *>(data_);
    }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t *data_ = nullptr;
};

// A block from the image store's memory operations.
class StoreBlock {
public:
    StoreBlock(int32_t flags, uint32_t bytes) : data_(ImgMemAlloc(flags, bytes)) {}
    ~StoreBlock() { ImgMemFree(data_); }
    StoreBlock(const StoreBlock &) = delete;
    StoreBlock &operator=(const StoreBlock &) = delete;
    void *get() const { return data_; }
    template <class T>
    T *as() const {
        return static_cast<T *>(data_);
    }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void *data_;
};

// An access of ImgOpen, closed when the owner goes.
class StoreAccess {
public:
    StoreAccess() = default;
    StoreAccess(int32_t image, int32_t mode, const int32_t *rect = nullptr)
        : handle_(ImgOpen(image, mode, rect)) {}
    ~StoreAccess() { close(); }
    StoreAccess(const StoreAccess &) = delete;
    StoreAccess &operator=(const StoreAccess &) = delete;
    void close() {
        if (handle_) ImgClose(handle_);
        handle_ = 0;
    }
    int32_t get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

private:
    int32_t handle_ = 0;
};

// A new image that is destroyed unless the call hands it to its caller.
class PendingImage {
public:
    PendingImage() = default;
    explicit PendingImage(int32_t handle) : handle_(handle) {}
    ~PendingImage() {
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    PendingImage(const PendingImage &) = delete;
    PendingImage &operator=(const PendingImage &) = delete;
    void reset(int32_t handle) {
        if (handle_ >= 0) ImgDestroy(handle_);
        handle_ = handle;
    }
    int32_t get() const { return handle_; }
    int32_t release() {
        int32_t handle = handle_;
        handle_ = -1;
        return handle;
    }

private:
    int32_t handle_ = -1;
};

}  // namespace kep

#endif
