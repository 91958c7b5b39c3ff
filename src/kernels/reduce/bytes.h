// The smooth reductions of 8-bit lines of one, three and four channels
// (gray8 and palette indices, rgb, quad): their tables of forms and the
// routines the rows name.
//
//   ReduceGrayForms / ReduceRgbForms / ReduceQuadForms: the tables
//   ChooseReduceGray / ChooseReduceRgb / ChooseReduceQuad: a plan's choice
//   ReduceBytesWalk / ReduceBytesEven / ReduceBytesPlain: the plain walks
//     (bytes_plain.cpp)
//   ReduceGraySumsAvx2: from running sums (sums_avx2.cpp)
//   ReduceGrayBlocksSsse3 / ReduceRgbBlocksSsse3, ReduceGrayBlocksAvx2 /
//     ReduceRgbBlocksAvx2: by byte blocks (bytes_ssse3.cpp, bytes_avx2.cpp;
//     byte_blocks.cpp makes the blocks)
//   ReduceBytesFrom, ReduceByteBlocksFromSsse3: the pieces the two share
//     (bytes_plain.cpp, bytes_ssse3.cpp)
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

// The walk alone for 1, 3 or 4 channels, whatever the plan's steps.
void ReduceBytesPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels);
// Destination pixels from ... D - 1 by the walk, opened with the rest of
// split pixel from - 1: the samples the byte blocks leave.
void ReduceBytesFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t channels,
                     int32_t from);
// Blocks from ... blocks.count - 1 of a line of 1 or 3 channels with SSSE3,
// one a round; `rests` holds, in its eight 16-bit lanes, the rests of the
// eight samples before block `from`.
void ReduceByteBlocksFromSsse3(const ByteBlocks &blocks, uint8_t *destination, const uint8_t *source,
                               int32_t channels, uint32_t from, const uint16_t *rests);

}  // namespace kep

#endif
