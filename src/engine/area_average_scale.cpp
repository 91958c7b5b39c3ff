// AreaAverageScaleImage: smooth resizing to the same or a smaller height.
// Destination line y is the band of source lines from y * H / Hd to
// (y + 1) * H / Hd, each resampled to the destination width and weighted by
// how much of it lies inside the band.
//
//   BandEdge: a band's edge on the source's line axis
//   FloatSample: the integer that a float sample is averaged as
//   BandSums<Sample>: start, add to and close the sums of one band
//   AreaAverageScaleImage

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "engine/smooth_drivers.h"
#include "engine/smooth_lines.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "lines/line_plan.h"

namespace kep {
namespace {

// A bilevel pixel is set only when the band was mostly set: a 2 x 2 block
// with three set pixels averages to 191 and stays clear, so reduction does
// not thicken thin light strokes into solid areas.
constexpr int32_t kReduceThreshold = 225;

// y * H / Hd from single-precision operands, evaluated in double and kept in
// single precision.  The bottom of band y and the top of band y + 1 come
// from the same expression, so they are the same value and no source line
// is counted twice or lost.
float BandEdge(int32_t y, int32_t H, int32_t Hd) {
    const double at = static_cast<float>(y);
    const double lines = static_cast<float>(H);
    const double bands = static_cast<float>(Hd);
    return static_cast<float>(at * lines / bands);
}

// Float samples are averaged as integers, truncated toward zero.  A value
// without an integer form saturates: at or beyond 2^31 in magnitude (the
// infinities included) it counts as INT32_MAX or INT32_MIN, and NaN counts
// as 0, so every sum stays defined and the average stays within the samples.
inline int64_t SampleValue(float sample) {
    if (std::isnan(sample)) return 0;
    if (sample >= 2147483648.0f) return INT32_MAX;
    if (sample <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(sample);
}
inline int64_t SampleValue(uint8_t sample) { return sample; }
inline int64_t SampleValue(uint16_t sample) { return sample; }

template <typename Sample>
void StoreAverage(Sample *out, int64_t value) {
    if constexpr (std::is_same_v<Sample, float>) {
        *out = static_cast<float>(value);
    } else {
        *out = static_cast<Sample>(value);
    }
}

// sums[k] over the `count` samples of a resampled line (the first table).
// A sum reaches 65,535 * 256 per covered line for 16-bit samples and
// 2^31 * 256 per line for saturated floats: 64 bits hold 65,535 lines of it.
template <typename Sample>
struct BandSums {
    static void Start(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] = SampleValue(samples[k]) * weight;
    }
    static void Add(int64_t *sums, const uint8_t *table, size_t count, int64_t weight) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        for (size_t k = 0; k < count; ++k) sums[k] += SampleValue(samples[k]) * weight;
    }
    // Adds the band's last line and writes the truncating averages.
    static void Close(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count,
                      int64_t weight, int64_t total) {
        const Sample *samples = reinterpret_cast<const Sample *>(table);
        Sample *values = reinterpret_cast<Sample *>(out);
        if constexpr (std::is_same_v<Sample, float>) {
            for (size_t k = 0; k < count; ++k)
                StoreAverage(values + k, (SampleValue(samples[k]) * weight + sums[k]) / total);
        } else {
            // Integer sums lie in 0 ... 65,535 x 256 x 65,535 < 2^53, where
            // the truncated double quotient is the integer one (a quotient
            // that is not whole stays 1/total below the next, more than the
            // rounding reaches), and the divider takes doubles faster.
            const double divisor = static_cast<double>(total);
            for (size_t k = 0; k < count; ++k)
                StoreAverage(values + k,
                             static_cast<int64_t>(
                                 static_cast<double>(SampleValue(samples[k]) * weight + sums[k]) /
                                 divisor));
        }
    }
};

struct BandRoutines {
    void (*start)(int64_t *, const uint8_t *, size_t, int64_t);
    void (*add)(int64_t *, const uint8_t *, size_t, int64_t);
    void (*close)(uint8_t *, const int64_t *, const uint8_t *, size_t, int64_t, int64_t);
    size_t samples;  // per destination line
};

template <typename Sample>
BandRoutines RoutinesFor(size_t samples) {
    return {BandSums<Sample>::Start, BandSums<Sample>::Add, BandSums<Sample>::Close, samples};
}

// Samples of types 3 and 7 are the bytes of a pixel, each its own channel.
// Codes without a layout get no routines: their lines stay unwritten.
BandRoutines RoutinesForType(int32_t pixelType, int32_t Wd) {
    const size_t width = static_cast<size_t>(Wd);
    switch (pixelType) {
    case KEP_TYPE_BILEVEL:
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE: return RoutinesFor<uint8_t>(width);
    case KEP_TYPE_RGB: return RoutinesFor<uint8_t>(3 * width);
    case KEP_TYPE_QUAD: return RoutinesFor<uint8_t>(4 * width);
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: return RoutinesFor<uint16_t>(width);
    case KEP_TYPE_FLOAT: return RoutinesFor<float>(width);
    default: return {nullptr, nullptr, nullptr, width};
    }
}

}  // namespace

// Fills destination lines 0 ... Hd - 1 in order, with one step call before
// each.  Vertical weights are in 1/256 of a source line: the band's first
// line weighs what the previous band left of it (256 - f0), the lines
// within 256, the last the part inside (f1).  Only the first table is used:
// it holds the line last resampled, which is where the next band starts.
// The accumulator of one 64-bit sum a sample is the call's one allocation
// that it needs; the column plan it goes on without.
// Returns 0, ERR_NO_MEMORY (no accumulator; before any report or read),
// ERR_CANCELLED, ERR_NO_ACCESS (no source or destination line), or
// ERR_BAD_PARAMETER for a size outside 1 ... 65,535 or a missing buffer.
int32_t AreaAverageScaleImage(int32_t pixelType, int32_t source, int32_t destinationAccess,
                              int32_t W, int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch,
                              uint8_t *firstTable, uint8_t *, ProgressCallback progress,
                              int32_t bitOffset) {
    if (!SmoothSizesValid(W, H, Wd, Hd)) return ERR_BAD_PARAMETER;
    if (!scratch || !firstTable) return ERR_BAD_PARAMETER;
    const Progress reports(progress);
    const BandRoutines band = RoutinesForType(pixelType, Wd);

    // At most 4 x 65,535 sums of 8 bytes: far below 2^32 bytes.
    StoreBlock accumulator(IMG_MEM_MOVABLE | IMG_MEM_ZEROINIT,
                           static_cast<uint32_t>(band.samples * sizeof(int64_t)));
    if (!accumulator) return ERR_NO_MEMORY;
    int64_t *sums = accumulator.as<int64_t>();
    const PlannedColumns columns(W, Wd);

    auto resample = [&](int32_t y) {
        const uint8_t *line = ImgLine(source, y);
        if (!line) return false;
        ResampleSourceLine(pixelType, line, W, firstTable, Wd, scratch, bitOffset, columns.plan());
        return true;
    };

    if (!resample(0)) return ERR_NO_ACCESS;
    int32_t f0 = 0;
    for (int32_t y = 0; y < Hd; ++y) {
        if (reports.stepCancels(y)) return ERR_CANCELLED;
        const float top = BandEdge(y, H, Hd);
        const float bottom = BandEdge(y + 1, H, Hd);
        const int32_t r0 = static_cast<int32_t>(top);
        int32_t r1 = static_cast<int32_t>(bottom);
        const int32_t f1 =
            static_cast<int32_t>((static_cast<double>(bottom) - static_cast<double>(r1)) * 256.0);
        const int32_t wTop = 256 - f0;
        // A band is at least one line tall (Hd <= H), so total >= 1 for all
        // 16-bit sizes; the floor keeps the division defined regardless.
        const int64_t total =
            std::max<int64_t>(int64_t{r1 - r0 - 1} * 256 + wTop + f1, 1);

        uint8_t *destination = ImgLine(destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;

        if (band.start) band.start(sums, firstTable, band.samples, wTop);
        for (int32_t j = r0 + 1; j < r1; ++j) {
            if (!resample(j)) return ERR_NO_ACCESS;
            if (band.add) band.add(sums, firstTable, band.samples, 256);
        }
        // Only the last band's bottom is exactly H, with f1 = 0: its last
        // line is the source's last, resampled once more.
        if (r1 >= H) r1 = H - 1;
        if (!resample(r1)) return ERR_NO_ACCESS;

        if (band.close) {
            uint8_t *out = pixelType == KEP_TYPE_BILEVEL ? scratch : destination;
            band.close(out, sums, firstTable, band.samples, f1, total);
            if (pixelType == KEP_TYPE_BILEVEL)
                CnvPackBits(destination, scratch, Wd, kReduceThreshold, 0);
        }
        f0 = f1;
    }
    return 0;
}

}  // namespace kep
