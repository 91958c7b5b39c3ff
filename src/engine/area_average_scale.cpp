// AreaAverageScaleImage: smooth resizing to the same or a smaller height.
// Destination line y is the band of source lines from y * H / Hd to
// (y + 1) * H / Hd, each resampled to the destination width and weighted by
// how much of it lies inside the band.
//
//   BandEdge / BandOf: a band's edges, lines and weights on the line axis
//   BandRoutines / SamplesOf / RoutinesForType: the call's row of the band sums
//   AverageRun: a run of bands with sums, table and scratch line of its own
//   AverageOnWorkers: the runs of a call on the family's workers
//   AreaAverageScaleImage

#include <algorithm>
#include <optional>
#include <type_traits>

#include "engine/bilevel_lines.h"
#include "engine/halve_image.h"
#include "engine/line_rounds.h"
#include "engine/smooth_drivers.h"
#include "engine/smooth_lines.h"
#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "kernels/bands/bands.h"
#include "kernels/bands/bilevel.h"
#include "lines/line_plan.h"

namespace kep {
namespace {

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

// Band y covers source lines r0 ... r1: r0 weighs 256 - f0 (what band
// y - 1 left of it), the lines between 256, r1 weighs f1 in 1/256.  A band
// is at least one line tall (Hd <= H), so total >= 1 for all 16-bit sizes;
// the floor keeps the division defined regardless.
struct Band {
    int32_t r0, r1, f1;
    int64_t total;
};
Band BandOf(int32_t y, int32_t H, int32_t Hd, int32_t f0) {
    const float top = BandEdge(y, H, Hd);
    const float bottom = BandEdge(y + 1, H, Hd);
    Band band;
    band.r0 = static_cast<int32_t>(top);
    band.r1 = static_cast<int32_t>(bottom);
    band.f1 = static_cast<int32_t>((static_cast<double>(bottom) - static_cast<double>(band.r1)) * 256.0);
    band.total = std::max<int64_t>(int64_t{band.r1 - band.r0 - 1} * 256 + (256 - f0) + band.f1, 1);
    return band;
}

// The largest total weight of the call's bands, walked as the driver walks
// them: it bounds every sum, and so picks their width.
int64_t LargestTotal(int32_t H, int32_t Hd) {
    int64_t largest = 1;
    int32_t f0 = 0;
    for (int32_t y = 0; y < Hd; ++y) {
        const Band band = BandOf(y, H, Hd, f0);
        largest = std::max(largest, band.total);
        f0 = band.f1;
    }
    return largest;
}

// The call's band sums: the row its bands fit (kernels/bands/bands.h),
// chosen once, and the samples of a destination line.  A type without a
// layout gets no routines: its lines stay unwritten.  `wide` keeps to the
// 64-bit integer sums whatever the bands allow.
struct BandRoutines {
    BandSteps steps{};
    size_t samples = 0;
};

size_t SamplesOf(int32_t pixelType, int32_t Wd) {
    const int32_t channels = pixelType == KEP_TYPE_RGB ? 3 : pixelType == KEP_TYPE_QUAD ? 4 : 1;
    return static_cast<size_t>(channels) * static_cast<size_t>(Wd);
}

BandRoutines RoutinesForType(int32_t pixelType, int32_t H, int32_t Wd, int32_t Hd, bool wide) {
    BandRoutines routines;
    routines.samples = SamplesOf(pixelType, Wd);
    const BandFacts facts{LargestTotal(H, Hd), routines.samples, wide};
    const BandForm *form = ChooseBands(pixelType, facts, CpuLevelInUse(), H, Hd);
    if (form) routines.steps = form->run;
    return routines;
}

// What one run of bands works with: the call's sizes and routines, shared
// and only read; the plan, whose working lines each run needs its own of;
// and the sums, table and scratch line of its own.
struct BandWork {
    int32_t pixelType, source, destinationAccess, W, H, Wd, Hd, bitOffset;
    const BandRoutines *band;
};

// Destination lines first ... last - 1, started afresh: the table gets the
// band's top line r0 resampled and the top weighs what band first - 1 left
// of it, which is what the one-thread walk holds there (its last line
// resampled is the next band's top), so every band gets the same sums.
// With `reports`, one step call before each line (the one-thread walk);
// without, the caller has made them.
int32_t AverageRun(const BandWork &w, const LinePlan *plan, int32_t first, int32_t last, int64_t *sums,
                   uint8_t *table, uint8_t *scratch, const Progress *reports) {
    const BandSteps &band = w.band->steps;
    const size_t samples = w.band->samples;
    int32_t *narrowSums = reinterpret_cast<int32_t *>(sums);
    auto resample = [&](int32_t y) {
        const uint8_t *line = ImgLine(w.source, y);
        if (!line) return false;
        ResampleSourceLine(w.pixelType, line, w.W, table, w.Wd, scratch, w.bitOffset, plan);
        return true;
    };

    int32_t f0 = first == 0 ? 0 : BandOf(first - 1, w.H, w.Hd, 0).f1;
    if (!resample(BandOf(first, w.H, w.Hd, f0).r0)) return ERR_NO_ACCESS;
    bool started = false;  // this band's sums begun by the last band's closeStart
    for (int32_t y = first; y < last; ++y) {
        if (reports && reports->stepCancels(y)) return ERR_CANCELLED;
        const Band edges = BandOf(y, w.H, w.Hd, f0);
        const int32_t wTop = 256 - f0;
        int32_t r1 = edges.r1;

        uint8_t *destination = ImgLine(w.destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;

        if (band.start && !started) band.start(sums, table, samples, wTop);
        if (band.narrowStart) band.narrowStart(narrowSums, table, samples, wTop);
        for (int32_t j = edges.r0 + 1; j < r1; ++j) {
            if (!resample(j)) return ERR_NO_ACCESS;
            if (band.add) band.add(sums, table, samples, 256);
            if (band.narrowAdd) band.narrowAdd(narrowSums, table, samples, 256);
        }
        // Only the last band's bottom is exactly H, with f1 = 0: its last
        // line is the source's last, resampled once more.
        if (r1 >= w.H) r1 = w.H - 1;
        if (!resample(r1)) return ERR_NO_ACCESS;

        const bool packLater = w.pixelType == KEP_TYPE_BILEVEL && !band.packs;
        uint8_t *out = packLater ? scratch : destination;
        if (band.closeStart) {
            band.closeStart(out, sums, table, samples, edges.f1, edges.total, 256 - edges.f1);
            started = true;
        } else if (band.close) {
            band.close(out, sums, table, samples, edges.f1, edges.total);
        }
        // The narrow sums hold only when every total is below 2^31.
        if (band.narrowClose)
            band.narrowClose(out, narrowSums, table, samples, edges.f1, static_cast<int32_t>(edges.total));
        if (packLater && (band.close || band.narrowClose))
            PackBilevelLine(destination, scratch, w.Wd, kBilevelReduceThreshold);
        f0 = edges.f1;
    }
    return 0;
}

// The walk on `workers` threads: a round's step calls here, in order, then
// its bands in contiguous runs, one run a task, each with sums, a table and
// a scratch line (zero-filled, as the engine's) and a column plan of its own
// (a plan's working lines are rewritten by every line it resamples).
int32_t AverageOnWorkers(const BandWork &w, const Progress &reports, int32_t workers, uint64_t bytesPerLine) {
    std::optional<PlannedColumns> plans[kMostRoundTasks];
    for (int32_t t = 0; t < workers; ++t) plans[t].emplace(w.W, w.Wd, w.pixelType);
    const size_t sumBytes = WorkerPieceBytes(w.band->samples * sizeof(int64_t));
    const size_t scratchBytes = WorkerPieceBytes(SmoothScratchBytes(w.pixelType, w.W, w.Wd));
    const size_t tableBytes = WorkerPieceBytes(4 * static_cast<size_t>(w.Wd));
    const size_t ownBytes = sumBytes + tableBytes + scratchBytes;
    HeapBuffer memory(static_cast<size_t>(workers) * ownBytes, true);
    if (!memory) return ERR_NO_MEMORY;
    return RunInRounds(
        static_cast<uint32_t>(w.Hd), RoundLines(workers, bytesPerLine), workers,
        [&](uint32_t y, uint32_t) {
            return reports.stepCancels(static_cast<int32_t>(y)) ? ERR_CANCELLED : 0;
        },
        [&](int32_t task, uint32_t first, uint32_t last, uint32_t) -> int32_t {
            uint8_t *own = memory.get() + static_cast<size_t>(task) * ownBytes;
            return AverageRun(w, plans[task]->plan(), static_cast<int32_t>(first), static_cast<int32_t>(last),
                              reinterpret_cast<int64_t *>(own), own + sumBytes, own + sumBytes + tableBytes,
                              nullptr);
        });
}

// Fills destination lines 0 ... Hd - 1 in order, with one step call before
// each.  Only the first table is used: it holds the line last resampled,
// which is where the next band starts.  The accumulator of one sum a
// sample (sized for 64-bit sums, whichever width the bands take) is the
// call's one allocation that it needs; the column plan it goes on without.
int32_t AverageBands(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W, int32_t H,
                     int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable, ProgressCallback progress,
                     int32_t bitOffset, bool wide) {
    if (!SmoothSizesValid(W, H, Wd, Hd)) return ERR_BAD_PARAMETER;
    if (!scratch || !firstTable) return ERR_BAD_PARAMETER;
    const Progress reports(progress);

    // At most 4 x 65,535 sums of 8 bytes: far below 2^32 bytes.
    StoreBlock accumulator(IMG_MEM_MOVABLE | IMG_MEM_ZEROINIT,
                           static_cast<uint32_t>(SamplesOf(pixelType, Wd) * sizeof(int64_t)));
    if (!accumulator) return ERR_NO_MEMORY;
    // Halving both ways has a closed form; the wide walk stays the reference
    // that the tests hold it to.
    if (!wide && HalvesExactly(pixelType, W, H, Wd, Hd))
        return HalveImage(pixelType, source, destinationAccess, H, Wd, Hd, progress, bitOffset);
    // Chosen only for the walk, so that the report names what runs.
    const BandRoutines band = RoutinesForType(pixelType, H, Wd, Hd, wide);
    const BandWork work{pixelType, source, destinationAccess, W, H, Wd, Hd, bitOffset, &band};

    // The work grows with the source lines read and resampled, whatever the
    // destination's size.
    const uint64_t sourceBytes = uint64_t{static_cast<uint32_t>(H)} *
                                 (PackedLineBytes(pixelType, W) + ResampledLineBytes(pixelType, Wd));
    const int32_t workers = WorkersFor(sourceBytes);
    if (workers > 1) return AverageOnWorkers(work, reports, workers, sourceBytes / static_cast<uint32_t>(Hd));
    const PlannedColumns columns(W, Wd, pixelType);
    return AverageRun(work, columns.plan(), 0, Hd, accumulator.as<int64_t>(), firstTable, scratch, &reports);
}

}  // namespace

// Returns 0, ERR_NO_MEMORY (no accumulator; before any report or read),
// ERR_CANCELLED, ERR_NO_ACCESS (no source or destination line), or
// ERR_BAD_PARAMETER for a size outside 1 ... 65,535 or a missing buffer.
int32_t AreaAverageScaleImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                              int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                              uint8_t *, ProgressCallback progress, int32_t bitOffset) {
    return AverageBands(pixelType, source, destinationAccess, W, H, Wd, Hd, scratch, firstTable, progress,
                        bitOffset, false);
}

int32_t AreaAverageScaleImageWide(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                                  int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                                  uint8_t *, ProgressCallback progress, int32_t bitOffset) {
    return AverageBands(pixelType, source, destinationAccess, W, H, Wd, Hd, scratch, firstTable, progress,
                        bitOffset, true);
}

}  // namespace kep
