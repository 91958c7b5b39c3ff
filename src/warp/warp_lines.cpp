// The warp's line loop and the whole warp.
//
//   ResampleLine                             one destination line's spans
//   WarpScanLinesOnWorkers / WarpScanLines   the line loop with progress, on
//                                            one thread or in rounds on the
//                                            workers (engine/line_rounds.h)
//   WarpImage                                checks, source access, mapping,
//                                            the call's choice of forms

#include <cstddef>
#include <cstring>

#include "engine/line_rounds.h"
#include "interfaces/cpu_features.h"
#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "warp/quad_warp.h"
#include "warp/source_lines.h"

namespace kep {

namespace {

// Resamples the spans of destination line y into it from `source` (the
// state's, or a worker's with its kept lines): 0 or -998.
int32_t ResampleLine(const WarpState &state, const SpanSource &source, const WarpJob &job, int32_t target,
                     int32_t y, const Span *spans, int32_t spanCount) {
    if (spanCount == 0) return 0;
    uint8_t *line = ImgLine(target, y);
    if (!line) return ERR_NO_ACCESS;
    const int32_t type = job.pixelType;
    const size_t pixelBytes = type == KEP_TYPE_BILEVEL ? 0 : static_cast<size_t>(BytesPerPixel(type));
    for (int32_t k = 0; k < spanCount; ++k) {
        const Span &span = spans[k];
        uint8_t *pixel = line + static_cast<size_t>(span.xs) * pixelBytes;
        if (state.blend) {
            SourceLines lines;
            if (!state.blend(pixel, span.entries, span.xe, span.xs, source, lines)) return ERR_NO_ACCESS;
        } else if (!ResampleSpan(pixel, span.entries, span.xe, span.xs, type, source)) {
            return ERR_NO_ACCESS;
        }
    }
    return 0;
}

// The most memory the workers' line sets may take together; beyond it a
// call uses fewer workers (a set is about 128 bytes a column).
constexpr size_t kMostWorkerSetBytes = size_t{64} << 20;

// The line loop on `workers` threads, in rounds (RunInRounds): a round's
// step calls are made here, in order; then its lines are mapped and
// resampled in contiguous runs, one run a task, each task with line sets of
// its own, mapping lines that step together four at a time as the
// one-thread loop does (the same entries).  Each worker also keeps the
// source line pointers the store gives it, one for each line of the frame
// and the one below the last (entries sample lines up to the frame's
// height), so that it asks for a line once a call rather than every time a
// pixel moves onto it: at 30 degrees that is every other pixel, and the
// request was about a tenth of a turn's instructions.  The store gives a
// line the same pointer for the image's life, and a line it refuses is
// refused at the first request, so the answer to a failed line stays the
// one-thread run's.
int32_t WarpScanLinesOnWorkers(const WarpState &state, int32_t target, const WarpJob &job, const Quad &d,
                               const Bounds &b, const Progress &progress, int32_t workers) {
    const int32_t lines = b.maxY - b.minY + 1;
    const size_t columns = static_cast<size_t>(b.maxX - b.minX + 1);
    const bool together = LinesStepTogether(state.entryForm, state.map);
    const int32_t sets = together ? kMappedLines : 1;
    const size_t entryBytes = static_cast<size_t>(sets) * columns * (sizeof(SpanEntry) + sizeof(Span));
    const size_t keptLines = static_cast<size_t>(job.frameHeight > state.source.lastLine
                                                     ? job.frameHeight
                                                     : state.source.lastLine) +
                             2;
    const size_t setBytes = WorkerPieceBytes(entryBytes + keptLines * sizeof(const uint8_t *));
    const size_t fit = kMostWorkerSetBytes / setBytes;
    if (fit < static_cast<size_t>(workers)) workers = fit < 1 ? 1 : static_cast<int32_t>(fit);
    HeapBuffer buffer(static_cast<size_t>(workers) * setBytes);
    if (!buffer) return ERR_NO_MEMORY;
    for (int32_t task = 0; task < workers; ++task)
        std::memset(buffer.get() + static_cast<size_t>(task) * setBytes + entryBytes, 0,
                    keptLines * sizeof(const uint8_t *));

    const int32_t type = job.pixelType;
    const size_t pixelBytes = type == KEP_TYPE_BILEVEL ? 1 : static_cast<size_t>(BytesPerPixel(type));
    // Warping costs far more a byte than copying: a quarter of a copy's
    // round keeps the progress moving as often.
    const int32_t roundLines = static_cast<int32_t>(RoundLines(workers, 4 * columns * pixelBytes));
    const int32_t firstStep = lines / 10;
    return RunInRounds(
        static_cast<uint32_t>(lines), static_cast<uint32_t>(roundLines), workers,
        [&](uint32_t i, uint32_t) -> int32_t {
            return progress.stepCancels(firstStep + static_cast<int32_t>(i)) ? ERR_CANCELLED : 0;
        },
        [&](int32_t task, uint32_t firstLine, uint32_t lastLine, uint32_t) -> int32_t {
            uint8_t *mine = buffer.get() + static_cast<size_t>(task) * setBytes;
            SpanEntry *entrySets[kMappedLines];
            Span *spanSets[kMappedLines];
            for (int32_t j = 0; j < sets; ++j) {
                entrySets[j] = reinterpret_cast<SpanEntry *>(mine) + j * columns;
                spanSets[j] =
                    reinterpret_cast<Span *>(mine + sets * columns * sizeof(SpanEntry)) + j * columns;
            }
            int32_t counts[kMappedLines] = {};
            SpanSource source = state.source;
            source.kept = reinterpret_cast<const uint8_t **>(mine + entryBytes);
            const auto last = static_cast<int32_t>(lastLine);
            for (auto i = static_cast<int32_t>(firstLine); i < last;) {
                const int32_t y = b.maxY - i;
                int32_t ready = 1;
                if (together && last - i >= kMappedLines) {
                    const int32_t ys[kMappedLines] = {y, y - 1, y - 2, y - 3};
                    MapScanLines(state, job, d, ys, entrySets, spanSets, counts);
                    ready = kMappedLines;
                } else {
                    counts[0] = MapScanLine(state, job, entrySets[0], spanSets[0], d, y);
                }
                for (int32_t set = 0; set < ready; ++set, ++i)
                    if (int32_t code =
                            ResampleLine(state, source, job, target, b.maxY - i, spanSets[set], counts[set]))
                        return code;
            }
            return 0;
        });
}

}  // namespace

int32_t WarpScanLines(const WarpState &state, int32_t destination, const WarpJob &job, const Quad &d,
                      const ProgressInfo *info) {
    Progress progress(info);
    if (destination < 0) return ERR_BAD_PARAMETER;
    Bounds b;
    if (!ClipBounds(d.p, kQuadCorners, job.destWidth - 1, job.destHeight - 1, &b)) return ERR_BAD_PARAMETER;
    const int32_t lines = b.maxY - b.minY + 1;
    const size_t columns = static_cast<size_t>(b.maxX - b.minX + 1);
    const int32_t type = job.pixelType;
    const int32_t workers = WorkersFor(uint64_t{static_cast<uint32_t>(lines)} *
                                       PackedLineBytes(type, static_cast<int32_t>(columns)));
    if (workers > 1) {
        StoreAccess target(destination, IMG_READ_WRITE);
        if (!target) return ERR_NO_ACCESS;
        return WarpScanLinesOnWorkers(state, target.get(), job, d, b, progress, workers);
    }

    // One block for the whole call: for each line of a set an entry per
    // column of the bounds, and room for the line's spans (at most one per
    // column).  Lines that step together are mapped kMappedLines at a time
    // where as many are left (MapScanLines), the later ones kept for the
    // next turns of the loop: mapping is pure computation, so kept lines
    // that are never resampled (a cancel, a failure) leave nothing behind.
    // Others are mapped one at a time into a set of one line, which stays in
    // the caches.
    const bool together = LinesStepTogether(state.entryForm, state.map);
    const int32_t sets = together ? kMappedLines : 1;
    HeapBuffer buffer(static_cast<size_t>(sets) * columns * (sizeof(SpanEntry) + sizeof(Span)));
    if (!buffer) return ERR_NO_MEMORY;
    SpanEntry *entrySets[kMappedLines];
    Span *spanSets[kMappedLines];
    for (int32_t j = 0; j < sets; ++j) {
        entrySets[j] = buffer.as<SpanEntry>() + j * columns;
        spanSets[j] =
            reinterpret_cast<Span *>(buffer.get() + sets * columns * sizeof(SpanEntry)) + j * columns;
    }
    int32_t counts[kMappedLines] = {};
    int32_t ready = 0, next = 0;  // lines of the sets still to resample, the set of the next

    StoreAccess target(destination, IMG_READ_WRITE);
    if (!target) return ERR_NO_ACCESS;

    const int32_t firstStep = lines / 10;
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t y = b.maxY - i;
        if (progress.stepCancels(firstStep + i)) return ERR_CANCELLED;
        if (ready == 0) {
            if (together && lines - i >= kMappedLines) {
                const int32_t ys[kMappedLines] = {y, y - 1, y - 2, y - 3};
                MapScanLines(state, job, d, ys, entrySets, spanSets, counts);
                ready = kMappedLines;
            } else {
                counts[0] = MapScanLine(state, job, entrySets[0], spanSets[0], d, y);
                ready = 1;
            }
            next = 0;
        }
        const int32_t set = next++;
        --ready;
        if (int32_t code =
                ResampleLine(state, state.source, job, target.get(), y, spanSets[set], counts[set]))
            return code;
    }
    return 0;
}

// ---- The warp -------------------------------------------------------------------

namespace {

bool WithinCoordinateLimit(const Quad &q) {
    for (const Point &p : q.p)
        if (p.x <= -kWarpCoordinateLimit || p.x >= kWarpCoordinateLimit || p.y <= -kWarpCoordinateLimit ||
            p.y >= kWarpCoordinateLimit)
            return false;
    return true;
}

}  // namespace

int32_t WarpImage(int32_t source, const Quad *s, int32_t destination, const Quad *d, const WarpJob &job,
                  const ProgressInfo *progress) {
    if (!s || !d) return ERR_BAD_PARAMETER;
    // Corners this far out describe no picture that fits a store image; they
    // are refused before their products could leave 64 bits.
    if (!WithinCoordinateLimit(*d)) return ERR_BAD_PARAMETER;
    if (!CheckConvex(d->p, kQuadCorners)) return ERR_BAD_PARAMETER;

    WarpState state;
    state.source.lastColumn = s->p[2].x;
    state.source.lastLine = s->p[2].y;
    state.origin = s->p[0];
    Quad atOrigin = *s;
    for (Point &p : atOrigin.p) {
        p.x -= state.origin.x;
        p.y -= state.origin.y;
    }

    // Mode 2 although the source is only read: the store is given the mode
    // its callers have always asked for.  No rectangle: the access addresses
    // the whole frame, the coordinates that s and the valid rectangle use.
    StoreAccess access(source, IMG_READ_WRITE);
    if (!access) return ERR_NO_ACCESS;
    state.source.access = access.get();

    if (SolveMapping(d->p, atOrigin.p, kQuadCorners, &state.map) != 0) return ERR_NO_MAPPING;
    // The forms are chosen once, here; the line loops and workers use them.
    const CpuLevel level = CpuLevelInUse();
    state.entryForm = ChooseEntryForm(level);
    const long sourceWidth = static_cast<long>(state.source.lastColumn) + 1;
    ReportForm("warp mapping", "any", sourceWidth, job.destWidth, EntryFormName(state.entryForm), level);
    state.blend = ChooseSpanBlend(job.pixelType, state.source, level, sourceWidth, job.destWidth);
    return WarpScanLines(state, destination, job, *d, progress);
}

}  // namespace kep
