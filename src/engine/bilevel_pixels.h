// Single pixels of packed bilevel lines: pixel `index` lives in byte
// index / 8 under the mask 0x80 >> (index % 8).
#ifndef KEPXFM_ENGINE_BILEVEL_PIXELS_H
#define KEPXFM_ENGINE_BILEVEL_PIXELS_H

#include <cstdint>

namespace kep {

// Sets the pixel for a nonzero value, clears it for 0; other bits stay.
inline void SetBilevelPixel(uint8_t *line, uint32_t index, uint32_t value) {
    uint8_t mask = static_cast<uint8_t>(0x80u >> (index & 7u));
    if (value)
        line[index >> 3] |= mask;
    else
        line[index >> 3] &= static_cast<uint8_t>(~mask);
}

// 255 when the pixel is set, 0 when it is clear.
inline uint8_t GetBilevelPixel(const uint8_t *line, uint32_t index) {
    return (line[index >> 3] & (0x80u >> (index & 7u))) ? 255 : 0;
}

}  // namespace kep

#endif
