// The smooth enlargement of 8-bit lines of one, three and four channels:
// their tables of forms and the routines the rows name.
//
//   EnlargeGrayForms / EnlargeRgbForms / EnlargeQuadForms: the tables
//   ChooseEnlargeGray / ChooseEnlargeRgb / ChooseEnlargeQuad: a plan's choice
//   EnlargeBytesWalk<Channels>: the plain gather and blend (bytes_table.cpp)
//   EnlargeGrayBlocksSsse3 / EnlargeGrayBlocksAvx2: sixteen pixels a block
//     by shuffles, one block or two a step (bytes_ssse3.cpp, bytes_avx2.cpp)
//   EnlargeBlocks, EnlargeGrayFrom: the pieces the two share (bytes_ssse3.cpp)
//   EnlargeRgbBlocksSsse3 / EnlargeRgbBlocksAvx2: the same for 3-byte
//     pixels, sixteen bytes a block (rgb_ssse3.cpp, rgb_avx2.cpp)
//   EnlargeRgbBlocksFrom, EnlargeRgbFrom: the pieces the two share
//     (rgb_ssse3.cpp; rgb_blocks.cpp, which also makes the blocks)
//
// Every routine writes plan.D pixels from plan.S, the bytes of the plain
// walk (and of KepScaleBilinearGray / KepScaleBilinearChunks).
#ifndef KEPXFM_KERNELS_ENLARGE_BYTES_H
#define KEPXFM_KERNELS_ENLARGE_BYTES_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {

using EnlargeBytesForm = KernelForm<LinePlan, BytesLineRoutine>;

const EnlargeBytesForm *EnlargeGrayForms(size_t *count);
const EnlargeBytesForm *EnlargeRgbForms(size_t *count);
const EnlargeBytesForm *EnlargeQuadForms(size_t *count);
const EnlargeBytesForm &ChooseEnlargeGray(const LinePlan &plan, CpuLevel level);
const EnlargeBytesForm &ChooseEnlargeRgb(const LinePlan &plan, CpuLevel level);
const EnlargeBytesForm &ChooseEnlargeQuad(const LinePlan &plan, CpuLevel level);

template <int Channels>
void EnlargeBytesWalk(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void EnlargeGrayBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void EnlargeGrayBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void EnlargeRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void EnlargeRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source);

// The plan's blocks with SSSE3, one a round; then the pixels they leave,
// from `first` on, as the walk does them.
void EnlargeBlocks(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
void EnlargeGrayFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, int32_t first);

// A 3-byte block is 16 destination bytes; a byte's neighbour lies a pixel on.
constexpr uint32_t kRgbBlockBytes = 16;
constexpr uint32_t kRgbPixelBytes = 3;
// Blocks first ... first + count - 1 of `pairs` with SSSE3, one a round,
// written from `destination` on (block `first`'s bytes).
void EnlargeRgbBlocksFrom(const RgbBlockPair *pairs, uint32_t first, uint32_t count, uint8_t *destination,
                          const uint8_t *source);
// The bytes the blocks leave: destination bytes first ... 3 (D - 1) - 1 as
// the walk forms them, then the last pixel, a copy of the source's last.
void EnlargeRgbFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, uint32_t first);

}  // namespace kep

#endif
