// A store image owned by the code that made it: destroyed on every path
// out, unless handed on with release(); movable, so that pages can hold one.
#ifndef KEPXFM_TOOL_HELD_IMAGE_H
#define KEPXFM_TOOL_HELD_IMAGE_H

#include <cstdint>

#include "kepimg.h"

namespace tool {

class StoreImage {
public:
    StoreImage() = default;
    explicit StoreImage(int32_t handle) : handle_(handle) {}
    ~StoreImage() {
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    StoreImage(StoreImage &&other) noexcept : handle_(other.release()) {}
    StoreImage &operator=(StoreImage &&other) noexcept {
        if (this != &other) {
            if (handle_ >= 0) ImgDestroy(handle_);
            handle_ = other.release();
        }
        return *this;
    }
    StoreImage(const StoreImage &) = delete;
    StoreImage &operator=(const StoreImage &) = delete;
    int32_t get() const { return handle_; }
    // The handle (or the negative code it held), no longer owned.
    int32_t release() {
        int32_t handle = handle_;
        handle_ = -1;
        return handle;
    }

private:
    int32_t handle_ = -1;
};

}  // namespace tool

#endif
