// Helpers of the smooth-resize tests: owned images, and a harness that runs
// one driver the way the engine does (destination, write access, scratch
// line and tables) without going through KepScale.
#ifndef KEP_TESTS_SMOOTH_TEST_UTIL_H
#define KEP_TESTS_SMOOTH_TEST_UTIL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/smooth_drivers.h"
#include "test_support.h"

namespace kep::test {

using SmoothDriver = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t *,
                                 uint8_t *, uint8_t *, ProgressCallback, int32_t);

struct DriverResult {
    int32_t code;
    OwnedImage destination;
};

// The engine's scratch line for smooth resizing, M = max(W, Wd).
inline size_t SmoothScratchBytes(int32_t type, int32_t W, int32_t Wd) {
    const size_t m = static_cast<size_t>(std::max(W, Wd));
    switch (type) {
    case 0: return 2 * m + 14;
    case 1: return 2 * m;
    case 5: return 5 * m;
    default: return 4 * m;
    }
}

// Runs `driver` from `source` (its pixel rectangle W x H) to a new Wd x Hd
// image of the same type, with tables that start as junk as the engine's do.
inline DriverResult RunDriver(SmoothDriver driver, int32_t source, int32_t Wd, int32_t Hd,
                              const ProgressInfo *progress = nullptr, int32_t bitOffset = 0,
                              int32_t flags = 0) {
    const ImageInfo info = InfoOf(source);
    OwnedImage destination(ImgCreate(Wd, Hd, info.type | flags, 0));
    if (destination.get() < 0) return {destination.get(), std::move(destination)};
    const int32_t rect[4] = {0, 0, Wd - 1, Hd - 1};
    const int32_t access = ImgOpen(destination, IMG_READ_WRITE, rect);
    std::vector<uint8_t> scratch(SmoothScratchBytes(info.type, info.width, Wd), 0);
    std::vector<uint8_t> first(4 * static_cast<size_t>(Wd), 0xCD), second(first);
    const int32_t code = driver(info.type, source, access, info.width, info.height, Wd, Hd, scratch.data(),
                                first.data(), second.data(), progress ? progress->callback : nullptr,
                                bitOffset);
    ImgClose(access);
    return {code, std::move(destination)};
}

// Column x of an image as numbers (PixelAt).
inline std::vector<uint32_t> Column(int32_t image, int32_t x = 0) {
    std::vector<uint32_t> values;
    for (int32_t y = 0; y < InfoOf(image).height; ++y) values.push_back(PixelAt(image, x, y));
    return values;
}

inline std::vector<int32_t> StepsUpTo(int32_t count) {
    std::vector<int32_t> steps(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) steps[static_cast<size_t>(i)] = i;
    return steps;
}

// Every line byte random, the bits past a bilevel line's end included.
inline int32_t RandomBytesImage(int32_t type, int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    const size_t bytes = LineBytes(type, width);
    return MakeImage(type, width, height, [&](int32_t, uint8_t *line) {
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(random());
    });
}

inline int32_t FloatImage(int32_t width, int32_t height, const std::vector<float> &values) {
    return MakeImage(KEP_TYPE_FLOAT, width, height, [&](int32_t y, uint8_t *line) {
        std::memcpy(line, values.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                    4 * static_cast<size_t>(width));
    });
}

inline float FloatAt(int32_t image, int32_t x, int32_t y) {
    const uint32_t bits = PixelAt(image, x, y);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace kep::test

#endif
