// The smooth reduction of packed bilevel lines, their set pixels counting
// 255: the table of forms and the routines the rows name.
//
//   ReduceBitsForms / ChooseReduceBits: the table and a plan's choice
//   ReduceBitsUnpacked: unpacked to a byte a pixel, then the plan's 8-bit
//     form (bilevel_table.cpp)
//   ReduceBitSumsSse2 / ReduceBitSumsAvx2: running sums from the bits
//     (sums_sse2.cpp, sums_avx2.cpp)
//   ReduceBitBlocksSsse3Line / ReduceBitBlocksAvx2Line: by bit blocks
//     (bit_blocks.cpp)
//
// Every routine writes plan.D bytes, those of the 8-bit walk on the
// unpacked line; the scratch line takes skip + S bytes.
#ifndef KEPXFM_KERNELS_REDUCE_BILEVEL_H
#define KEPXFM_KERNELS_REDUCE_BILEVEL_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using ReduceBitsForm = KernelForm<LinePlan, BitsLineRoutine>;

const ReduceBitsForm *ReduceBitsForms(size_t *count);
const ReduceBitsForm &ChooseReduceBits(const LinePlan &plan, CpuLevel level);

void ReduceBitsUnpacked(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                        uint8_t *scratch);
void ReduceBitSumsSse2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *scratch);
void ReduceBitSumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *scratch);
void ReduceBitBlocksSsse3Line(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                              uint8_t *scratch);
void ReduceBitBlocksAvx2Line(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                             uint8_t *scratch);

}  // namespace kep

#endif
