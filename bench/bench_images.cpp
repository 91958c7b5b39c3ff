/*
 * Builds square store images with repeatable content, and the packed line length that their byte
 * loops run on. SourceImage keeps its images in a map keyed by type and side, so callers share one
 * handle and must leave it alive; PatternImage creates a new image on each call. Both fill line by
 * line through ImgLine, treating type 5 as floats and other types as raw bytes.
 */
#include "bench_images.h"

#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "kepimg.h"

namespace bench {

const Layout kLayouts[5] = {
    {"gray8", 1, 1}, {"rgb", 3, 3}, {"gray16", 6, 2}, {"float", 5, 4}, {"bilevel", 0, 0}};

size_t LineBytes(int32_t type, int32_t width) {
    static const int32_t kBytes[8] = {0, 1, 1, 3, 2, 4, 2, 4};
    // Bilevel lines round up to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes.
    return type == 0 ? (static_cast<size_t>(width) + 7) / 8
                     : static_cast<size_t>(width) * static_cast<size_t>(kBytes[type]);
}

int32_t SourceImage(int32_t type, int32_t side) {
    static std::map<std::pair<int32_t, int32_t>, int32_t> cache;
    auto key = std::make_pair(type, side);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    int32_t image = ImgCreate(side, side, type, 0);
    std::mt19937 random(static_cast<uint32_t>(type * 131 + side));
    size_t bytes = LineBytes(type, side);
    for (int32_t y = 0; y < side; ++y) {
        uint8_t *line = ImgLine(image, y);
        // Whole numbers divided by 7 are finite floats, while random bytes could form NaNs or
        // infinities.
        if (type == 5) {
            auto *f = reinterpret_cast<float *>(line);
            for (int32_t x = 0; x < side; ++x) f[x] = static_cast<float>(random() % 65536) / 7.0f;
        } else {
            for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(random());
        }
    }
    cache[key] = image;
    return image;
}

int32_t PatternImage(int32_t type, int32_t side) {
    const int32_t image = ImgCreate(side, side, type, 0);
    if (image < 0) return image;
    const size_t bytes = LineBytes(type, side);
    for (int32_t y = 0; y < side; ++y) {
        uint8_t *line = ImgLine(image, y);
        if (type == 5) {
            for (int32_t x = 0; x < side; ++x) {
                const float f = static_cast<float>((x * 7 + y * 13) % 65536) / 7.0f;
                std::memcpy(line + 4 * static_cast<size_t>(x), &f, 4);
            }
        } else {
            for (size_t i = 0; i < bytes; ++i)
                line[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(y) * 101);
        }
    }
    return image;
}

}  // namespace bench
