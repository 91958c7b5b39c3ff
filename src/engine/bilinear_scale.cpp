// BilinearScaleImage: smooth enlargement in height.  Each needed source line
// is resampled to the destination width once, the two that enclose the
// current destination line are held in the engine's tables, and each
// destination line is a blend of the two.
//
//   LinePosition: where destination line y lies on the source's line axis
//   HeldLineBytes: what moves from the second table to the first
//   LineBlend / Reported / PlanBlend: the blend's form, chosen once a call
//   BlendIntoLine: one destination line by that form
//   BlendRun: destination lines first ... last - 1 from tables of its own
//   BilinearScaleImage: on one thread, or in rounds on the workers

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/line_rounds.h"
#include "engine/smooth_drivers.h"
#include "engine/smooth_lines.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "kernels/blend/lines.h"
#include "kernels/kernel_table.h"
#include "lines/line_plan.h"

namespace kep {
namespace {

// p = (H - 1) * y / (Hd - 1), from single-precision operands, evaluated in
// double and kept in single precision.  That rounding is what the weights
// come from (H = 3 -> Hd = 7 gives line 5 the weight 169, not 170), and in
// sources of 16,380 lines or more it can make the upper line skip one.
float LinePosition(int32_t y, int32_t H, int32_t Hd) {
    if (Hd == 1) return 0.0f;
    const double lines = static_cast<float>(H - 1);
    const double at = static_cast<float>(y);
    const double span = static_cast<float>(Hd - 1);
    return static_cast<float>(lines * at / span);
}

// The store's length of one destination line, but never more than one
// resampled line: an aligned destination reports its padded length, which
// can exceed the 4 x Wd bytes the tables have.
size_t HeldLineBytes(int32_t pixelType, int32_t destinationAccess, int32_t Wd) {
    const size_t resampled = ResampledLineBytes(pixelType, Wd);
    if (pixelType == KEP_TYPE_BILEVEL) return resampled;
    int32_t length = 0;
    if (ImgGetInfo(destinationAccess, IMG_INFO_ACCESS_LINE_BYTES, 0, 0, &length) < 0 || length < 0)
        return resampled;
    return std::min(static_cast<size_t>(length), resampled);
}

// The blend of a call's lines, chosen once when the call begins
// (kernels/blend/lines.h): a destination line is the store's and the tables
// are the call's own, so the lines always lie apart.  Bytes of types 3 and
// 7 are separate channels, blended as one run of 3 or 4 x Wd bytes.  Bilevel
// lines are blended and packed in one pass, a pixel set above the midpoint
// 127 of 0 and 255, so that interpolation keeps edges where they are.
struct LineBlend {
    BlendBytesRoutine bytes = nullptr;  // 8-bit samples, or bilevel (packed)
    BlendGray16Routine gray16 = nullptr;
    BlendFloatRoutine floats = nullptr;
    size_t samples = 0;  // a line's
};

template <typename Form>
const Form &Reported(const Form &form, const char *layout, int32_t H, int32_t Hd, CpuLevel level) {
    ReportForm("blend", layout, H, Hd, form.name, level);
    return form;
}

LineBlend PlanBlend(int32_t pixelType, int32_t Wd, int32_t H, int32_t Hd) {
    const CpuLevel level = CpuLevelInUse();
    const BlendLines apart{true};
    LineBlend blend;
    blend.samples = static_cast<size_t>(Wd);
    switch (pixelType) {
    case KEP_TYPE_BILEVEL:
        blend.bytes = Reported(ChooseBlendBilevel(apart, level), "bilevel", H, Hd, level).run;
        break;
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE:
    case KEP_TYPE_RGB:
    case KEP_TYPE_QUAD: {
        const char *layout = pixelType == KEP_TYPE_RGB    ? "rgb"
                             : pixelType == KEP_TYPE_QUAD ? "quad"
                                                          : "gray8";
        blend.bytes = Reported(ChooseBlendBytes(apart, level), layout, H, Hd, level).run;
        blend.samples *= pixelType == KEP_TYPE_RGB ? 3 : pixelType == KEP_TYPE_QUAD ? 4 : 1;
        break;
    }
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16:
        blend.gray16 = Reported(ChooseBlendGray16(apart, level), "gray16", H, Hd, level).run;
        break;
    case KEP_TYPE_FLOAT:
        blend.floats = Reported(ChooseBlendFloat(apart, level), "float", H, Hd, level).run;
        break;
    default: break;
    }
    return blend;
}

// The lower line's weight f is in 1/256.
void BlendIntoLine(const LineBlend &blend, uint8_t *line, const uint8_t *first, const uint8_t *second,
                   int32_t f) {
    const uint32_t fraction = static_cast<uint32_t>(f);
    if (blend.bytes) {
        blend.bytes(line, first, second, blend.samples, fraction);
    } else if (blend.gray16) {
        blend.gray16(reinterpret_cast<uint16_t *>(line), reinterpret_cast<const uint16_t *>(first),
                     reinterpret_cast<const uint16_t *>(second), blend.samples, fraction);
    } else if (blend.floats) {
        blend.floats(reinterpret_cast<float *>(line), reinterpret_cast<const float *>(first),
                     reinterpret_cast<const float *>(second), blend.samples, fraction);
    }
}

// Where destination line y lies: the upper source line r, the lower n and
// the lower line's weight f.
struct Mix {
    int32_t r, n, f;
};
Mix MixOf(int32_t y, int32_t H, int32_t Hd) {
    const float p = LinePosition(y, H, Hd);
    const int32_t r = static_cast<int32_t>(p);
    // The scale is 255, not 256: f runs from 0 to 254.
    const int32_t f =
        static_cast<uint8_t>(static_cast<int32_t>((static_cast<double>(p) - static_cast<double>(r)) * 255.0));
    return Mix{r, r + 1 >= H ? H - 1 : r + 1, f};
}

// Destination lines first ... last - 1 with a scratch line and two tables
// of its own, started afresh: the first table gets line r of `first`
// resampled, the second line n; later lines move on as the one-thread loop
// does (r grows by at most one a line while enlarging).  The resampled
// lines are the same bytes whoever makes them, so each line gets the
// one-thread blend.
int32_t BlendRun(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W, int32_t H,
                 int32_t Wd, int32_t Hd, int32_t first, int32_t last, uint8_t *scratch, uint8_t *upper,
                 uint8_t *lower, int32_t bitOffset, const LinePlan *plan, const LineBlend &blend) {
    int32_t held = -1;
    for (int32_t y = first; y < last; ++y) {
        const Mix mix = MixOf(y, H, Hd);
        if (mix.r != held) {
            if (held >= 0 && mix.r == held + 1) {
                std::swap(upper, lower);
            } else {
                const uint8_t *line = ImgLine(source, mix.r);
                if (!line) return ERR_NO_ACCESS;
                ResampleSourceLine(pixelType, line, W, upper, Wd, scratch, bitOffset, plan);
            }
            held = mix.r;
            const uint8_t *line = ImgLine(source, mix.n);
            if (!line) return ERR_NO_ACCESS;
            ResampleSourceLine(pixelType, line, W, lower, Wd, scratch, bitOffset, plan);
        }
        uint8_t *destination = ImgLine(destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;
        BlendIntoLine(blend, destination, upper, lower, mix.f);
    }
    return 0;
}

// The driver on `workers` threads: a round's step calls here, in order, then
// its lines in contiguous runs, one run a task, each with its own scratch
// line (zero-filled, as the engine's), tables and column plan.
int32_t BlendOnWorkers(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W, int32_t H,
                       int32_t Wd, int32_t Hd, const Progress &reports, int32_t bitOffset, int32_t workers,
                       size_t lineBytes, const LineBlend &blend) {
    // A plan's working lines are rewritten by every line it resamples: one
    // plan a run.
    std::optional<PlannedColumns> plans[kMostRoundTasks];
    for (int32_t t = 0; t < workers; ++t) plans[t].emplace(W, Wd, pixelType);
    const size_t scratchBytes = WorkerPieceBytes(SmoothScratchBytes(pixelType, W, Wd));
    const size_t tableBytes = WorkerPieceBytes(4 * static_cast<size_t>(Wd));
    const size_t ownBytes = scratchBytes + 2 * tableBytes;
    HeapBuffer memory(static_cast<size_t>(workers) * ownBytes, true);
    if (!memory) return ERR_NO_MEMORY;
    // Blending costs a few times a copy a byte.
    return RunInRounds(
        static_cast<uint32_t>(Hd), RoundLines(workers, 4 * lineBytes), workers,
        [&](uint32_t y, uint32_t) {
            return reports.stepCancels(static_cast<int32_t>(y)) ? ERR_CANCELLED : 0;
        },
        [&](int32_t task, uint32_t first, uint32_t last, uint32_t) -> int32_t {
            uint8_t *own = memory.get() + static_cast<size_t>(task) * ownBytes;
            return BlendRun(pixelType, source, destinationAccess, W, H, Wd, Hd, static_cast<int32_t>(first),
                            static_cast<int32_t>(last), own, own + scratchBytes,
                            own + scratchBytes + tableBytes, bitOffset, plans[task]->plan(), blend);
        });
}

}  // namespace

// Fills destination lines 0 ... Hd - 1 in order, each a mix of source lines
// r = floor(p) and r + 1 (the last line clamped), with one step call before
// each.  The first table holds source line r resampled, the second the line
// below it; a new r moves the second table's line up (or swaps the tables)
// and resamples the next one, so each source line is resampled once (the
// last one twice).
// Returns 0, ERR_CANCELLED, ERR_NO_ACCESS (no source or destination line), or
// ERR_BAD_PARAMETER for a size outside 1 ... 65,535 or a missing buffer.
// Allocates only the column plan, and goes on without it when it cannot.
int32_t BilinearScaleImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W, int32_t H,
                           int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *firstTable,
                           uint8_t *secondTable, ProgressCallback progress, int32_t bitOffset) {
    if (!SmoothSizesValid(W, H, Wd, Hd)) return ERR_BAD_PARAMETER;
    if (!scratch || !firstTable || !secondTable) return ERR_BAD_PARAMETER;
    const Progress reports(progress);
    const size_t heldBytes = HeldLineBytes(pixelType, destinationAccess, Wd);
    const size_t resampledBytes = ResampledLineBytes(pixelType, Wd);
    // Where the
    // destination's lines are shorter than a resampled line the tables
    // carry bytes from line to line, so those calls stay on one thread.
    const int32_t workers =
        heldBytes == resampledBytes ? WorkersFor(uint64_t{static_cast<uint32_t>(Hd)} * heldBytes) : 1;
    const LineBlend blend = PlanBlend(pixelType, Wd, H, Hd);
    if (workers > 1)
        return BlendOnWorkers(pixelType, source, destinationAccess, W, H, Wd, Hd, reports, bitOffset, workers,
                              heldBytes, blend);
    const PlannedColumns columns(W, Wd, pixelType);

    const uint8_t *line = ImgLine(source, 0);
    if (!line) return ERR_NO_ACCESS;
    ResampleSourceLine(pixelType, line, W, secondTable, Wd, scratch, bitOffset, columns.plan());

    int32_t held = -1;
    for (int32_t y = 0; y < Hd; ++y) {
        if (reports.stepCancels(y)) return ERR_CANCELLED;
        const float p = LinePosition(y, H, Hd);
        const int32_t r = static_cast<int32_t>(p);
        // The scale is 255, not 256: f runs from 0 to 254.
        const int32_t f = static_cast<uint8_t>(
            static_cast<int32_t>((static_cast<double>(p) - static_cast<double>(r)) * 255.0));
        const int32_t n = r + 1 >= H ? H - 1 : r + 1;
        if (r != held) {
            // Where the whole resampled line moves up, the tables trade
            // places instead: the same bytes without the copy.
            if (heldBytes == resampledBytes) std::swap(firstTable, secondTable);
            else std::memcpy(firstTable, secondTable, heldBytes);
            held = r;
            line = ImgLine(source, n);
            if (!line) return ERR_NO_ACCESS;
            ResampleSourceLine(pixelType, line, W, secondTable, Wd, scratch, bitOffset, columns.plan());
        }
        uint8_t *destination = ImgLine(destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;
        BlendIntoLine(blend, destination, firstTable, secondTable, f);
    }
    return 0;
}

}  // namespace kep
