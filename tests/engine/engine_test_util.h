// Helpers of the engine tests: owned images, seeded random images and the
// closed forms that every code must match.
#ifndef KEP_TESTS_ENGINE_TEST_UTIL_H
#define KEP_TESTS_ENGINE_TEST_UTIL_H

#include <cstdint>
#include <random>
#include <utility>

#include "test_support.h"

namespace kep::test {

// An image destroyed when the test scope ends (negative handles are kept as
// results and never destroyed).
class ScopedImage {
public:
    explicit ScopedImage(int32_t handle = -1) : handle_(handle) {}
    ~ScopedImage() {
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;
    int32_t get() const { return handle_; }
    operator int32_t() const { return handle_; }

private:
    int32_t handle_;
};

// Every line byte drawn from a generator seeded with `seed`, the bytes past
// a bilevel line's last pixel included, so that a routine reading them shows.
inline int32_t RandomImage(int32_t type, int32_t width, int32_t height, uint32_t seed, int32_t flags = 0) {
    int32_t image = ImgCreate(width, height, type | flags, 0);
    if (image < 0) return image;
    std::mt19937 random(seed);
    size_t bytes = LineBytes(type, width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *line = ImgLine(image, y);
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(random());
    }
    return image;
}

// The source pixel that destination pixel (x, y) of orientation code 1 ... 6
// takes, for a source of W x H pixels.
inline std::pair<int32_t, int32_t> OrientedSourcePixel(int32_t code, int32_t x, int32_t y, int32_t W,
                                                       int32_t H) {
    switch (code) {
    case 1: return {W - 1 - x, y};
    case 2: return {x, H - 1 - y};
    case 3: return {y, x};
    case 4: return {W - 1 - y, x};
    case 5: return {y, H - 1 - x};
    default: return {W - 1 - x, H - 1 - y};
    }
}

inline bool Transposes(int32_t code) { return code >= 3 && code <= 5; }

}  // namespace kep::test

#endif
