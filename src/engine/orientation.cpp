// The six orientation codes of the engine: mirror, flip, transpose, the two
// quarter turns and the half turn.
//
//   MoveLine: one line of codes 1, 2 and 6
//   OrientLines: codes 1, 2 and 6, one source line to one destination line,
//     on one thread or in rounds on the workers (engine/line_rounds.h)
//   TransposeStrips: codes 3, 4 and 5, a strip of source lines at a time,
//     its destination blocks shared among the workers
//   RunOrientation
//
// Bilevel lines are moved packed throughout, a word or a byte of pixels at a
// time, giving the bits that unpacking to a byte a pixel and packing again
// would (engine/bilevel_lines.h, engine/strip_columns.h).

#include <cstring>

#include "engine/bilevel_lines.h"
#include "engine/engine_pass.h"
#include "engine/line_reversal.h"
#include "engine/line_rounds.h"
#include "engine/strip_columns.h"
#include "interfaces/pixels.h"
#include "kernels/mirror/pixels.h"

namespace kep {

namespace {

// Destination lines fetched before the strip's pixels are written to them:
// enough for the widest block that strip_columns moves at once.
constexpr uint32_t kLinesPerBlock = 16;

// Source lines a strip takes.  Each destination line then receives 256
// pixels a strip (bilevel: 512 bits, 64 bytes), several whole cache lines,
// so that its memory is fetched and written about once instead of once per
// few pixels.  More lines measured no faster: the source lines' cache lines
// start competing for the same cache sets (wide lines are often a power of
// two bytes apart).
uint32_t StripRows(int32_t type) { return type == KEP_TYPE_BILEVEL ? 512 : 256; }
constexpr uint32_t kMostStripRows = 512;

// What codes 1, 2 and 6 do to each line, settled once a call: whether the
// pixels are reversed (and, but for bilevel lines, the reversed copy's form
// that does it) and whether the lines are.
struct LineMove {
    bool mirror, flip;
    MirrorRoutine reverse;
};

// One line of codes 1 (mirror), 2 (flip) and 6 (half turn).  Pixels go
// straight from the source line into the destination line, reversed on the
// way for codes 1 and 6: the same bytes as a copy reversed in place, in one
// pass.  Bilevel lines are moved packed, a word of pixels at a time, giving
// the bytes that unpacking and packing again would.
void MoveLine(const LineMove &move, const EnginePass &pass, uint8_t *out, const uint8_t *line) {
    const uint32_t W = pass.width, p = pass.bitOffset;
    if (pass.pixelType == KEP_TYPE_BILEVEL) {
        if (move.mirror) MirrorBilevelLine(out, line, p, W);
        else CopyBilevelLine(out, line, p, W);
    } else if (move.mirror) {
        move.reverse(out, line, W);
    } else {
        std::memcpy(out, line, static_cast<size_t>(BytesPerPixel(pass.pixelType)) * W);
    }
}

// Codes 1, 2 and 6 on `workers` threads, in rounds (RunInRounds): the step
// calls and the source lines of a round on this thread, in order, then the
// round's lines moved in runs on the workers.
int32_t OrientLinesOnWorkers(const LineMove &move, const EnginePass &pass, int32_t workers) {
    const uint32_t H = pass.height;
    const uint32_t roundLines =
        RoundLines(workers, PackedLineBytes(pass.pixelType, static_cast<int32_t>(pass.width)));
    const uint8_t *lines[kMostRoundLines];
    return RunInRounds(
        H, roundLines, workers,
        [&](uint32_t y, uint32_t slot) { return NextSourceLine(pass, y, &lines[slot]); },
        [&](int32_t, uint32_t first, uint32_t last, uint32_t roundFirst) -> int32_t {
            for (uint32_t y = first; y < last; ++y) {
                uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(move.flip ? H - 1 - y : y));
                if (!out) return ERR_NO_ACCESS;
                MoveLine(move, pass, out, lines[y - roundFirst]);
            }
            return 0;
        });
}

// Codes 1 (mirror), 2 (flip) and 6 (half turn), a line at a time: step call,
// source line, destination line, as the store is asked on one thread.  The
// reversed copy's form is chosen here, once a call.
int32_t OrientLines(int32_t operation, const EnginePass &pass) {
    LineMove move{operation != KEP_ORIENT_FLIP, operation != KEP_ORIENT_MIRROR, nullptr};
    if (move.mirror && pass.pixelType != KEP_TYPE_BILEVEL)
        move.reverse = ChooseMirror(static_cast<size_t>(BytesPerPixel(pass.pixelType)),
                                    MirrorLine{pass.width}, CpuLevelInUse())
                           .run;
    const uint32_t H = pass.height;
    const int32_t workers =
        WorkersFor(uint64_t{H} * PackedLineBytes(pass.pixelType, static_cast<int32_t>(pass.width)));
    if (workers > 1) return OrientLinesOnWorkers(move, pass, workers);

    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t *line;
        if (int32_t result = NextSourceLine(pass, y, &line)) return result;
        uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(move.flip ? H - 1 - y : y));
        if (!out) return ERR_NO_ACCESS;
        MoveLine(move, pass, out, line);
    }
    return 0;
}

// Codes 3 (transpose), 4 (quarter turn counter-clockwise) and 5 (clockwise).
// A strip is a run of consecutive source lines, each read once with its step
// call; then every destination line is fetched once and receives the
// strip's pixels of its column of the source:
//   code 3: destination line r, columns y ... y + n - 1 ascending;
//   code 4: destination line W - 1 - r, columns ascending;
//   code 5: destination line r, columns H - 1 - y descending.
// Code 3 thus needs no reversal of the strip rows: reversing each row and
// taking line W - 1 - r would write the same pixel to the same place.
//
// The store never moves an image's pixels while it lives, so the strip's
// rows are the source lines where the store keeps them, not copies: a strip
// then costs no memory and can take as many lines as make each destination
// line's share whole cache lines (StripRows), where a copied 64 KB strip
// holds only two lines of a wide colour image.  The frame still sizes and
// allocates its 64 KB strip buffer (a failure there is the call's failure);
// this sweep leaves it unused.  A stopped strip writes nothing.
int32_t TransposeStrips(int32_t operation, const EnginePass &pass) {
    const uint32_t W = pass.width, H = pass.height, p = pass.bitOffset;
    const int32_t type = pass.pixelType;
    const size_t pixelBytes = static_cast<size_t>(BytesPerPixel(type));
    const bool reverseLines = operation == KEP_ORIENT_TURN_LEFT;
    const bool reverseColumns = operation == KEP_ORIENT_TURN_RIGHT;
    const uint32_t stripRows = StripRows(type);
    // The strip's rows are read on this thread, in order, as on one thread;
    // only the destination lines are shared out.
    const int32_t workers = WorkersFor(uint64_t{W} * PackedLineBytes(type, static_cast<int32_t>(H)));

    const uint8_t *rows[kMostStripRows];
    for (uint32_t y = 0; y < H;) {
        uint32_t n = 0;
        for (; n < stripRows && y + n < H; ++n)
            if (int32_t result = NextSourceLine(pass, y + n, &rows[n])) return result;

        // Destination lines are fetched in order, a block at a time, so that
        // the strip's pixels for a block can be moved together.  Columns
        // are unsigned: a destination line is up to 65,535 wide.
        const StripColumns columns{rows, n, reverseColumns ? H - 1 - y : y, reverseColumns ? -1 : 1};
        // Destination blocks first ... last - 1: each block's lines are
        // written by one thread only.
        auto writeBlocks = [&](uint32_t first, uint32_t last) -> int32_t {
            uint8_t *out[kLinesPerBlock];
            for (uint32_t b = first; b < last; ++b) {
                const uint32_t r0 = b * kLinesPerBlock;
                const uint32_t lines = W - r0 < kLinesPerBlock ? W - r0 : kLinesPerBlock;
                for (uint32_t i = 0; i < lines; ++i) {
                    const uint32_t r = r0 + i;
                    out[i] = ImgLine(pass.destination, static_cast<int32_t>(reverseLines ? W - 1 - r : r));
                    if (!out[i]) return ERR_NO_ACCESS;
                }
                if (type == KEP_TYPE_BILEVEL) WriteBilevelStripColumns(out, lines, p + r0, columns);
                else WriteStripColumnsSse2(pixelBytes, out, lines, r0, columns);
            }
            return 0;
        };
        const uint32_t blocks = (W + kLinesPerBlock - 1) / kLinesPerBlock;
        if (int32_t result = RunInRuns(blocks, workers, [&](int32_t, uint32_t first, uint32_t last) {
                return writeBlocks(first, last);
            }))
            return result;
        y += n;
    }
    return 0;
}

}  // namespace

int32_t RunOrientation(int32_t operation, const EnginePass &pass) {
    switch (operation) {
    case KEP_ORIENT_TRANSPOSE:
    case KEP_ORIENT_TURN_LEFT:
    case KEP_ORIENT_TURN_RIGHT: return TransposeStrips(operation, pass);
    default: return OrientLines(operation, pass);
    }
}

}  // namespace kep
