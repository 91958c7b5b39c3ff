// The plain 8-bit reductions: the walk in 32-bit sums for 1, 3 and 4
// channels, and its even forms.
//
//   ReduceBytesWalk<Channels> / ReduceBytesEven<Channels, Fewest>
//   ReduceBytesFrom: the walk from a destination pixel on, which the byte
//     blocks' forms end with
//   ReduceBytesPlain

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

// Destination pixels from ... D - 1 as ReducePlanned walks them, the walk
// opened with the rest of split pixel from - 1, which depends on that pixel
// alone.
void ReduceBytesFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels,
                     int32_t from) {
    uint32_t rest[4] = {};
    const uint8_t *p = source;
    if (from > 0) {
        const ReduceStep &previous = plan.steps[from - 1];
        p = source + static_cast<size_t>(plan.splitAt[from - 1]) * channels;
        for (int32_t c = 0; c < channels; ++c) rest[c] = p[c] - p[c] * previous.weight / 255u;
        p += channels;
    }
    uint8_t *out = destination + static_cast<size_t>(from) * channels;
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        uint32_t sum[4];
        for (int32_t c = 0; c < channels; ++c) sum[c] = rest[c];
        for (uint32_t n = 0; n < step.whole; ++n, p += channels)
            for (int32_t c = 0; c < channels; ++c) sum[c] += p[c];
        for (int32_t c = 0; c < channels; ++c) {
            const uint32_t part = p[c] * step.weight / 255u;
            sum[c] += part;
            *out++ = static_cast<uint8_t>(ExactQuotient(int64_t{sum[c]} * 255, step.total, step.inverse));
            rest[c] = p[c] - part;
        }
        p += channels;
    }
}

void ReduceBytesPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels) {
    ReduceBytesFrom(plan, destination, source, channels, 0);
}

}  // namespace kep
