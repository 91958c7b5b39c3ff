// Reads fuzzer bytes as small numbers, then hands out the rest as a block.
#ifndef KEP_FUZZ_INPUT_H
#define KEP_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kepimg.h"

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    template <class T>
    T take() {
        T value{};
        size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    // A value in 0 ... limit - 1.
    uint32_t below(uint32_t limit) { return limit ? take<uint16_t>() % limit : 0; }
    const uint8_t *rest() const { return data_; }
    size_t restSize() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

// A small image of the type filled from the input's bytes (cycled).
inline int32_t FuzzImage(FuzzInput &in, int32_t type, int32_t width, int32_t height) {
    int32_t image = ImgCreate(width, height, type, 0);
    if (image < 0) return image;
    int32_t stride = 0;
    ImgGetInfo(image, IMG_INFO_LINE_BYTES, 0, 0, &stride);
    size_t k = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *line = ImgLine(image, y);
        for (int32_t i = 0; i < stride; ++i, ++k)
            line[i] = in.restSize() ? in.rest()[k % in.restSize()] : static_cast<uint8_t>(k * 31);
    }
    if (type == 5) {  // keep float samples finite, as images made by loading are
        for (int32_t y = 0; y < height; ++y) {
            auto *f = reinterpret_cast<float *>(ImgLine(image, y));
            for (int32_t x = 0; x < width; ++x)
                if (!(f[x] == f[x]) || f[x] > 1e30f || f[x] < -1e30f) f[x] = 0.5f;
        }
    }
    return image;
}

#endif
