// The plain bilevel reduction, a walk over the packed bits, and the
// alignment of a line that the bit blocks' forms start with.
//
//   BitAt / ReduceBitsWalk: the walk, a destination pixel at a time
//   AlignBits / LineFromTopBit: a line that starts inside its first byte,
//     moved to bit 0
//   ReduceBitsPlain

#include "kernels/reduce/bilevel.h"

namespace kep {
namespace {

inline uint32_t BitAt(const uint8_t *line, uint32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1u; }

// The destination pixels from the bits of a line whose pixel 0
// is bit `skip` from its first byte's top: the sums ReducePlanned forms of
// the unpacked line, where a set pixel's part of weight w is 255 x w / 255
// = w and its rest 255 - w.
void ReduceBitsWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *line, int32_t skip) {
    for (int32_t k = 0; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        const uint32_t split = plan.splitAt[k] + static_cast<uint32_t>(skip);
        uint32_t sum = 0;
        if (k > 0 && BitAt(line, split - step.whole - 1)) sum += 255u - plan.steps[k - 1].weight;
        for (uint32_t n = 1; n <= step.whole; ++n) sum += 255u * BitAt(line, split - n);
        if (BitAt(line, split)) sum += step.weight;
        destination[k] = static_cast<uint8_t>(ExactQuotient(int64_t{sum} * 255, step.total, step.inverse));
    }
}

// The S pixels of `source` from bit `skip` on, to `aligned` from bit 0:
// (S + 7) / 8 bytes, no source byte past the one holding the last pixel
// read.
void AlignBits(uint8_t *aligned, const uint8_t *source, int32_t S, int32_t skip) {
    const size_t bytes = (static_cast<size_t>(S) + 7) / 8;
    const size_t sourceBytes = (static_cast<size_t>(S) + static_cast<size_t>(skip) + 7) / 8;
    const uint32_t back = 8u - static_cast<uint32_t>(skip);
    size_t m = 0;
    // Eight bytes a round while nine source bytes lie inside.
    for (; m + 9 <= sourceBytes; m += 8) {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = (word << 8) | source[m + static_cast<size_t>(i)];
        word = (word << skip) | (source[m + 8] >> back);
        for (int i = 0; i < 8; ++i)
            aligned[m + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (56 - 8 * i));
    }
    for (; m < bytes; ++m) {
        const uint32_t next = m + 1 < sourceBytes ? source[m + 1] : 0u;
        aligned[m] = static_cast<uint8_t>((static_cast<uint32_t>(source[m]) << skip) | (next >> back));
    }
}

}  // namespace

const uint8_t *LineFromTopBit(const LinePlan &plan, const uint8_t *source, int32_t skip, uint8_t *scratch) {
    if (skip == 0) return source;
    AlignBits(scratch, source, plan.S, skip);
    return scratch;
}

void ReduceBitsPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip) {
    if (plan.steps && plan.splitAt) ReduceBitsWalk(plan, destination, source, skip);
}

}  // namespace kep
