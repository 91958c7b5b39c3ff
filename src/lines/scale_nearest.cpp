// Nearest-neighbour line scaling: one line of pixels to a new length,
// pixels repeated or dropped, never blended.
//
//   LowCount: the 16-bit count an argument carries
//   ScaleByWalkers<Bytes>: either rule, four walks at once without branches
//   ScaleRunningSum<Bytes> / ScaleRunningSumPlain: the running-sum rule
//   ScaleRunningSumBilevel: the running-sum rule over packed bits
//   ScaleByDivision<Bytes> / ScaleByDivisionPlain: the division rule
//   The exports: KepScaleGray, KepScaleBilevel, KepScaleChunks,
//                KepScaleGray12, KepScaleGray16, KepScaleFloat
//
// The two rules pick different source pixels when a line shrinks (the last
// of each group against the first), and callers see the difference, so each
// layout keeps the rule it has always had.  Pixels are moved as bytes: the
// float routine never does float arithmetic, and no layout needs its
// pointers aligned.
//
// Either count 0 writes nothing and reads nothing.  There is no sensible
// line to make from no pixels, and writing nothing is the only answer that
// cannot touch memory the caller did not mean to hand over.

#include "lines/scale_nearest.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "kepxfm.h"

namespace kep {
namespace {

inline uint32_t LowCount(int32_t count) { return static_cast<uint32_t>(count) & 0xFFFFu; }

// Output pixel k = source pixel floor((k * S + bias) / D): bias S - 1 gives
// ceil((k + 1) * S / D) - 1, the last source pixel of each group on
// shrinking (the running-sum rule of types 0 to 3); bias 0 the first (the
// division rule).  Instead of a division per pixel each of four walkers
// keeps the quotient and remainder for the outputs k = t mod 4: adding
// 4 S = whole * D + rest adds whole to the quotient and rest to the
// remainder, and a remainder reaching D carries one into the quotient.  The
// four chains are independent, so their steps overlap, and the carry is a
// comparison rather than a branch.  Every number stays below 2^19; only
// quotients of outputs below D are used as source pixels, and those are at
// most S - 1.
template <size_t Bytes>
void ScaleByWalkers(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                    uint32_t sourceCount, uint32_t bias) {
    const uint32_t D = destinationCount, S = sourceCount;
    const uint32_t whole = 4 * S / D, rest = 4 * S % D;
    // The four walks are named, not an array, so that they stay in registers.
    uint32_t i0 = bias / D, r0 = bias % D;
    uint32_t i1 = (S + bias) / D, r1 = (S + bias) % D;
    uint32_t i2 = (2 * S + bias) / D, r2 = (2 * S + bias) % D;
    uint32_t i3 = (3 * S + bias) / D, r3 = (3 * S + bias) % D;
    const auto step = [D, whole, rest](uint32_t &index, uint32_t &remainder) {
        remainder += rest;
        const uint32_t carry = remainder >= D ? 1u : 0u;
        remainder -= carry * D;
        index += whole + carry;
    };
    // Fixed-size copies: 3-byte pixels go out as a 2-byte and a 1-byte
    // store, so nothing lands past the D pixels of the line.
    const auto move = [destination, source](uint32_t k, uint32_t index) {
        std::memcpy(destination + static_cast<size_t>(k) * Bytes, source + static_cast<size_t>(index) * Bytes,
                    Bytes);
    };
    uint32_t k = 0;
    for (; k + 4 <= D; k += 4) {
        move(k, i0);
        move(k + 1, i1);
        move(k + 2, i2);
        move(k + 3, i3);
        step(i0, r0);
        step(i1, r1);
        step(i2, r2);
        step(i3, r3);
    }
    if (k < D) move(k++, i0);
    if (k < D) move(k++, i1);
    if (k < D) move(k, i2);
}

// Output pixel k = source pixel ceil((k + 1) * S / D) - 1, the last source
// pixel of each group on shrinking.  Only additions and comparisons: acc
// stays below S + D, which is under 2^17.  The source pointer never moves
// past pixel S - 1, because that is the pixel the last output takes.
template <size_t Bytes>
void ScaleRunningSum(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                     uint32_t sourceCount) {
    if (destinationCount == 0 || sourceCount == 0) return;
    if (destinationCount == sourceCount) {
        // With equal counts the sum passes D once before every output but the
        // first, so output k takes source k: the walk is a copy.
        std::memmove(destination, source, static_cast<size_t>(destinationCount) * Bytes);
        return;
    }
    // Shrinking, the sum steps over a varying number of pixels per output,
    // a branch the processor mispredicts: the walks have none.
    if (destinationCount < sourceCount) {
        ScaleByWalkers<Bytes>(destination, source, destinationCount, sourceCount, sourceCount - 1);
        return;
    }
    uint32_t acc = sourceCount;
    const uint8_t *pixel = source;
    for (uint32_t k = 0; k < destinationCount; ++k) {
        while (acc > destinationCount) {
            acc -= destinationCount;
            pixel += Bytes;
        }
        // A fixed-size copy: 3-byte pixels go out as a 2-byte and a 1-byte
        // store, so nothing lands past the 3 x D bytes of the line.
        std::memcpy(destination, pixel, Bytes);
        destination += Bytes;
        acc += sourceCount;
    }
}

// The running-sum rule over bits, first pixel in the top bit.  Each output
// byte starts as 0xFF and only clear pixels clear their bit, so the bits past
// the last pixel of a partly filled byte stay 1; exactly (D + 7) / 8 bytes
// are stored.
void ScaleRunningSumBilevel(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                            uint32_t sourceCount) {
    if (destinationCount == 0 || sourceCount == 0) return;
    uint32_t acc = sourceCount;
    size_t sourceByte = 0;
    uint32_t sourceMask = 0x80;
    uint32_t out = 0xFF, mask = 0x80;
    for (uint32_t k = 0; k < destinationCount; ++k) {
        while (acc > destinationCount) {
            acc -= destinationCount;
            sourceMask >>= 1;
            if (sourceMask == 0) {
                sourceMask = 0x80;
                ++sourceByte;
            }
        }
        if ((source[sourceByte] & sourceMask) == 0) out &= ~mask;
        acc += sourceCount;
        mask >>= 1;
        if (mask == 0) {
            *destination++ = static_cast<uint8_t>(out);
            out = 0xFF;
            mask = 0x80;
        }
    }
    if (mask != 0x80) *destination = static_cast<uint8_t>(out);
}

// k * S for k < D <= 65,535 and S <= 65,535 needs 32 unsigned bits.
static_assert(65535ull * 65535ull <= UINT32_MAX, "the division rule's product fits 32 bits");

// Output pixel k = source pixel floor(k * S / D), the first source pixel of
// each group on shrinking.  Instead of a division per pixel the walk keeps
// the quotient and remainder of k * S / D: adding S = whole * D + rest adds
// whole to the quotient and rest to the remainder, and a remainder reaching
// D carries one into the quotient, which is exactly the next quotient.
template <size_t Bytes>
void ScaleByDivision(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                     uint32_t sourceCount) {
    if (destinationCount == 0 || sourceCount == 0) return;
    if (destinationCount == sourceCount) {
        std::memmove(destination, source, static_cast<size_t>(destinationCount) * Bytes);
        return;
    }
    const uint32_t whole = sourceCount / destinationCount;
    const uint32_t rest = sourceCount % destinationCount;
    uint32_t index = 0, remainder = 0;
    for (uint32_t k = 0; k < destinationCount; ++k) {
        std::memcpy(destination + static_cast<size_t>(k) * Bytes, source + static_cast<size_t>(index) * Bytes,
                    Bytes);
        index += whole;
        remainder += rest;
        if (remainder >= destinationCount) {
            remainder -= destinationCount;
            ++index;
        }
    }
}

}  // namespace

void ScaleRunningSumPlain(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                          uint32_t sourceCount, uint32_t pixelBytes) {
    if (destinationCount == 0 || sourceCount == 0) return;
    for (uint32_t k = 0; k < destinationCount; ++k) {
        const uint64_t index =
            ((uint64_t{k} + 1) * sourceCount + destinationCount - 1) / destinationCount - 1;
        std::memcpy(destination + static_cast<size_t>(k) * pixelBytes,
                    source + static_cast<size_t>(index) * pixelBytes, pixelBytes);
    }
}

void ScaleByDivisionPlain(uint8_t *destination, const uint8_t *source, uint32_t destinationCount,
                          uint32_t sourceCount, uint32_t pixelBytes) {
    if (destinationCount == 0 || sourceCount == 0) return;
    for (uint32_t k = 0; k < destinationCount; ++k) {
        uint32_t index = k * sourceCount / destinationCount;
        std::memcpy(destination + static_cast<size_t>(k) * pixelBytes,
                    source + static_cast<size_t>(index) * pixelBytes, pixelBytes);
    }
}

}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleGray(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                                      int32_t sourceCount) {
    kep::ScaleRunningSum<1>(destination, source, kep::LowCount(destinationCount), kep::LowCount(sourceCount));
}

KEPXFM_API void KEP_CALL KepScaleBilevel(uint8_t *destination, const uint8_t *source,
                                         int32_t destinationCount, int32_t sourceCount) {
    kep::ScaleRunningSumBilevel(destination, source, kep::LowCount(destinationCount),
                                kep::LowCount(sourceCount));
}

KEPXFM_API void KEP_CALL KepScaleChunks(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                                        int32_t sourceCount) {
    kep::ScaleRunningSum<3>(destination, source, kep::LowCount(destinationCount), kep::LowCount(sourceCount));
}

// The 12-bit layout keeps its values in 16-bit units, so it shares the
// 16-bit walk.
KEPXFM_API void KEP_CALL KepScaleGray12(uint16_t *destination, const uint16_t *source,
                                        int32_t destinationCount, int32_t sourceCount) {
    kep::ScaleByDivision<2>(reinterpret_cast<uint8_t *>(destination),
                            reinterpret_cast<const uint8_t *>(source), kep::LowCount(destinationCount),
                            kep::LowCount(sourceCount));
}

KEPXFM_API void KEP_CALL KepScaleGray16(uint16_t *destination, const uint16_t *source,
                                        int32_t destinationCount, int32_t sourceCount) {
    kep::ScaleByDivision<2>(reinterpret_cast<uint8_t *>(destination),
                            reinterpret_cast<const uint8_t *>(source), kep::LowCount(destinationCount),
                            kep::LowCount(sourceCount));
}

// Values are moved as their 32 bits, so NaN payloads and signed zeros pass
// through unchanged.
KEPXFM_API void KEP_CALL KepScaleFloat(float *destination, const float *source, int32_t destinationCount,
                                       int32_t sourceCount) {
    kep::ScaleByDivision<4>(reinterpret_cast<uint8_t *>(destination),
                            reinterpret_cast<const uint8_t *>(source), kep::LowCount(destinationCount),
                            kep::LowCount(sourceCount));
}

}  // extern "C"
