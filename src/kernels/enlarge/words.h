// The smooth enlargement of 16-bit lines (gray12 and gray16 samples): the
// table of forms and the routines the rows name.
//
//   EnlargeWordsForms / ChooseEnlargeWords: the table and a plan's choice
//   EnlargeWordsWalk: the plain walk (walk.h)
//   EnlargeWordsNeighboursSse2: four pixels a round, each pixel's two
//     neighbours fetched in one 32-bit load (words_sse2.cpp)
//   EnlargeWordsWindowAvx2: sixteen pixels a round, each eight's
//     neighbours by a permutation of the nine samples under them
//     (words_avx2.cpp)
//
// Every routine writes plan.D samples from plan.S, the bits of the plain
// walk (and of KepScaleBilinearLineGray16).
#ifndef KEPXFM_KERNELS_ENLARGE_WORDS_H
#define KEPXFM_KERNELS_ENLARGE_WORDS_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using EnlargeWordsForm = KernelForm<LinePlan, WordsLineRoutine>;

const EnlargeWordsForm *EnlargeWordsForms(size_t *count);
const EnlargeWordsForm &ChooseEnlargeWords(const LinePlan &plan, CpuLevel level);

void EnlargeWordsWalk(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void EnlargeWordsNeighboursSse2(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void EnlargeWordsWindowAvx2(const LinePlan &plan, uint16_t *destination, const uint16_t *source);

}  // namespace kep

#endif
