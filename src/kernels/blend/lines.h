// The two-line blend, the vertical step of smooth enlargement: one line
// mixed from two of equal length with one weight, for each layout, as
// tables of forms, and the routines the rows name.
//
//   BlendLines: what a choice looks at (whether the lines lie apart)
//   BlendBytesForms / BlendGray16Forms / BlendFloatForms / BlendBilevelForms,
//     ChooseBlendBytes / Gray16 / Float / Bilevel: the tables and the choice
//   BlendBytesPlain / BlendGray16Plain / BlendFloatPlain / BlendBilevelPlain:
//     a pixel at a time (lines_plain.cpp)
//   BlendBytesSse2 / BlendGray16Sse2 / BlendFloatSse2 / BlendBilevelSse2:
//     16 bytes a step, 64 pixels for bilevel lines (lines_sse2.cpp)
//   BlendFloatAvx: 32 bytes a step (lines_avx.cpp)
//   BlendBytesAvx2 / BlendGray16Avx2 / BlendBilevelAvx2: 32 bytes a step
//     (lines_avx2.cpp)
//   ReverseBitsInBytes / kBilevelThreshold: what the bilevel rows share
//
// The weight is the second line's share in 1/256 (0 ... 255); each sample
// becomes a + floor((b - a) f / 256) (floats: a + (b - a) f / 256 in double,
// rounded to single precision once).  Bytes serve every 8-bit layout: a
// blend takes each byte on its own, so gray8, rgb and quad lines are one
// run of bytes.  The bilevel rows write the blend of 8-bit lines packed, eight
// pixels a byte with the first in the top bit, a pixel set when its blend
// is above kBilevelThreshold, the last byte's bits past the count clear.
//
// Every row gives the plain row's bits.  The plain rows allow any overlap
// of the destination with the lines (the result is that of their loop,
// which reads each pixel before it writes it); the faster rows of bytes,
// gray16 and float fit only lines that lie apart (the destination may be
// either line, which they read block by block before writing); a bilevel
// destination never overlaps the lines.
#ifndef KEPXFM_KERNELS_BLEND_LINES_H
#define KEPXFM_KERNELS_BLEND_LINES_H

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"

namespace kep {

struct BlendLines {
    bool apart;  // the destination is one of the lines or overlaps neither
};

using BlendBytesRoutine = void (*)(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                                   size_t count, uint32_t fraction);
using BlendGray16Routine = void (*)(uint16_t *destination, const uint16_t *first, const uint16_t *second,
                                    size_t count, uint32_t fraction);
using BlendFloatRoutine = void (*)(float *destination, const float *first, const float *second, size_t count,
                                   uint32_t fraction);
using BlendBytesForm = KernelForm<BlendLines, BlendBytesRoutine>;
using BlendGray16Form = KernelForm<BlendLines, BlendGray16Routine>;
using BlendFloatForm = KernelForm<BlendLines, BlendFloatRoutine>;

// The rows, plain first; *count receives their number.  The bilevel table's
// routines take the 8-bit lines and write the packed one.
const BlendBytesForm *BlendBytesForms(size_t *count);
const BlendGray16Form *BlendGray16Forms(size_t *count);
const BlendFloatForm *BlendFloatForms(size_t *count);
const BlendBytesForm *BlendBilevelForms(size_t *count);
const BlendBytesForm &ChooseBlendBytes(const BlendLines &lines, CpuLevel level);
const BlendGray16Form &ChooseBlendGray16(const BlendLines &lines, CpuLevel level);
const BlendFloatForm &ChooseBlendFloat(const BlendLines &lines, CpuLevel level);
const BlendBytesForm &ChooseBlendBilevel(const BlendLines &lines, CpuLevel level);

void BlendBytesPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                     uint32_t fraction);
void BlendGray16Plain(uint16_t *destination, const uint16_t *first, const uint16_t *second, size_t count,
                      uint32_t fraction);
void BlendFloatPlain(float *destination, const float *first, const float *second, size_t count,
                     uint32_t fraction);
void BlendBilevelPlain(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                       uint32_t fraction);

void BlendBytesSse2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                    uint32_t fraction);
void BlendFloatSse2(float *destination, const float *first, const float *second, size_t count,
                    uint32_t fraction);
void BlendGray16Sse2(uint16_t *destination, const uint16_t *first, const uint16_t *second, size_t count,
                     uint32_t fraction);
void BlendBilevelSse2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                      uint32_t fraction);

void BlendBytesAvx2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                    uint32_t fraction);
void BlendGray16Avx2(uint16_t *destination, const uint16_t *first, const uint16_t *second, size_t count,
                     uint32_t fraction);
void BlendFloatAvx(float *destination, const float *first, const float *second, size_t count,
                   uint32_t fraction);
void BlendBilevelAvx2(uint8_t *destination, const uint8_t *first, const uint8_t *second, size_t count,
                      uint32_t fraction);

// A blended bilevel pixel above this is set: the midpoint of 0 and 255.
constexpr uint32_t kBilevelThreshold = 127;

// The bits of each byte turned round, the bytes left in place: the vector
// bilevel rows gather 64 pixels into a word whose byte k holds pixels
// 8k ... 8k + 7 with the first in the lowest bit, and turning each byte
// round puts the first in the top bit; the word stored low byte first
// (these processors are little-endian) is then the eight destination bytes.
inline uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

}  // namespace kep

#endif
