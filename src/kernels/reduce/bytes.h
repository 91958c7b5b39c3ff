// The smooth reductions of 8-bit lines of one, three and four channels
// (gray8 and palette indices, rgb, quad): their tables of forms and the
// routines the rows name.
//
//   ReduceGrayForms / ReduceRgbForms / ReduceQuadForms: the tables
//   ChooseReduceGray / ChooseReduceRgb / ChooseReduceQuad: a plan's choice
//   ReduceBytesWalk / ReduceBytesEven: the plain walks (bytes_plain.cpp)
//   ReduceGraySumsAvx2: from running sums (sums_avx2.cpp)
//   ReduceGrayBlocksSsse3 / ReduceGrayBlocksAvx2, ReduceRgbBlocksSsse3 /
//     ReduceRgbBlocksAvx2: by byte blocks (byte_blocks.cpp)
//
// Every routine writes plan.D pixels from plan.S, the bytes of the plain
// walk (and of KepScaleBilinearGray / KepScaleBilinearChunks); the
// running-sum form uses the plan's working line plan.prefix.
#ifndef KEPXFM_KERNELS_REDUCE_BYTES_H
#define KEPXFM_KERNELS_REDUCE_BYTES_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using ReduceBytesForm = KernelForm<LinePlan, BytesLineRoutine>;

// The rows, plain first; *count receives their number.
const ReduceBytesForm *ReduceGrayForms(size_t *count);
const ReduceBytesForm *ReduceRgbForms(size_t *count);
const ReduceBytesForm *ReduceQuadForms(size_t *count);
const ReduceBytesForm &ChooseReduceGray(const LinePlan &plan, CpuLevel level);
const ReduceBytesForm &ChooseReduceRgb(const LinePlan &plan, CpuLevel level);
const ReduceBytesForm &ChooseReduceQuad(const LinePlan &plan, CpuLevel level);

template <int Channels>
void ReduceBytesWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
template <int Channels, uint32_t Fewest>
void ReduceBytesEven(const LinePlan &plan, uint8_t *destination, const uint8_t *source);

void ReduceGraySumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void ReduceGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void ReduceGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void ReduceRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void ReduceRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source);

}  // namespace kep

#endif
