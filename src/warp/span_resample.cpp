// Span resampling.
//
//   BilinearSample8 / 12 / 16 / Float: the blend arithmetic
//   Layouts: reading the four samples and writing one pixel, per pixel type
//   SampleOf: where one entry samples
//   ResampleSpanLow / ResampleSpanPlainLow: the per-pixel loops, with and
//     without the kept line pair, shared by every layout
//   ResampleSpan / ResampleSpanKept / ResampleSpanPlain: the dispatch on the
//     pixel type
//   BlendFloatSpanPlain: the float blend table's plain row

#include "warp/span_resample.h"

#include "kernels/warp/float_blend.h"

#include <cstring>

#include "engine/bilevel_pixels.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "warp/source_lines.h"

namespace kep {

uint8_t BilinearSample8(int32_t fx, int32_t fy, int32_t w, int32_t p00, int32_t p10, int32_t p01,
                        int32_t p11) {
    // Not clamped: with fractions of 0 or more the result lies between the
    // samples anyway.
    int32_t sum = (p11 + p00 - p10 - p01) * w + (p01 - p00) * fx + (p10 - p00) * fy;
    return static_cast<uint8_t>(p00 + (sum >> 7));
}

uint16_t BilinearSample12(int32_t fx, int32_t fy, int32_t w, int32_t p00, int32_t p10, int32_t p01,
                          int32_t p11) {
    int32_t sum = (p11 + p00 - p10 - p01) * w + (p01 - p00) * fx + (p10 - p00) * fy;
    return static_cast<uint16_t>(p00 + (sum >> 7));
}

uint16_t BilinearSample16(int32_t fx, int32_t fy, int32_t w, uint32_t p00, uint32_t p10, uint32_t p01,
                          uint32_t p11) {
    // A negative sum wraps; the logical shift then adds 2^25, which the low
    // 16 bits do not see.
    uint32_t sum = (p11 + p00 - p10 - p01) * static_cast<uint32_t>(w) +
                   (p01 - p00) * static_cast<uint32_t>(fx) + (p10 - p00) * static_cast<uint32_t>(fy);
    return static_cast<uint16_t>((sum >> 7) + p00);
}

float BilinearSampleFloat(int32_t fx, int32_t fy, int32_t w, float p00, float p10, float p01, float p11) {
    double a00 = p00, a10 = p10, a01 = p01, a11 = p11;
    double sum = ((a11 + a00) - a10 - a01) * w + (a01 - a00) * fx + (a10 - a00) * fy;
    return static_cast<float>(sum / 128 + a00);
}

namespace {

// Where one destination pixel samples: the column and line of p00, the
// column of p01 and p11 (the same column at the last one), and the weights.
struct Sample {
    int32_t left, right;
    int32_t fx, fy, w;
};

// ---- Layouts ------------------------------------------------------------------
// Each reads its four samples from the upper line (p00, p01) and the lower
// line (p10, p11; the upper line again at the last line) and writes one
// pixel.  kBytes is how far the destination pointer moves back per pixel.

struct Bilevel {
    static constexpr int32_t kBytes = 0;
    static void Write(uint8_t *line, int32_t x, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        uint8_t v = BilinearSample8(s.fx, s.fy, s.w, GetBilevelPixel(upper, s.left),
                                    GetBilevelPixel(lower, s.left), GetBilevelPixel(upper, s.right),
                                    GetBilevelPixel(lower, s.right));
        SetBilevelPixel(line, static_cast<uint32_t>(x), BilevelBlendIsSet(v));
    }
    // The bit of column n as 255 or 0, without a branch.
    static int32_t At(const uint8_t *line, int32_t n) { return -((line[n >> 3] >> (7 - (n & 7))) & 1) & 255; }
    static bool IsSet(const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        return BilevelBlendIsSet(BilinearSample8(s.fx, s.fy, s.w, At(upper, s.left), At(lower, s.left),
                                                 At(upper, s.right), At(lower, s.right)));
    }
};

// `Channels` bytes a pixel, each blended by itself.  Three for RGB; four for
// type 7, whose bytes the store only moves as they are: blending them as
// four 8-bit channels treats every byte the way an RGB byte is treated, so a
// four-channel picture turns like its three-channel counterpart.
template <int32_t Channels>
struct ByteChannels {
    static constexpr int32_t kBytes = Channels;
    static void Write(uint8_t *pixel, int32_t, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        const uint8_t *p00 = upper + Channels * s.left, *p01 = upper + Channels * s.right;
        const uint8_t *p10 = lower + Channels * s.left, *p11 = lower + Channels * s.right;
        for (int32_t c = 0; c < Channels; ++c)
            pixel[c] = BilinearSample8(s.fx, s.fy, s.w, p00[c], p10[c], p01[c], p11[c]);
    }
};
using Gray8 = ByteChannels<1>;
using Rgb = ByteChannels<3>;
using QuadBytes = ByteChannels<4>;  // the quad layout (kep::Quad is the warp's four corners)

struct Palette {
    static constexpr int32_t kBytes = 1;
    static void Write(uint8_t *pixel, int32_t, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        // Indexes cannot be blended, so the nearest of the four is taken.  The
        // thresholds are 50, not the middle 64, with >= for the line and >
        // for the column: the pick leans toward the lower and the left pixel.
        const uint8_t *line = s.fy < 50 ? upper : lower;
        *pixel = line[s.fx > 50 ? s.right : s.left];
    }
};

template <class Word, uint16_t (*Blend)(int32_t, int32_t, int32_t, Word, Word, Word, Word)>
struct Words {
    static constexpr int32_t kBytes = 2;
    static Word At(const uint8_t *line, int32_t column) {
        uint16_t value;
        std::memcpy(&value, line + 2 * column, 2);
        return value;
    }
    static void Write(uint8_t *pixel, int32_t, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        uint16_t v = Blend(s.fx, s.fy, s.w, At(upper, s.left), At(lower, s.left), At(upper, s.right),
                           At(lower, s.right));
        std::memcpy(pixel, &v, 2);
    }
};
using Gray12 = Words<int32_t, BilinearSample12>;
using Gray16 = Words<uint32_t, BilinearSample16>;

struct Float {
    static constexpr int32_t kBytes = 4;
    static float At(const uint8_t *line, int32_t column) {
        float value;
        std::memcpy(&value, line + 4 * column, 4);
        return value;
    }
    static void Write(uint8_t *pixel, int32_t, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        float v = BilinearSampleFloat(s.fx, s.fy, s.w, At(upper, s.left), At(lower, s.left),
                                      At(upper, s.right), At(lower, s.right));
        std::memcpy(pixel, &v, 4);
    }
};

// ---- The per-pixel loops -------------------------------------------------------

// Where entry e samples: negative positions raised to 0 with their fractions.
// A position left of column 0 or above line 0 truncates to 0 with a negative
// fraction; such a pixel repeats the edge pixel, as its negative position is
// raised to 0.  Left as it is, the fraction would weight the neighbour
// negatively, and the unclamped blend would keep the low bits of a value
// outside the samples (an 8-bit edge pixel could come out 250 beside black).
inline Sample SampleOf(const SpanEntry &e, const SpanSource &source, int32_t *line) {
    const int32_t sx = e.sourceX < 0 ? 0 : e.sourceX;
    *line = e.sourceY < 0 ? 0 : e.sourceY;
    Sample s;
    s.fx = e.fractionX < 0 ? 0 : e.fractionX;
    s.fy = e.fractionY < 0 ? 0 : e.fractionY;
    s.w = (s.fx * s.fy) >> 7;
    s.left = sx;
    s.right = sx < source.lastColumn ? sx + 1 : sx;
    return s;
}

// Asks the store for the line pair of every pixel.
template <class Layout>
int32_t ResampleSpanPlainLow(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                             const SpanSource &source) {
    for (int32_t x = xs; x >= xe; --x, ++entries) {
        int32_t sy;
        const Sample s = SampleOf(*entries, source, &sy);
        const uint8_t *upper = ImgLine(source.access, sy);
        if (!upper) return 0;
        const uint8_t *lower = upper;
        if (sy < source.lastLine) {
            lower = ImgLine(source.access, sy + 1);
            if (!lower) return 0;
        }
        Layout::Write(destination, x, upper, lower, s);
        destination -= Layout::kBytes;
    }
    return 1;
}

// Where the pixels of a span go.  Put writes pixel x; Flush ends the span.
template <class Layout>
struct PixelWriter {
    uint8_t *pixel;  // pixel x of the destination line
    void Put(int32_t x, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        Layout::Write(pixel, x, upper, lower, s);
        pixel -= Layout::kBytes;
    }
    void Flush() {}
};

// Bilevel pixels: the destination byte under the pixels is kept while they
// stay in it and stored when they move on and at the end of the span,
// rather than read and written back for every bit.  Its other bits are the
// line's own, so they stay as they were.
struct BilevelWriter {
    uint8_t *line;
    int32_t at = -1;  // the byte kept, or none
    uint8_t byte = 0;
    void Put(int32_t x, const uint8_t *upper, const uint8_t *lower, const Sample &s) {
        const int32_t index = x >> 3;  // destination columns are never negative
        if (index != at) {
            Flush();
            at = index;
            byte = line[at];
        }
        const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
        byte = Bilevel::IsSet(upper, lower, s) ? static_cast<uint8_t>(byte | mask)
                                               : static_cast<uint8_t>(byte & ~mask);
    }
    void Flush() {
        if (at >= 0) line[at] = byte;
    }
};

template <class Layout>
struct WriterOf {
    using Type = PixelWriter<Layout>;
};
template <>
struct WriterOf<Bilevel> {
    using Type = BilevelWriter;
};

// The line pair is kept while consecutive pixels sample the same line
// (source_lines.h).
template <class Writer>
int32_t ResampleSpanInto(Writer &writer, const SpanEntry *entries, int32_t xe, int32_t xs,
                         const SpanSource &source, SourceLines &lines) {
    for (int32_t x = xs; x >= xe; --x, ++entries) {
        int32_t sy;
        const Sample s = SampleOf(*entries, source, &sy);
        if (!lines.MoveTo(sy, source)) return 0;
        writer.Put(x, lines.upper, lines.lower, s);
    }
    return 1;
}

// The pixels already written stay written when a line is missing: the
// kept bilevel byte is stored either way.
template <class Layout>
int32_t ResampleSpanLow(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                        const SpanSource &source, SourceLines &lines) {
    typename WriterOf<Layout>::Type writer{destination};
    const int32_t done = ResampleSpanInto(writer, entries, xe, xs, source, lines);
    writer.Flush();
    return done;
}

}  // namespace

int32_t ResampleSpan(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                     int32_t pixelType, const SpanSource &source) {
    SourceLines lines;
    return ResampleSpanKept(destination, entries, xe, xs, pixelType, source, lines);
}

int32_t ResampleSpanKept(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                         int32_t pixelType, const SpanSource &source, SourceLines &lines) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: return ResampleSpanLow<Bilevel>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_GRAY8: return ResampleSpanLow<Gray8>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_PALETTE: return ResampleSpanLow<Palette>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_RGB: return ResampleSpanLow<Rgb>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_GRAY12: return ResampleSpanLow<Gray12>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_FLOAT: return ResampleSpanLow<Float>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_GRAY16: return ResampleSpanLow<Gray16>(destination, entries, xe, xs, source, lines);
    case KEP_TYPE_QUAD: return ResampleSpanLow<QuadBytes>(destination, entries, xe, xs, source, lines);
    default: return 1;  // the store makes no other type
    }
}

int32_t BlendFloatSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                            const SpanSource &source, SourceLines &lines) {
    return ResampleSpanLow<Float>(destination, entries, xe, xs, source, lines);
}

int32_t ResampleSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          int32_t pixelType, const SpanSource &source) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: return ResampleSpanPlainLow<Bilevel>(destination, entries, xe, xs, source);
    case KEP_TYPE_GRAY8: return ResampleSpanPlainLow<Gray8>(destination, entries, xe, xs, source);
    case KEP_TYPE_PALETTE: return ResampleSpanPlainLow<Palette>(destination, entries, xe, xs, source);
    case KEP_TYPE_RGB: return ResampleSpanPlainLow<Rgb>(destination, entries, xe, xs, source);
    case KEP_TYPE_GRAY12: return ResampleSpanPlainLow<Gray12>(destination, entries, xe, xs, source);
    case KEP_TYPE_FLOAT: return ResampleSpanPlainLow<Float>(destination, entries, xe, xs, source);
    case KEP_TYPE_GRAY16: return ResampleSpanPlainLow<Gray16>(destination, entries, xe, xs, source);
    case KEP_TYPE_QUAD: return ResampleSpanPlainLow<QuadBytes>(destination, entries, xe, xs, source);
    default: return 1;
    }
}

}  // namespace kep
