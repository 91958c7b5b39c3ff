// The two smooth-resize drivers that the engine hands a whole image to.
//
// Both take, in order: the pixel type; the source image handle; the
// destination access; the source size W x H; the destination size Wd x Hd;
// the engine's zero-filled scratch line (2M + 14 bytes for bilevel images,
// M the larger of W and Wd); two tables of 4 x Wd bytes; the caller's
// progress callback or null; and the bit at which each bilevel source line
// starts (the pixel rectangle's left mod 8, 0 for every other type).
// They make one step call (4, y, 0, 0) before each destination line y, from
// the calling thread and in order, also where the family's workers share
// the lines (engine/line_rounds.h; each worker then has a scratch line and
// tables of its own), and
// return 0, -1000 (a step returned 1), -998 (no line), -999 (no
// accumulator, area averaging only) or -985 (a size outside 1 ... 65,535 or
// a null buffer, which the engine never passes).
#ifndef KEPXFM_ENGINE_SMOOTH_DRIVERS_H
#define KEPXFM_ENGINE_SMOOTH_DRIVERS_H

#include <cstddef>
#include <cstdint>

#include "kepbase.h"

namespace kep {

// The scratch line's size for W -> Wd (zero-filled by whoever allocates it).
size_t SmoothScratchBytes(int32_t pixelType, int32_t W, int32_t Wd);

// Enlarges vertically (Hd > H): interpolates between resampled lines.
int32_t BilinearScaleImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W, int32_t H,
                           int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                           uint8_t *secondTable, ProgressCallback progress, int32_t bitOffset);

// Keeps or reduces the height (Hd <= H): averages the lines of each band.
int32_t AreaAverageScaleImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                              int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                              uint8_t *secondTable, ProgressCallback progress, int32_t bitOffset);
// The same with 64-bit band sums throughout: the reference for the 32-bit
// sums that the driver takes when the bands allow them.
int32_t AreaAverageScaleImageWide(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                                  int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                                  uint8_t *secondTable, ProgressCallback progress, int32_t bitOffset);

// Brings one source line of W pixels to Wd pixels with the line resampler of
// the type.  Bilevel lines are unpacked into the scratch line first, from
// bit `bitOffset` of the line's first byte (but for planned reductions that
// take their sums from the bits, below, which leave the scratch line alone).
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W, uint8_t *resampled,
                        int32_t Wd, uint8_t *scratch, int32_t bitOffset);

struct LinePlan;
// The same with a plan prepared for W -> Wd (lines/line_plan.h), which the
// drivers make once per image; null or a plan for other counts falls back to
// the one-shot routines.
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W, uint8_t *resampled,
                        int32_t Wd, uint8_t *scratch, int32_t bitOffset, const LinePlan *plan);

}  // namespace kep

#endif
