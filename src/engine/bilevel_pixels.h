// Single pixels of packed bilevel lines: pixel `index` lives in byte
// index / 8 under the mask 0x80 >> (index % 8).
#ifndef KEPXFM_ENGINE_BILEVEL_PIXELS_H
#define KEPXFM_ENGINE_BILEVEL_PIXELS_H

#include <array>
#include <cstdint>

namespace kep {

// Sets the pixel for a nonzero value, clears it for 0; other bits stay.
inline void SetBilevelPixel(uint8_t *line, uint32_t index, uint32_t value) {
    uint8_t mask = static_cast<uint8_t>(0x80u >> (index & 7u));
    if (value) line[index >> 3] |= mask;
    else line[index >> 3] &= static_cast<uint8_t>(~mask);
}

// 255 when the pixel is set, 0 when it is clear.
inline uint8_t GetBilevelPixel(const uint8_t *line, uint32_t index) {
    return (line[index >> 3] & (0x80u >> (index & 7u))) ? 255 : 0;
}

// Each byte with its bits in the opposite order: packed lines keep their
// first pixel in the top bit, vector masks in the lowest.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

}  // namespace kep

#endif
