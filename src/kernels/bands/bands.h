// The vertical step of area averaging (the sums of a band of resampled
// lines and their averages) as tables of forms, one per layout, chosen
// once a call from the call's largest band.
//
//   BandFacts: what a call's bands are (the plan the rows are fitted to)
//   BandSteps: a row's routines, 64-bit or narrow, and whether it packs
//   BandsBytesForms / BandsWordsForms / BandsFloatForms / BandsBilevelForms
//   ChooseBands: the row for a pixel type, named under KEP_DEBUG_KERNELS=1
//   NarrowWordBandStartAvx2 / AddAvx2 / CloseAvx2: the 16-bit narrow row
//     with AVX2 (words_avx2.cpp)
//   FloatBandStartAvx / AddAvx / CloseAvx / CloseStartAvx: the float row
//     with AVX (float_avx.cpp)
//
// Where the rows live: the 64-bit sums (BandSums), the 32-bit sums
// (NarrowBandSums) and the float sums in doubles (FloatBandSums) in
// engine/band_sums.h, which halving shares; the 16-bit narrow sums with
// AVX2 and the float sums with AVX beside this table; the bilevel lines kept
// whole in bilevel.h.
// Every row gives the 64-bit sums' bytes (the first row of each table),
// within the bounds its condition checks.
#ifndef KEPXFM_KERNELS_BANDS_BANDS_H
#define KEPXFM_KERNELS_BANDS_BANDS_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"

namespace kep {

struct BandFacts {
    int64_t largestTotal;  // the largest total weight of the call's bands, in 1/256 lines
    size_t samples;        // per destination line
    bool wide;             // 64-bit sums whatever the bands allow (the reference walk)
};

// A row takes either the 64-bit accumulator (start, add, close) or the
// narrow one (narrow*); closeStart, where set, takes the place of close and
// the next band's start, which read the same line.
struct BandSteps {
    void (*start)(int64_t *, const uint8_t *, size_t, int64_t);
    void (*add)(int64_t *, const uint8_t *, size_t, int64_t);
    void (*close)(uint8_t *, const int64_t *, const uint8_t *, size_t, int64_t, int64_t);
    void (*closeStart)(uint8_t *, int64_t *, const uint8_t *, size_t, int64_t, int64_t, int64_t);
    void (*narrowStart)(int32_t *, const uint8_t *, size_t, int32_t);
    void (*narrowAdd)(int32_t *, const uint8_t *, size_t, int32_t);
    void (*narrowClose)(uint8_t *, const int32_t *, const uint8_t *, size_t, int32_t, int32_t);
    bool packs;  // the close writes packed bilevel bits, not bytes
};

using BandForm = KernelForm<BandFacts, BandSteps>;

// 8-bit samples (gray, palette, and each byte of 3- and 4-byte pixels),
// 16-bit samples, float samples, and bilevel lines unpacked to bytes.
const BandForm *BandsBytesForms(size_t *count);
const BandForm *BandsWordsForms(size_t *count);
const BandForm *BandsFloatForms(size_t *count);
const BandForm *BandsBilevelForms(size_t *count);

// The row for pixelType's samples, null for a type without a layout.  H
// and Hd only name the call in the report.
const BandForm *ChooseBands(int32_t pixelType, const BandFacts &facts, CpuLevel level, int32_t H, int32_t Hd);

// NarrowBandSums<uint16_t> with AVX2: eight and sixteen samples an
// operation.
void NarrowWordBandStartAvx2(int32_t *sums, const uint8_t *table, size_t count, int32_t weight);
void NarrowWordBandAddAvx2(int32_t *sums, const uint8_t *table, size_t count, int32_t weight);
void NarrowWordBandCloseAvx2(uint8_t *out, const int32_t *sums, const uint8_t *table, size_t count,
                             int32_t weight, int32_t total);

// FloatBandSums with AVX: four double sums an operation.
void FloatBandStartAvx(int64_t *sums, const uint8_t *table, size_t count, int64_t weight);
void FloatBandAddAvx(int64_t *sums, const uint8_t *table, size_t count, int64_t weight);
void FloatBandCloseAvx(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                       int64_t total);
// FloatBandCloseAvx, then FloatBandStartAvx on the same line with
// nextWeight, in one pass.
void FloatBandCloseStartAvx(uint8_t *out, int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                            int64_t total, int64_t nextWeight);

}  // namespace kep

#endif
