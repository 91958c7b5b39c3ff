// The smooth reduction of float lines: the table of forms and the routines
// the rows name.
//
//   ReduceFloatForms / ChooseReduceFloat: the table and a plan's choice
//   ReduceFloatWalk: the plain walk (float_plain.cpp)
//   ReduceFloatLanesSse2 / ReduceFloatLanesAvx: four destination pixels at
//     a time, for steps of a fixed run of 0 to 3 whole pixels (float_sse2.cpp,
//     float_avx.cpp)
//   ReduceFloatBlocksAvx2: eight at a time, for runs of 0 or 1
//     (float_blocks_avx2.cpp)
//
// Every routine writes plan.D floats from plan.S, the bits of the plain
// walk (and of KepScaleBilinearLineFloat).
#ifndef KEPXFM_KERNELS_REDUCE_FLOAT_H
#define KEPXFM_KERNELS_REDUCE_FLOAT_H

#include <cstddef>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using ReduceFloatForm = KernelForm<LinePlan, FloatLineRoutine>;

const ReduceFloatForm *ReduceFloatForms(size_t *count);
const ReduceFloatForm &ChooseReduceFloat(const LinePlan &plan, CpuLevel level);

void ReduceFloatWalk(const LinePlan &plan, float *destination, const float *source);
void ReduceFloatLanesSse2(const LinePlan &plan, float *destination, const float *source);
void ReduceFloatLanesAvx(const LinePlan &plan, float *destination, const float *source);
void ReduceFloatBlocksAvx2(const LinePlan &plan, float *destination, const float *source);

}  // namespace kep

#endif
