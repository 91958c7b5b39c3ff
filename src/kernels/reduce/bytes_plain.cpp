// The plain 8-bit reductions: the walk in 32-bit sums for 1, 3 and 4
// channels, and its even forms.
//
//   ReduceBytesWalk<Channels> / ReduceBytesEven<Channels, Fewest>

#include "kernels/reduce/bytes.h"
#include "kernels/reduce/walk.h"

namespace kep {

template <int Channels>
void ReduceBytesWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReducePlanned<uint8_t, Channels, uint32_t>(plan, destination, source);
}

template <int Channels, uint32_t Fewest>
void ReduceBytesEven(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    ReducePlannedEven<uint8_t, Channels, uint32_t, Fewest>(plan, destination, source);
}

#define KEP_BYTES_WALKS(channels)                                                             \
    template void ReduceBytesWalk<channels>(const LinePlan &, uint8_t *, const uint8_t *);    \
    template void ReduceBytesEven<channels, 0>(const LinePlan &, uint8_t *, const uint8_t *); \
    template void ReduceBytesEven<channels, 1>(const LinePlan &, uint8_t *, const uint8_t *); \
    template void ReduceBytesEven<channels, 2>(const LinePlan &, uint8_t *, const uint8_t *); \
    template void ReduceBytesEven<channels, 3>(const LinePlan &, uint8_t *, const uint8_t *);
KEP_BYTES_WALKS(1)
KEP_BYTES_WALKS(3)
KEP_BYTES_WALKS(4)
#undef KEP_BYTES_WALKS

}  // namespace kep
