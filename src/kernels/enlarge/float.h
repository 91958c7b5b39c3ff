// The smooth enlargement of float lines: the table of forms and the
// routines the rows name.
//
//   EnlargeFloatForms / ChooseEnlargeFloat: the table and a plan's choice
//   EnlargeFloatWalkRow: the plain walk (walk.h)
//   EnlargeFloatNeighboursSse2: two pixels an operation in double precision,
//     each pixel's two neighbours fetched in one 64-bit load (float_sse2.cpp)
//   EnlargeFloatWindowAvx2: eight pixels a round, their neighbours by a
//     permutation of the nine floats under them (float_avx2.cpp)
//
// Every routine writes plan.D floats from plan.S, the bits of the plain
// walk (and of KepScaleBilinearLineFloat): the same operations in the
// same order, lane by lane, each rounded as the walk rounds it.
#ifndef KEPXFM_KERNELS_ENLARGE_FLOAT_H
#define KEPXFM_KERNELS_ENLARGE_FLOAT_H

#include <cstddef>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using EnlargeFloatForm = KernelForm<LinePlan, FloatLineRoutine>;

const EnlargeFloatForm *EnlargeFloatForms(size_t *count);
const EnlargeFloatForm &ChooseEnlargeFloat(const LinePlan &plan, CpuLevel level);

void EnlargeFloatWalkRow(const LinePlan &plan, float *destination, const float *source);
void EnlargeFloatNeighboursSse2(const LinePlan &plan, float *destination, const float *source);
void EnlargeFloatWindowAvx2(const LinePlan &plan, float *destination, const float *source);

}  // namespace kep

#endif
