// The plain 16-bit reductions: the walk in 64-bit sums, as the one-shot
// reducer forms them (more than 257 source pixels on one destination pixel
// take sum x 255 past 32 bits), and the pieces the fast forms end with.
//
//   ReduceWordsWalk
//   ReduceWordsFrom: the walk from a destination pixel on
//   WordQuotientsFrom: quotients from the running sums, a pixel at a time

#include "kernels/reduce/walk.h"
#include "kernels/reduce/words.h"

namespace kep {

void ReduceWordsWalk(const LinePlan &plan, uint16_t *destination, const uint16_t *source) {
    ReducePlanned<uint16_t, 1, uint64_t>(plan, destination, source);
}

// Destination pixels from ... D - 1 as ReducePlanned walks them in 64-bit
// sums, the walk opened with the rest of split pixel from - 1, which
// depends on that pixel alone.
void ReduceWordsFrom(const LinePlan &plan, uint16_t *destination, const uint16_t *source, int32_t from) {
    uint64_t rest = 0;
    const uint16_t *p = source;
    if (from > 0) {
        const ReduceStep &previous = plan.steps[from - 1];
        p = source + plan.splitAt[from - 1];
        rest = *p - uint64_t{*p} * previous.weight / 255u;
        ++p;
    }
    for (int32_t k = from; k < plan.D; ++k) {
        const ReduceStep &step = plan.steps[k];
        uint64_t sum = rest;
        for (uint32_t n = 0; n < step.whole; ++n) sum += *p++;
        const uint64_t part = uint64_t{*p} * step.weight / 255u;
        sum += part;
        destination[k] =
            static_cast<uint16_t>(ExactQuotient(static_cast<int64_t>(sum) * 255, step.total, step.inverse));
        rest = *p++ - part;
    }
}

namespace {

// The sum of destination pixel k's split pixel part and everything before
// it, from the running sums: a destination pixel's sum is at most
// 65,535 x (255 + 2), below 2^24, so the sums modulo 2^32 are exact.
inline uint32_t WordPrefixSumAt(const LinePlan &plan, int32_t k) {
    const uint32_t at = plan.splitAt[k];
    const uint32_t pixel = plan.wordPrefix[at + 1] - plan.wordPrefix[at];
    return plan.wordPrefix[at] + pixel * static_cast<uint32_t>(plan.splitWeight[k]) / 255u;
}

}  // namespace

void WordQuotientsFrom(const LinePlan &plan, uint16_t *destination, int32_t from) {
    uint32_t before = from > 0 ? WordPrefixSumAt(plan, from - 1) : 0;
    for (int32_t k = from; k < plan.D; ++k) {
        const uint32_t here = WordPrefixSumAt(plan, k);
        const ReduceStep &step = plan.steps[k];
        destination[k] =
            static_cast<uint16_t>(ExactQuotient(int64_t{here - before} * 255, step.total, step.inverse));
        before = here;
    }
}

}  // namespace kep
