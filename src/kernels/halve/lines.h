// One destination line of an exact halving from two source lines of twice
// its pixels, for each pixel layout but bilevel: the tables of forms and
// the routines the rows name.
//
//   HalvedLine / HalveRoutine / HalveForm: what a row is
//   HalveForms / ChooseHalve: the table of a pixel type and the choice
//   HalveGray8Plain / HalveRgbPlain / HalveQuadPlain / HalveGray16Plain /
//     HalveFloatPlain: the plain forms (lines_plain.cpp)
//   HalveFloatFrom: the plain float steps from a pixel on, which the
//     vector float forms finish with
//   HalveGray8Sse2 / HalveGray16Sse2 / HalveFloatSse2
//     (lines_sse2.cpp)
//   HalveRgbSsse3 (lines_ssse3.cpp)
//   HalveGray8Avx2 / HalveGray16Avx2 / HalveFloatAvx2 (lines_avx2.cpp)
//
// Byte and word pixels give floor((a + b) / 2) for each pair of a line and
// then for the two lines' pairs: the band walk's sums for whole 2 x 2
// blocks.  Float lines take each line's reducer steps, the values' integer
// forms (SampleValue) and their truncated mean, written as floats.  Every
// routine reads 2 x pixels pixels of each line and writes pixels pixels,
// nothing beyond; lines are passed as bytes whatever their samples, and
// need no alignment.  Palette lines halve as gray8, gray12 as gray16.
// Bilevel lines are halved packed, by word operations that need no
// processor level (engine/halve_image.h).
#ifndef KEPXFM_KERNELS_HALVE_LINES_H
#define KEPXFM_KERNELS_HALVE_LINES_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"

namespace kep {

// What a choice looks at: no row needs more than the processor level.
struct HalvedLine {
    size_t pixels;  // destination pixels
};

using HalveRoutine = void (*)(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
using HalveForm = KernelForm<HalvedLine, HalveRoutine>;

// The rows of pixel type pixelType (not bilevel), plain first; *count
// receives their number.
const HalveForm *HalveForms(int32_t pixelType, size_t *count);
// The row to run, named on standard error under KEP_DEBUG_KERNELS=1.
const HalveForm &ChooseHalve(int32_t pixelType, const HalvedLine &line, CpuLevel level);

void HalveGray8Plain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveRgbPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveQuadPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveGray16Plain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveFloatPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
// Pixels from ... pixels - 1, each line's rest of the pair before carried
// in and out.
void HalveFloatFrom(float *out, const float *top, const float *bottom, size_t from, size_t pixels,
                    float *restTop, float *restBottom);

void HalveGray8Sse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveGray16Sse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveFloatSse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);

void HalveRgbSsse3(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);

void HalveGray8Avx2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveGray16Avx2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);
void HalveFloatAvx2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels);

}  // namespace kep

#endif
