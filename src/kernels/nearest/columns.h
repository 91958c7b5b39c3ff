// The columns of one line of a nearest-neighbour resize to a new width:
// the tables of forms (whole-byte pixels, bilevel pixels) and the routines
// the rows name.
//
//   NearestColumns / NearestRoutine / NearestForm: what a row is
//   NearestForms / ChooseNearest: the table of a pixel type and the choice
//   NearestByTablePlain: every pixel through the column table
//     (columns_plain.cpp)
//   NearestByBlocksSsse3 / NearestByBitBlocksSsse3: the plan's byte or bit
//     blocks as far as they reach, the table for the rest (columns_ssse3.cpp)
//
// Every routine writes the bytes of ResampleByTable (engine/column_table.h)
// for the whole destination line and reads no byte past the source line.
#ifndef KEPXFM_KERNELS_NEAREST_COLUMNS_H
#define KEPXFM_KERNELS_NEAREST_COLUMNS_H

#include <cstddef>
#include <cstdint>

#include "kernels/nearest/bit_blocks.h"
#include "kernels/nearest/column_blocks.h"
#include "kernels/kernel_table.h"

namespace kep {

// A call's columns, made once before its first line: the column table and
// the blocks planned from it (none where the call has no room for them).
struct NearestColumns {
    int32_t pixelType;
    uint32_t pixelBytes;  // 0 for bilevel pixels
    uint32_t W, Wd;
    const uint32_t *table;      // Wd entries
    const ColumnBlock *blocks;  // whole-byte pixels
    uint32_t blockCount;
    uint32_t blocksCover;  // destination pixels the byte blocks give
    BitBlockPlan bits;     // bilevel pixels
};

// `ahead`: the distance in bytes (modulo 2^N) from the source line to the
// line read next, where lines lie at a fixed distance, for fetching it into
// the caches early; a fetch ahead reads nothing and cannot fault, so a wrong
// guess only costs its time; 0 fetches nothing.
using NearestRoutine = void (*)(const NearestColumns &plan, uint8_t *destination, const uint8_t *source,
                                uintptr_t ahead);
using NearestForm = KernelForm<NearestColumns, NearestRoutine>;

// The rows of pixel type pixelType, plain first; *count receives their number.
const NearestForm *NearestForms(int32_t pixelType, size_t *count);
// The row to run, named on standard error under KEP_DEBUG_KERNELS=1.
const NearestForm &ChooseNearest(const NearestColumns &plan, CpuLevel level);

void NearestByTablePlain(const NearestColumns &plan, uint8_t *destination, const uint8_t *source, uintptr_t);
void NearestByBlocksSsse3(const NearestColumns &plan, uint8_t *destination, const uint8_t *source,
                          uintptr_t ahead);
void NearestByBitBlocksSsse3(const NearestColumns &plan, uint8_t *destination, const uint8_t *source,
                             uintptr_t);

}  // namespace kep

#endif
