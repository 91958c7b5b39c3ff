// Line reversal primitives of the orientation engine.
//
//   ReverseGray8, ReverseGray16, ReverseRgb, ReverseQuad, ReverseFloat
//   ReversePixels
//
// Lines come from the image store or the engine's own buffers, whose
// alignment this file does not rely on: multi-byte values are loaded and
// stored through memcpy, which compiles to plain moves.

#include "engine/line_reversal.h"

#include <cstring>
#include <utility>

namespace kep {

void ReverseGray8(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + count - 1;
    while (low < high) std::swap(*low++, *high--);
}

namespace {

// Exchanges whole `Value`s, for the layouts that move pixels as numbers.
template <class Value>
void ReverseValues(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + (static_cast<size_t>(count) - 1) * sizeof(Value);
    for (uint32_t i = 0; i < count / 2; ++i, low += sizeof(Value), high -= sizeof(Value)) {
        Value a, b;
        std::memcpy(&a, low, sizeof a);
        std::memcpy(&b, high, sizeof b);
        std::memcpy(low, &b, sizeof b);
        std::memcpy(high, &a, sizeof a);
    }
}

// Exchanges pixels of `Size` bytes byte by byte.
template <size_t Size>
void ReversePixelBytes(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + (static_cast<size_t>(count) - 1) * Size;
    for (uint32_t i = 0; i < count / 2; ++i, low += Size, high -= Size)
        for (size_t b = 0; b < Size; ++b) std::swap(low[b], high[b]);
}

}  // namespace

void ReverseGray16(uint8_t *line, uint32_t count) { ReverseValues<uint16_t>(line, count); }
void ReverseRgb(uint8_t *line, uint32_t count) { ReversePixelBytes<3>(line, count); }
void ReverseQuad(uint8_t *line, uint32_t count) { ReversePixelBytes<4>(line, count); }
void ReverseFloat(uint8_t *line, uint32_t count) { ReverseValues<uint32_t>(line, count); }

void ReversePixels(int32_t pixelType, uint8_t *line, uint32_t count) {
    switch (pixelType) {
    case 0:
    case 1:
    case 2: ReverseGray8(line, count); break;
    case 3: ReverseRgb(line, count); break;
    case 4:
    case 6: ReverseGray16(line, count); break;
    case 5: ReverseFloat(line, count); break;
    case 7: ReverseQuad(line, count); break;
    default: break;
    }
}

}  // namespace kep
