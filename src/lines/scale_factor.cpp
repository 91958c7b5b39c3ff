// Whole-factor line scaling: one line enlarged n times by repeating each
// pixel, or reduced n times by keeping every n-th pixel from the first.
//
//   Factor: how the factor argument is read, and which factors name no scale
//   RepeatRuns<Bytes, N>, ScaleByFactor<Bytes>: the byte-aligned layouts
//   ScaleFactorBilevelBits: packed bits, written in place
//   The exports: KepScaleFactorBilevel, KepScaleFactorGray,
//                KepScaleFactorChunks, KepScaleFactorGray12,
//                KepScaleFactorGray16, KepScaleFactorFloat
//
// The factor alone decides which source pixels are read: count pixels at
// factor 1, ceil(count / n) at n >= 2, (count - 1) * n + 1 at -n.  Pixels are
// moved as bytes, so the float routine does no float arithmetic and no
// layout needs its pointers aligned.

#include <cstddef>
#include <cstring>

#include "kepxfm.h"

namespace kep {
namespace {

inline uint32_t LowCount(int32_t count) { return static_cast<uint32_t>(count) & 0xFFFFu; }

// The factor is a signed 16-bit value.  0 names no scale and -32,768 has no
// positive counterpart, so both are refused by writing (and reading)
// nothing, as a zero count is; usable() says whether a call has work.
struct Factor {
    int32_t value;
    explicit Factor(int32_t argument) : value(static_cast<int16_t>(argument & 0xFFFF)) {}
    bool usable() const { return value != 0 && value != -32768; }
};

// `runs` whole runs of N copies of successive source pixels from `pixel` on;
// advances destination past them and returns the next source pixel.
template <size_t Bytes, uint32_t N>
const uint8_t *RepeatRuns(uint8_t *&destination, const uint8_t *pixel, uint32_t runs) {
    for (uint32_t i = 0; i < runs; ++i, pixel += Bytes)
        for (uint32_t r = 0; r < N; ++r, destination += Bytes) std::memcpy(destination, pixel, Bytes);
    return pixel;
}

// Destination pixel i = source pixel i at factor 1, i * n at -n, floor(i / n)
// at n >= 2.  Source offsets are size_t: i * n fits 31 bits, but times the
// pixel size it does not (65,534 * 32,767 * 4 bytes is past 2^32).
template <size_t Bytes>
void ScaleByFactor(uint8_t *destination, const uint8_t *source, uint32_t count, Factor factor) {
    if (count == 0 || !factor.usable()) return;
    if (factor.value == 1) {
        std::memmove(destination, source, static_cast<size_t>(count) * Bytes);
        return;
    }
    if (factor.value < 0) {
        // Stepping by n pixels reaches source pixel i * n without a
        // multiplication per pixel.
        const size_t step = static_cast<size_t>(-factor.value) * Bytes;
        size_t offset = 0;
        for (uint32_t i = 0; i < count; ++i, offset += step)
            std::memcpy(destination + static_cast<size_t>(i) * Bytes, source + offset, Bytes);
        return;
    }
    // Each source pixel in turn fills a run of n destination pixels; the last
    // run stops short when count is not a multiple of n.  Runs of 2, 3 and
    // 4, the common enlargements, are written with the run length known, so
    // that their moves are not a loop of unknown length each.
    const uint32_t n = static_cast<uint32_t>(factor.value);
    const uint32_t runs = count / n;
    const uint8_t *pixel = source;
    switch (n) {
    case 2: pixel = RepeatRuns<Bytes, 2>(destination, pixel, runs); break;
    case 3: pixel = RepeatRuns<Bytes, 3>(destination, pixel, runs); break;
    case 4: pixel = RepeatRuns<Bytes, 4>(destination, pixel, runs); break;
    default:
        for (uint32_t i = 0; i < runs; ++i, pixel += Bytes)
            for (uint32_t r = 0; r < n; ++r, destination += Bytes) std::memcpy(destination, pixel, Bytes);
        break;
    }
    for (uint32_t r = 0; r < count % n; ++r, destination += Bytes) std::memcpy(destination, pixel, Bytes);
}

// One destination bit after another from the top bit of the first byte.
// Only the bits of pixels 0 to count - 1 change; the rest of their bytes,
// the tail of the last byte included, keep what the caller had there.
class BitWriter {
public:
    explicit BitWriter(uint8_t *line) : byte_(line) {}
    void put(bool set) {
        if (set) *byte_ = static_cast<uint8_t>(*byte_ | mask_);
        else *byte_ = static_cast<uint8_t>(*byte_ & ~mask_);
        mask_ >>= 1;
        if (mask_ == 0) {
            mask_ = 0x80;
            ++byte_;
        }
    }

private:
    uint8_t *byte_;
    uint32_t mask_ = 0x80;
};

inline bool SourceBit(const uint8_t *line, uint64_t position) {
    return (line[position >> 3] >> (7 - (position & 7))) & 1u;
}

// Packed bits, first pixel in the top bit.  Factor 1 runs the enlarging walk
// (a run of one), so it too leaves the bits past count as they were.
void ScaleFactorBilevelBits(uint8_t *destination, const uint8_t *source, uint32_t count, Factor factor) {
    if (count == 0 || !factor.usable()) return;
    BitWriter out(destination);
    if (factor.value < 0) {
        // The last position read is (count - 1) * n, up to 2,147,352,578 bits.
        const uint64_t step = static_cast<uint64_t>(-factor.value);
        uint64_t position = 0;
        for (uint32_t i = 0; i < count; ++i, position += step) out.put(SourceBit(source, position));
        return;
    }
    const uint32_t n = static_cast<uint32_t>(factor.value);
    uint32_t remaining = count;
    for (uint64_t position = 0; remaining != 0; ++position) {
        const bool set = SourceBit(source, position);
        const uint32_t run = remaining < n ? remaining : n;
        for (uint32_t r = 0; r < run; ++r) out.put(set);
        remaining -= run;
    }
}

}  // namespace
}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleFactorBilevel(uint8_t *destination, const uint8_t *source, int32_t count,
                                               int32_t factor) {
    kep::ScaleFactorBilevelBits(destination, source, kep::LowCount(count), kep::Factor(factor));
}

KEPXFM_API void KEP_CALL KepScaleFactorGray(uint8_t *destination, const uint8_t *source, int32_t count,
                                            int32_t factor) {
    kep::ScaleByFactor<1>(destination, source, kep::LowCount(count), kep::Factor(factor));
}

KEPXFM_API void KEP_CALL KepScaleFactorChunks(uint8_t *destination, const uint8_t *source, int32_t count,
                                              int32_t factor) {
    kep::ScaleByFactor<3>(destination, source, kep::LowCount(count), kep::Factor(factor));
}

// The 12-bit layout keeps its values in 16-bit units, so it shares the
// 16-bit walk.
KEPXFM_API void KEP_CALL KepScaleFactorGray12(uint16_t *destination, const uint16_t *source, int32_t count,
                                              int32_t factor) {
    kep::ScaleByFactor<2>(reinterpret_cast<uint8_t *>(destination), reinterpret_cast<const uint8_t *>(source),
                          kep::LowCount(count), kep::Factor(factor));
}

KEPXFM_API void KEP_CALL KepScaleFactorGray16(uint16_t *destination, const uint16_t *source, int32_t count,
                                              int32_t factor) {
    kep::ScaleByFactor<2>(reinterpret_cast<uint8_t *>(destination), reinterpret_cast<const uint8_t *>(source),
                          kep::LowCount(count), kep::Factor(factor));
}

// Values are moved as their 32 bits, so NaN payloads and signed zeros pass
// through unchanged.
KEPXFM_API void KEP_CALL KepScaleFactorFloat(float *destination, const float *source, int32_t count,
                                             int32_t factor) {
    kep::ScaleByFactor<4>(reinterpret_cast<uint8_t *>(destination), reinterpret_cast<const uint8_t *>(source),
                          kep::LowCount(count), kep::Factor(factor));
}

}  // extern "C"
