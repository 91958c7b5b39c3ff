// The blocks of a 3-byte enlargement, sixteen destination bytes each, made
// once a call, and the walk the blocks' forms end with.  Every byte of a
// pixel is a channel of its own, interpolated at the pixel's position, so a
// line of 3-byte pixels is a line of bytes whose neighbours lie 3 bytes on.
// The forms that run the blocks are rgb_ssse3.cpp and rgb_avx2.cpp.
//
//   RgbBlockCapacity / PrepareRgbBlocks: the positions as byte shuffles
//   EnlargeRgbFrom: the walk a byte at a time, for the bytes the blocks
//     leave
//
// Why one 16-byte window serves a block: destination byte j = 3t + c is
// channel c of pixel t, from source byte P_j = 3·idx_t + c and the one 3
// on.  Enlarging, consecutive positions differ by at most one pixel, so for
// two bytes j1 < j2 of a block idx_t2 - idx_t1 <= t2 - t1, whence
//   P_j2 - P_j1 <= 3·(t2 - t1) + c2 - c1 = j2 - j1 <= 15,
// and the other way P_j1 - P_j2 <= c1 - c2 <= 2 (positions only grow).  The
// block's bytes thus all lie within the 16 from its least P (its base):
// the left-hand bytes are a shuffle of the 16 source bytes from the base,
// the right-hand ones the same shuffle of the 16 from base + 3.

#include <cstdint>
#include <cstring>

#include "kernels/enlarge/bytes.h"

namespace kep {
namespace {

// A shuffle control byte with the top bit set gives 0: the high byte of a
// 16-bit lane.
constexpr uint8_t kZeroByte = 0x80;

}  // namespace

void EnlargeRgbFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, uint32_t first) {
    const uint32_t bytes = kRgbPixelBytes * static_cast<uint32_t>(plan.D - 1);
    for (uint32_t j = first; j < bytes; ++j) {
        const uint32_t t = j / kRgbPixelBytes, c = j - kRgbPixelBytes * t;
        const uint32_t pos = plan.positions[t];
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const uint8_t *a = source + kRgbPixelBytes * (pos >> 8) + c;
        const int32_t difference = static_cast<int32_t>(a[kRgbPixelBytes]) - static_cast<int32_t>(a[0]);
        destination[j] = static_cast<uint8_t>(a[0] + ((difference * frac) >> 8));
    }
    std::memcpy(destination + bytes, source + kRgbPixelBytes * static_cast<size_t>(plan.S - 1),
                kRgbPixelBytes);
}

size_t RgbBlockCapacity(int32_t D) {
    const size_t blocks = D > 1 ? kRgbPixelBytes * static_cast<size_t>(D - 1) / kRgbBlockBytes : 0;
    return (blocks + 1) / 2;
}

// Blocks stop at the first whose windows, 16 bytes from base and from
// base + 3, would pass the line's 3·S bytes; bases only grow, so every
// later block would too.  Block r is half r mod 2 of pair r / 2.
uint32_t PrepareRgbBlocks(RgbBlockPair *pairs, const uint32_t *positions, int32_t D, int32_t S) {
    const uint32_t bytes = kRgbPixelBytes * static_cast<uint32_t>(D - 1);
    const uint32_t limit = kRgbPixelBytes * static_cast<uint32_t>(S);
    uint32_t count = 0;
    for (uint32_t j0 = 0; j0 + kRgbBlockBytes <= bytes; j0 += kRgbBlockBytes) {
        uint32_t at[kRgbBlockBytes];
        uint32_t base = UINT32_MAX, last = 0;
        for (uint32_t k = 0; k < kRgbBlockBytes; ++k) {
            const uint32_t j = j0 + k;
            at[k] = kRgbPixelBytes * (positions[j / kRgbPixelBytes] >> 8) + j % kRgbPixelBytes;
            base = at[k] < base ? at[k] : base;
            last = at[k] > last ? at[k] : last;
        }
        if (base + kRgbBlockBytes + kRgbPixelBytes > limit) break;
        // Never for the positions of an enlargement (see the top); a plan
        // that broke it would keep to the walk from here.
        if (last - base >= kRgbBlockBytes) break;
        RgbBlockPair &pair = pairs[count / 2];
        const uint32_t h = count % 2;
        for (uint32_t k = 0; k < kRgbBlockBytes; ++k) {
            uint8_t *control = (k < 8 ? pair.low : pair.high) + 16 * h;
            control[2 * (k % 8)] = static_cast<uint8_t>(at[k] - base);
            control[2 * (k % 8) + 1] = kZeroByte;
            int16_t *weights = (k < 8 ? pair.weightsLow : pair.weightsHigh) + 8 * h;
            weights[k % 8] = static_cast<int16_t>(2 * (positions[(j0 + k) / kRgbPixelBytes] & 0xFFu));
        }
        pair.base[h] = base;
        ++count;
    }
    return count;
}

}  // namespace kep
