// A store image owned by the code that made it: destroyed on every path
// out, unless handed on with release().
#ifndef KEPXFM_TOOL_HELD_IMAGE_H
#define KEPXFM_TOOL_HELD_IMAGE_H

#include <cstdint>

#include "kepimg.h"

namespace tool {

class HeldImage {
public:
    explicit HeldImage(int32_t handle) : handle_(handle) {}
    ~HeldImage() {
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    HeldImage(const HeldImage &) = delete;
    HeldImage &operator=(const HeldImage &) = delete;
    int32_t get() const { return handle_; }
    // The handle (or the negative code it held), no longer owned.
    int32_t release() {
        int32_t handle = handle_;
        handle_ = -1;
        return handle;
    }

private:
    int32_t handle_;
};

}  // namespace tool

#endif
