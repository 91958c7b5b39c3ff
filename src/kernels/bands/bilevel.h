// The vertical step of area averaging for bilevel images, which keep only
// whether a band's average exceeds the reduction threshold: the band's
// lines are kept as they are (the top line's bytes, the lines between as
// 16-bit sums) and weighed once, at the close, which writes the packed
// destination line straight away.
//
//   kBilevelReduceThreshold: the average above which a pixel is set
//   BilevelBandsFit: whether a call's bands and width allow this form
//   BilevelBands: Start / Add / Close, the narrow band routines' shapes
//
// Why the bits are those of the 32-bit sums and the packing: the close
// forms the same integer n = top x wTop + 256 x (sum of the lines between)
// + bottom x f1 that those sums reach, and floor(n / total) > 225 exactly
// when n >= 226 x total.  Start and Add move a byte a sample instead of
// four, and there is no division.
#ifndef KEPXFM_KERNELS_BANDS_BILEVEL_H
#define KEPXFM_KERNELS_BANDS_BILEVEL_H

#include <cstddef>
#include <cstdint>

namespace kep {

// A bilevel pixel is set only when the band was mostly set: a 2 x 2 block
// with three set pixels averages to 191 and stays clear, so reduction does
// not thicken thin light strokes into solid areas.
constexpr uint8_t kBilevelReduceThreshold = 225;

// The lines between a band's top and bottom add up in 16 bits while there
// are at most 257 of them, which every band of a call whose largest total
// is below 258 x 256 keeps to; the state of a band (BilevelBands) fills the
// accumulator of 8 bytes a sample from 8 samples on.
bool BilevelBandsFit(size_t samples, int64_t largestTotal);

// The routines take the accumulator (8 x count bytes) as their state: the
// top line's weight and how many lines between have come, the top line's
// bytes, the lines between's 16-bit sums.  Start takes a band's top line
// and its weight; Add a line between, whose weight is 256, as the band walk
// gives every such line; Close the bottom line and its weight with the
// band's total, and writes (count + 7) / 8 packed bytes to `out`, a pixel
// set where the band's average exceeds kBilevelReduceThreshold and the bits
// past the last pixel clear.
struct BilevelBands {
    static void Start(int32_t *state, const uint8_t *table, size_t count, int32_t weight);
    static void Add(int32_t *state, const uint8_t *table, size_t count, int32_t weight);
    static void Close(uint8_t *out, const int32_t *state, const uint8_t *table, size_t count, int32_t weight,
                      int32_t total);
};

}  // namespace kep

#endif
