// Column tables of the nearest-neighbour resize path (the contract is in
// column_table.h).
//
//   FillColumnTable: the running sum and the division walk, once
//   Gather<Bytes>, GatherBits: one line through the table
//   ResampleByTable

#include "engine/column_table.h"

#include <cstddef>
#include <cstring>

#include "interfaces/pixels.h"
#include "kepxfm.h"

namespace kep {

void FillColumnTable(uint32_t *table, int32_t pixelType, uint32_t Wd, uint32_t W, uint32_t bitOffset) {
    const bool runningSum = pixelType <= KEP_TYPE_RGB;
    const uint32_t first = pixelType == KEP_TYPE_BILEVEL ? bitOffset : 0;
    if (runningSum) {
        // Output k takes ceil((k + 1) * W / Wd) - 1: the sum passes Wd once
        // for every source pixel stepped over.
        uint32_t acc = W, index = 0;
        for (uint32_t k = 0; k < Wd; ++k) {
            while (acc > Wd) {
                acc -= Wd;
                ++index;
            }
            table[k] = first + index;
            acc += W;
        }
        return;
    }
    // Output k takes floor(k * W / Wd), kept as a quotient and remainder.
    const uint32_t whole = W / Wd, rest = W % Wd;
    uint32_t index = 0, remainder = 0;
    for (uint32_t k = 0; k < Wd; ++k) {
        table[k] = index;
        index += whole;
        remainder += rest;
        if (remainder >= Wd) {
            remainder -= Wd;
            ++index;
        }
    }
}

namespace {

template <size_t Bytes>
void Gather(uint8_t *destination, const uint8_t *source, const uint32_t *table, uint32_t Wd) {
    for (uint32_t k = 0; k < Wd; ++k, destination += Bytes)
        std::memcpy(destination, source + static_cast<size_t>(table[k]) * Bytes, Bytes);
}

// 3-byte pixels as 4-byte moves: each store's fourth byte is overwritten by
// the next pixel, so only the last pixel, and a pixel whose fourth byte
// would lie past the source line, move as three bytes.
void GatherRgb(uint8_t *destination, const uint8_t *source, const uint32_t *table, uint32_t Wd, uint32_t W) {
    uint32_t k = 0;
    for (; k + 1 < Wd; ++k, destination += 3) {
        if (table[k] + 1 < W) std::memcpy(destination, source + 3 * static_cast<size_t>(table[k]), 4);
        else std::memcpy(destination, source + 3 * static_cast<size_t>(table[k]), 3);
    }
    std::memcpy(destination, source + 3 * static_cast<size_t>(table[k]), 3);
}

// Pixel t of a destination byte (0 = top bit) from source bit position
// `bit`: the bit shifted into place, without a branch on its value.
inline uint32_t BitAt(const uint8_t *source, uint32_t bit, uint32_t t) {
    return ((static_cast<uint32_t>(source[bit >> 3]) << (bit & 7)) & 0x80u) >> t;
}

// Eight pixels a byte; the last byte's bits past Wd stay set.
void GatherBits(uint8_t *destination, const uint8_t *source, const uint32_t *table, uint32_t Wd) {
    uint32_t k0 = 0;
    for (; k0 + 8 <= Wd; k0 += 8, table += 8)
        *destination++ = static_cast<uint8_t>(BitAt(source, table[0], 0) | BitAt(source, table[1], 1) |
                                              BitAt(source, table[2], 2) | BitAt(source, table[3], 3) |
                                              BitAt(source, table[4], 4) | BitAt(source, table[5], 5) |
                                              BitAt(source, table[6], 6) | BitAt(source, table[7], 7));
    if (k0 == Wd) return;
    uint32_t byte = 0xFFu >> (Wd - k0);
    for (uint32_t t = 0; t < Wd - k0; ++t) byte |= BitAt(source, table[t], t);
    *destination = static_cast<uint8_t>(byte);
}

}  // namespace

void ResampleByTable(int32_t pixelType, uint8_t *destination, const uint8_t *source, const uint32_t *table,
                     uint32_t Wd, uint32_t W) {
    if (pixelType == KEP_TYPE_BILEVEL) {
        GatherBits(destination, source, table, Wd);
        return;
    }
    switch (BytesPerPixel(pixelType)) {
    case 1: Gather<1>(destination, source, table, Wd); break;
    case 2: Gather<2>(destination, source, table, Wd); break;
    case 3: GatherRgb(destination, source, table, Wd, W); break;
    default: Gather<4>(destination, source, table, Wd); break;
    }
}

}  // namespace kep
