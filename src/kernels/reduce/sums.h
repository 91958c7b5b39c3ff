// What the 8-bit and bilevel reductions from running sums share across
// their SSE2 and AVX2 files (sums_sse2.cpp, sums_avx2.cpp); the rows
// themselves are declared with their tables (bytes.h, bilevel.h).
//
//   QuotientsPlain: the quotients of destination pixels from ... D - 1, a
//     pixel at a time
//   RunningSumsSse2: an 8-bit line's running sums into plan.prefix
//   BitRunningSumsSse2: a packed line's, from bit `skip` of its first byte
//
// The running sums are modulo 2^16, which holds every destination pixel's
// sum while a step holds at most 255 whole pixels (plans with plan.prefix).
#ifndef KEPXFM_KERNELS_REDUCE_SUMS_H
#define KEPXFM_KERNELS_REDUCE_SUMS_H

#include <cstdint>

#include "lines/line_plan.h"

namespace kep {

void QuotientsPlain(const LinePlan &plan, uint8_t *destination, int32_t from);
void RunningSumsSse2(const LinePlan &plan, const uint8_t *source);
void BitRunningSumsSse2(const LinePlan &plan, const uint8_t *source, int32_t skip);

}  // namespace kep

#endif
