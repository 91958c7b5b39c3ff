// The reversed copy of a line, which mirrors and half turns move their
// lines with, for each pixel size: its tables of forms and the routines
// the rows name.
//
//   MirrorLine / MirrorRoutine / MirrorForm: what a row is
//   MirrorForms / ChooseMirror: the table of a pixel size and the choice
//   MirrorGray8Plain / MirrorGray16Plain / MirrorRgbPlain / MirrorQuadPlain:
//     the plain forms, a pixel at a time (pixels_plain.cpp)
//   MirrorGray8Sse2 / MirrorGray16Sse2 / MirrorQuadSse2: 16 bytes a step
//     (pixels_sse2.cpp)
//   MirrorRgbSsse3: five pixels a step (pixels_ssse3.cpp)
//   MirrorGray8Avx2 / MirrorGray16Avx2 / MirrorQuadAvx2: 32 bytes a step;
//     MirrorRgbAvx2: 32 pixels a step (pixels_avx2.cpp)
//
// Every routine sets destination pixel i to source pixel count - 1 - i,
// the bytes inside a pixel in their order; the two lines must not overlap.
// A routine reads and writes only the count pixels of each line: lines
// come from the image store, whose alignment nothing here relies on.
// Float pixels move as quad pixels (four bytes, never read as numbers).
#ifndef KEPXFM_KERNELS_MIRROR_PIXELS_H
#define KEPXFM_KERNELS_MIRROR_PIXELS_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"

namespace kep {

// What a choice looks at: no row needs more than the processor level, so
// the table's plan is only the line's length.
struct MirrorLine {
    uint32_t pixels;
};

using MirrorRoutine = void (*)(uint8_t *destination, const uint8_t *source, uint32_t count);
using MirrorForm = KernelForm<MirrorLine, MirrorRoutine>;

// The rows for pixels of pixelBytes (1 ... 4) bytes, plain first; *count
// receives their number.
const MirrorForm *MirrorForms(size_t pixelBytes, size_t *count);
// The row to run, named on standard error under KEP_DEBUG_KERNELS=1.
const MirrorForm &ChooseMirror(size_t pixelBytes, const MirrorLine &line, CpuLevel level);

void MirrorGray8Plain(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorGray16Plain(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorRgbPlain(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorQuadPlain(uint8_t *destination, const uint8_t *source, uint32_t count);

void MirrorGray8Sse2(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorGray16Sse2(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorQuadSse2(uint8_t *destination, const uint8_t *source, uint32_t count);

void MirrorRgbSsse3(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorGray8Avx2(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorGray16Avx2(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorQuadAvx2(uint8_t *destination, const uint8_t *source, uint32_t count);
void MirrorRgbAvx2(uint8_t *destination, const uint8_t *source, uint32_t count);

}  // namespace kep

#endif
