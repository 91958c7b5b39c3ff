// The smooth reduction of 16-bit lines (gray12 and gray16 samples): its
// table of forms and the routines the rows name.
//
//   ReduceWordsForms / ChooseReduceWords: the table and the choice of a plan
//   ReduceWordsWalk: the plain walk (words_plain.cpp)
//   ReduceWordsSumsAvx2: from running sums (words_avx2.cpp)
//   ReduceWordsBlocksSsse3 / ReduceWordsBlocksAvx2: by word blocks (words_ssse3.cpp, words_avx2.cpp)
//   ReduceWordsFrom, RunningWordSumsSse2, WordQuotientsFrom: the pieces the
//     fast forms share
//
// Every routine writes plan.D samples from plan.S, the bits of the plain
// walk (and of KepScaleBilinearLineGray16); the running-sum forms use the
// plan's working line plan.wordPrefix.
#ifndef KEPXFM_KERNELS_REDUCE_WORDS_H
#define KEPXFM_KERNELS_REDUCE_WORDS_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using ReduceWordsForm = KernelForm<LinePlan, WordsLineRoutine>;

// The rows, plain first; *count receives their number.
const ReduceWordsForm *ReduceWordsForms(size_t *count);
const ReduceWordsForm &ChooseReduceWords(const LinePlan &plan, CpuLevel level);

void ReduceWordsWalk(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void ReduceWordsSumsAvx2(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void ReduceWordsBlocksSsse3(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void ReduceWordsBlocksAvx2(const LinePlan &plan, uint16_t *destination, const uint16_t *source);

// Destination pixels from ... D - 1 by the walk, opened with the rest of
// split pixel from - 1: the samples the word blocks leave.
void ReduceWordsFrom(const LinePlan &plan, uint16_t *destination, const uint16_t *source, int32_t from);
// plan.wordPrefix[j] = source[0] + ... + source[j - 1] modulo 2^32.
void RunningWordSumsSse2(const LinePlan &plan, const uint16_t *source);
// The quotients of destination pixels from ... D - 1 from the running sums,
// a pixel at a time: what the vector quotients leave.
void WordQuotientsFrom(const LinePlan &plan, uint16_t *destination, int32_t from);

}  // namespace kep

#endif
