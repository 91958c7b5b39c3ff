// Nearest-neighbour resizing: code 20 with method 0, and code 21.
//
//   ResampleNearest: one line with the nearest-neighbour routine of its type
//   Ahead: where the next kept line lies, to fetch it early
//   RunNearestResize: the line loop with its row accumulator, on one thread
//     or in rounds on the workers (engine/line_rounds.h)
//
// To a new width, each kept line goes through the call's column table
// (engine/column_table.h), which gives the line routine's bytes without
// its per-pixel walk, by the form the call chooses from its table
// (kernels/nearest/columns.h): where the processor has byte shuffles,
// whole-byte pixels go through the table's blocks (column_blocks.h there),
// bilevel pixels through its bit blocks (bit_blocks.h), as far as they
// reach, and the table does the rest.  At equal widths the line routine
// copies the line.
//
// Destination line k takes source line floor(k * H / Hd); its columns follow
// the line routine of the type (the last source pixel of each group for
// types 0 to 3, the first for types 4 to 7).

#include <algorithm>
#include <cstring>

#include "engine/column_table.h"
#include "engine/engine_pass.h"
#include "engine/line_rounds.h"
#include "interfaces/pixels.h"
#include "kernels/nearest/columns.h"
#include "kepcnv.h"
#include "kepxfm.h"

namespace kep {

namespace {

// Resamples `count` pixels of `source` to `newCount` pixels of `destination`.
// Type 7 goes through the float routine, which moves each 4-byte pixel whole.
void ResampleNearest(int32_t type, uint8_t *destination, const uint8_t *source, int32_t newCount,
                     int32_t count) {
    switch (type) {
    case KEP_TYPE_BILEVEL: KepScaleBilevel(destination, source, newCount, count); break;
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE: KepScaleGray(destination, source, newCount, count); break;
    case KEP_TYPE_RGB: KepScaleChunks(destination, source, newCount, count); break;
    case KEP_TYPE_GRAY12:
        KepScaleGray12(reinterpret_cast<uint16_t *>(destination), reinterpret_cast<const uint16_t *>(source),
                       newCount, count);
        break;
    case KEP_TYPE_GRAY16:
        KepScaleGray16(reinterpret_cast<uint16_t *>(destination), reinterpret_cast<const uint16_t *>(source),
                       newCount, count);
        break;
    default:
        KepScaleFloat(reinterpret_cast<float *>(destination), reinterpret_cast<const float *>(source),
                      newCount, count);
        break;
    }
}

// The distance in bytes from `line` (source line y) to the source line of
// destination line next + 1, the next kept line where lines are not
// repeated, guessed from the distance per line between the last kept line
// and this one (stores keep lines at a fixed distance; a wrong guess only
// fetches bytes nobody reads); 0 where there is no guess or no next line.
// Reading ahead of the kept lines keeps more of the memory's latency
// overlapped than the processor's own fetching, which starts afresh on
// every line it skips to.
uintptr_t Ahead(const uint8_t *line, uint32_t y, const uint8_t *lastKept, uint32_t lastY, uint32_t next,
                uint32_t H, uint32_t Hd) {
    if (!lastKept || y == lastY || next + 1 >= Hd) return 0;
    // Lines may lie at falling addresses (bottom-up stores): the distance
    // is signed, and added modulo 2^N.
    const intptr_t apart =
        static_cast<intptr_t>(reinterpret_cast<uintptr_t>(line) - reinterpret_cast<uintptr_t>(lastKept));
    const intptr_t perLine = apart / static_cast<intptr_t>(y - lastY);
    const uint32_t coming = static_cast<uint32_t>(uint64_t{next + 1} * H / Hd);
    return coming > y ? static_cast<uintptr_t>(perLine) * (coming - y) : 0;
}

}  // namespace

// Each kept line is resampled straight into the first destination line that
// takes it, which holds the same bytes the scratch line would.  A bilevel
// line whose rectangle starts inside a byte (bit offset p != 0) starts at
// bit p, as the orientation codes do: the column table counts from there,
// and at equal widths the line is first realigned into the scratch line
// ((W + 7) / 8 of its M + 7 bytes).
int32_t RunNearestResize(const EnginePass &pass) {
    const int32_t type = pass.pixelType;
    const uint32_t W = pass.width, H = pass.height, Wd = pass.newWidth, Hd = pass.newHeight;
    const size_t lineBytes = PackedLineBytes(type, static_cast<int32_t>(Wd));
    uint8_t *realigned = pass.buffer;

    // acc runs below Hd + H (at most 131,070): it cannot overflow.
    int32_t acc = 0;
    const int32_t rows = static_cast<int32_t>(Hd), advance = static_cast<int32_t>(H);
    uint32_t next = 0;
    // The columns' plan and form, once a call: the blocks are planned
    // wherever the call has room for them, and the table's choice says
    // whether they run.
    const uint32_t pixelBytes = type == KEP_TYPE_BILEVEL ? 0 : static_cast<uint32_t>(BytesPerPixel(type));
    NearestColumns columns{type, pixelBytes,    W, Wd, pass.columnTable, pass.columnBlocks, 0,
                           0,    BitBlockPlan{}};
    NearestRoutine columnForm = nullptr;
    if (pass.columnTable) {
        FillColumnTable(pass.columnTable, type, Wd, W, pass.bitOffset);
        if (pass.columnBlocks)
            columns.blockCount = PlanColumnBlocks(pass.columnBlocks, pass.columnBlockCapacity,
                                                  pass.columnTable, pixelBytes, Wd, W, &columns.blocksCover);
        if (pass.bitBlocks)
            columns.bits = PlanBitBlocks(pass.bitBlocks, pass.columnTable, Wd, (pass.bitOffset + W + 7) / 8);
        columnForm = ChooseNearest(columns, CpuLevelInUse()).run;
    }
    // Resamples source line `line` into destination line `out`; `ahead` as
    // Ahead gives it (0: no guess).
    auto resample = [&](uint8_t *out, const uint8_t *line, uintptr_t ahead) {
        if (columnForm) {
            columnForm(columns, out, line, ahead);
        } else {
            if (type == KEP_TYPE_BILEVEL && pass.bitOffset != 0) {
                CnvAlignBits(realigned, line, static_cast<int32_t>(W), static_cast<int32_t>(pass.bitOffset));
                line = realigned;
            }
            ResampleNearest(type, out, line, static_cast<int32_t>(Wd), static_cast<int32_t>(W));
        }
    };

    // The scratch line that realigns bilevel lines is one: that rare case
    // (equal widths, a rectangle starting inside a byte) stays on one thread.
    const bool sharedScratch = !pass.columnTable && type == KEP_TYPE_BILEVEL && pass.bitOffset != 0;
    const int32_t workers = sharedScratch ? 1 : WorkersFor(uint64_t{Hd} * lineBytes);
    if (workers > 1) {
        // A round: the step calls and source lines on this thread, in order,
        // with the destination lines each source line gives (the
        // accumulator's run, as on one thread); then the round's source
        // lines resampled in contiguous runs, one run a task.
        // Each source line gives Hd / H destination lines on average.
        const uint32_t roundLines = RoundLines(workers, uint64_t{Hd} * lineBytes / H);
        const uint8_t *lines[kMostRoundLines];
        uint32_t firstOut[kMostRoundLines], outCount[kMostRoundLines];
        return RunInRounds(
            H, roundLines, workers,
            [&](uint32_t y, uint32_t i) -> int32_t {
                if (int32_t result = NextSourceLine(pass, y, &lines[i])) return result;
                firstOut[i] = next;
                for (; acc < rows && next < Hd; ++next, acc += advance) {}
                outCount[i] = next - firstOut[i];
                acc -= rows;
                return 0;
            },
            [&](int32_t, uint32_t first, uint32_t last, uint32_t roundFirst) -> int32_t {
                for (uint32_t i = first - roundFirst; i < last - roundFirst; ++i) {
                    const uint8_t *kept = nullptr;
                    for (uint32_t k = firstOut[i]; k < firstOut[i] + outCount[i]; ++k) {
                        uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(k));
                        if (!out) return ERR_NO_ACCESS;
                        if (kept) {
                            std::memcpy(out, kept, lineBytes);
                        } else {
                            resample(out, lines[i], 0);
                            kept = out;
                        }
                    }
                }
                return 0;
            });
    }
    // The last kept line and its number, from which the distance between
    // lines, and so where the next kept line lies, is guessed.
    const uint8_t *lastKept = nullptr;
    uint32_t lastY = 0;
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t *line;
        if (int32_t result = NextSourceLine(pass, y, &line)) return result;
        // The first destination line that repeats a kept line receives the
        // resampled pixels directly; the others copy that line.
        const uint8_t *kept = nullptr;
        for (; acc < rows && next < Hd; ++next, acc += advance) {
            uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(next));
            if (!out) return ERR_NO_ACCESS;
            if (kept) {
                std::memcpy(out, kept, lineBytes);
                continue;
            }
            resample(out, line,
                     columnForm && !columns.bits.count ? Ahead(line, y, lastKept, lastY, next, H, Hd) : 0);
            kept = out;
        }
        if (kept) {
            lastKept = line;
            lastY = y;
        }
        acc -= rows;
    }
    return 0;
}

}  // namespace kep
