// Pixel-type facts shared by the engines.
#ifndef KEPXFM_INTERFACES_PIXELS_H
#define KEPXFM_INTERFACES_PIXELS_H

#include <cstddef>
#include <cstdint>

namespace kep {

// Bytes of one pixel in lines and buffers; bilevel pixels count as one byte
// because the engines work on unpacked bilevel lines.
inline int32_t BytesPerPixel(int32_t type) {
    static const int32_t kBytes[8] = {1, 1, 1, 3, 2, 4, 2, 4};
    return type >= 0 && type < 8 ? kBytes[type] : 0;
}

// Bytes that hold `width` pixels of a store line of the type.
inline size_t PackedLineBytes(int32_t type, int32_t width) {
    return type == 0 ? (static_cast<size_t>(width) + 7) / 8
                     : static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(type));
}

}  // namespace kep

#endif
