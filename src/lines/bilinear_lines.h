// Internal face of the bilinear line resampling: the enlargers and reducers
// that the exported line resamplers hand a growing or shrinking line to, and
// the four-byte resampler that the smooth drivers use for type 7 images.
//
//   EnlargeLineGray / Words / Float / Rgb / Quad: S < D, interpolate
//   ReduceLineGray / Words / Float / Rgb / Quad:   S > D, area-average
//   ResampleLineQuad: the line resampler of four-byte pixels
//
// All take (destination, source, destination count D, source count S) with
// the counts already narrowed to 0 ... 65,535.  They write exactly D pixels
// and read only the first S; either count 0 writes and reads nothing.  Called
// with counts the other way round (an enlarger with S >= D, a reducer with
// S <= D) they still stay inside both lines.  They allocate nothing.
#ifndef KEPXFM_LINES_BILINEAR_LINES_H
#define KEPXFM_LINES_BILINEAR_LINES_H

#include <cstdint>

namespace kep {

// Linear interpolation at positions floor(i * (S - 1) * 256 / (D - 1)) / 256;
// the first and last pixels are copies of the source's first and last.
void EnlargeLineGray(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);
void EnlargeLineWords(uint16_t *destination, const uint16_t *source, int32_t D, int32_t S);
void EnlargeLineFloat(float *destination, const float *source, int32_t D, int32_t S);
// Three (four) bytes a pixel, each a channel of its own at the pixel's position.
void EnlargeLineRgb(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);
void EnlargeLineQuad(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);

// Each destination pixel the average of the source pixels under it, each
// weighted by its part inside in units of 1/255 of a pixel.
void ReduceLineGray(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);
void ReduceLineWords(uint16_t *destination, const uint16_t *source, int32_t D, int32_t S);
void ReduceLineFloat(float *destination, const float *source, int32_t D, int32_t S);
void ReduceLineRgb(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);
void ReduceLineQuad(uint8_t *destination, const uint8_t *source, int32_t D, int32_t S);

// Four-byte pixels as four separate 8-bit channels, the way the rgb
// resampler treats three: interpolates, averages or copies (4 x D bytes) by
// the counts, which take their low 16 bits like the exports'.
void ResampleLineQuad(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                      int32_t sourceCount);

}  // namespace kep

#endif
