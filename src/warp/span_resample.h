// Span resampling: one run of destination pixels blended from the 2 x 2
// source pixels around each mapped position.
//
//   SpanEntry                      what one destination pixel maps to
//   SpanSource                     the source as the warp opened it
//   BilinearSample8 / 12 / 16 / Float
//   BilevelBlendIsSet              the bilevel threshold
//   ResampleSpan / ResampleSpanKept / ResampleSpanPlain
//
// Fractions are in 1/128 of a pixel.  The corner weight w of a blend is
// (fx·fy) >> 7; the four weights 128 - fx - fy + w, fx - w, fy - w and w
// belong to p00 (this column and line), p01 (next column), p10 (next line)
// and p11 (both).
#ifndef KEPXFM_WARP_SPAN_RESAMPLE_H
#define KEPXFM_WARP_SPAN_RESAMPLE_H

#include <cstdint>

namespace kep {

struct SpanEntry {
    int32_t sourceX;    // source column, truncated toward zero
    int32_t fractionX;  // -127 ... 127 (negative only left of column 0)
    int32_t sourceY;
    int32_t fractionY;
};

// The source access (whole frame: line y and column 0 of the frame) and the
// last column and line of the source rectangle, beyond which no neighbour is
// read.  `kept`, where set, is a worker's table of the line pointers the
// store has given it, by frame line, null where it has not asked yet: a
// line is then asked for once a call (source_lines.h).  Null on one thread,
// which asks for lines in the order it always has.
struct SpanSource {
    int32_t access;
    int32_t lastColumn;
    int32_t lastLine;
    const uint8_t **kept = nullptr;
};

// p00 + ((p11 + p00 - p10 - p01)·w + (p01 - p00)·fx + (p10 - p00)·fy) >> 7
// in signed 32-bit arithmetic, keeping the low 8 bits.
uint8_t BilinearSample8(int32_t fx, int32_t fy, int32_t w, int32_t p00, int32_t p10, int32_t p01,
                        int32_t p11);
// The same on 16-bit samples, keeping the low 16 bits.
uint16_t BilinearSample12(int32_t fx, int32_t fy, int32_t w, int32_t p00, int32_t p10, int32_t p01,
                          int32_t p11);
// The same sum in unsigned 32-bit arithmetic with a logical shift; its low
// 16 bits equal those of BilinearSample12.
uint16_t BilinearSample16(int32_t fx, int32_t fy, int32_t w, uint32_t p00, uint32_t p10, uint32_t p01,
                          uint32_t p11);
// (((p11 + p00) - p10 - p01)·w + (p01 - p00)·fx + (p10 - p00)·fy) / 128 + p00,
// left to right in double precision, stored as a float.
float BilinearSampleFloat(int32_t fx, int32_t fy, int32_t w, float p00, float p10, float p01, float p11);

// Bilevel pixels are blended as 0 and 255; a blend above the middle, 128,
// sets the pixel, and exactly 128 leaves it clear.
inline bool BilevelBlendIsSet(uint8_t blend) { return blend > 128; }

// Writes destination pixels xs down to xe from entries[0 ... xs - xe].
// destination addresses pixel xs of the line, or the line itself for
// bilevel pixels (type 0), whose bit x is set or cleared.  Pixel types 0 to
// 7.  Returns 1, or 0 when the store gives no pointer for a source line (the
// pixels already written stay written).
// Each source line pair is fetched once for a run of pixels on the same
// line.  The warp blends gray8, rgb, bilevel and float spans in the form its
// call chose from their tables (kernels/warp/group_blend.h).
int32_t ResampleSpan(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                     int32_t pixelType, const SpanSource &source);

struct SourceLines;
// The same pixels one at a time with the line pair kept in `lines`, which
// the caller may carry from one run of pixels to the next.
int32_t ResampleSpanKept(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                         int32_t pixelType, const SpanSource &source, SourceLines &lines);

// The same pixels, fetching the line pair for every pixel: the reference that
// ResampleSpan is compared with.
int32_t ResampleSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          int32_t pixelType, const SpanSource &source);

}  // namespace kep

#endif
