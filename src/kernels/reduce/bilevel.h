// The smooth reduction of packed bilevel lines, their set pixels counting
// 255: the table of forms and the routines the rows name.
//
//   ReduceBitsForms / ChooseReduceBits: the table and a plan's choice
//   ReduceBitsUnpacked: unpacked to a byte a pixel, then the plan's 8-bit
//     form (bilevel_table.cpp)
//   ReduceBitSumsSse2 / ReduceBitSumsAvx2: running sums from the bits
//     (sums_sse2.cpp, sums_avx2.cpp)
//   ReduceBitBlocksSsse3 / ReduceBitBlocksAvx2: by bit blocks
//     (bilevel_ssse3.cpp, bilevel_avx2.cpp; bit_blocks.cpp makes the blocks)
//   ReduceBitsPlain: the walk over the bits (bilevel_plain.cpp)
//   BitBlockRow / BitBlockRowAt: where a block's record lies
//   LineFromTopBit, ReduceBitBlocksFromSsse3, StoreBlockBytes: the pieces the
//     two block forms share (bilevel_plain.cpp, bilevel_ssse3.cpp)
//
// Every routine writes plan.D bytes, those of the 8-bit walk on the
// unpacked line; the scratch line takes skip + S bytes.
#ifndef KEPXFM_KERNELS_REDUCE_BILEVEL_H
#define KEPXFM_KERNELS_REDUCE_BILEVEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using ReduceBitsForm = KernelForm<LinePlan, BitsLineRoutine>;

const ReduceBitsForm *ReduceBitsForms(size_t *count);
const ReduceBitsForm &ChooseReduceBits(const LinePlan &plan, CpuLevel level);

void ReduceBitsUnpacked(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                        uint8_t *scratch);
// The walk over the bits, one destination pixel at a time, for plans with
// the columns: the bytes ReduceBytesPlain gives for the unpacked line.
void ReduceBitsPlain(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip);
void ReduceBitSumsSse2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *scratch);
void ReduceBitSumsAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                       uint8_t *scratch);
void ReduceBitBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                          uint8_t *scratch);
void ReduceBitBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t skip,
                         uint8_t *scratch);

// The record of a pair of blocks: rows of 32 bytes, the first 16 for the
// even block, the next 16 for the odd one, so that the AVX2 form takes a
// row of both with one load.  Pixel j of a block has byte pair 2j, 2j + 1
// of the first and second shuffle, mask and weight rows for its source
// pixels 0, 1 and 2, 3; a slot without a pixel shuffles in 0 and weighs 0.
enum BitBlockRow : uint32_t {
    kBitShuffleLow,
    kBitShuffleHigh,
    kBitMaskLow,
    kBitMaskHigh,
    kBitWeightLow,
    kBitWeightHigh,
    kBitMultiplier,
    kBitTotal,
    kBitRows
};
constexpr size_t kBitPairBytes = kBitRows * 32;

// Row `row` of block `block` among the records.
template <typename Byte>
inline Byte *BitBlockRowAt(Byte *records, uint32_t block, BitBlockRow row) {
    return records + (block / 2) * kBitPairBytes + row * 32 + (block % 2) * 16;
}

// The line from its first byte's top bit: `source` itself where skip is 0,
// else its plan.S pixels moved to bit 0 of `scratch` ((S + 7) / 8 bytes;
// no source byte past the one holding the last pixel is read).
const uint8_t *LineFromTopBit(const LinePlan &plan, const uint8_t *source, int32_t skip, uint8_t *scratch);

// Blocks from ... blocks.count - 1 of a line that starts at bit 0 with
// SSSE3, one a round, into destination bytes from 8 x from up to `end`.
void ReduceBitBlocksFromSsse3(const BitBlocks &blocks, uint8_t *destination, const uint8_t *line,
                              uint32_t from, uint32_t end);

// The bytes of a block or pair of blocks at `destination + at`, of which
// only those before `end` belong to the line.
inline void StoreBlockBytes(uint8_t *destination, uint32_t at, uint32_t end, const uint8_t *bytes) {
    std::memcpy(destination + at, bytes, end - at);
}

}  // namespace kep

#endif
