// OrientScaleEngine: the frame that every orientation and resize code runs
// in.
//
//   Operation codes and destination sizes
//   Buffer sizes: StripLineBytes, AllocateStrip, ScratchBytes
//   RunSmoothResize: the hand-over to the smooth drivers
//   OrientScaleEngine: set-up, start and range calls, the work, clean-up

#include "engine/engine.h"

#include <algorithm>
#include <cstring>

#include "kernels/nearest/bit_blocks.h"
#include "kernels/nearest/column_blocks.h"
#include "engine/engine_pass.h"
#include "engine/smooth_drivers.h"
#include "frame/frame.h"
#include "interfaces/pixels.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace kep {

namespace {

bool IsTransposing(int32_t operation) {
    return operation == KEP_ORIENT_TRANSPOSE || operation == KEP_ORIENT_TURN_LEFT ||
           operation == KEP_ORIENT_TURN_RIGHT;
}

// The destination size of a code, or false for a code that names no
// operation.
bool DestinationSize(const TransformJob &job, uint32_t W, uint32_t H, uint32_t *Wd, uint32_t *Hd) {
    switch (job.operation) {
    case KEP_ORIENT_MIRROR:
    case KEP_ORIENT_FLIP:
    case KEP_ORIENT_HALF_TURN:
    case kOperationCopy:
        *Wd = W;
        *Hd = H;
        return true;
    case KEP_ORIENT_TRANSPOSE:
    case KEP_ORIENT_TURN_LEFT:
    case KEP_ORIENT_TURN_RIGHT:
        *Wd = H;
        *Hd = W;
        return true;
    case kOperationResize:
        *Wd = static_cast<uint32_t>(job.newWidth) & 0xFFFFu;
        *Hd = static_cast<uint32_t>(job.newHeight) & 0xFFFFu;
        return true;
    default: return false;
    }
}

// Strip rows hold a whole source line: unpacked bilevel lines after up to 7
// bytes of bit offset, every other type as the store keeps it.
size_t StripLineBytes(int32_t type, uint32_t W) {
    return type == KEP_TYPE_BILEVEL ? size_t{W} + 7 : size_t{W} * static_cast<size_t>(BytesPerPixel(type));
}

constexpr size_t kStripBytes = 65536;
constexpr size_t kStripShrink = 4096;

// The strip: 64 KB first, 4 KB less after each failed allocation, for as long
// as one line still fits.  A line longer than 64 KB (a 3-byte line wider than
// 21,845 pixels, say) starts at exactly one line: that keeps the strip at one
// line of memory, which is all the sweep needs to make progress, and the rule
// above then ends the search after that one try.  Returns the size, or 0.
size_t AllocateStrip(HeapBuffer &strip, size_t lineBytes) {
    for (size_t bytes = std::max(kStripBytes, lineBytes);; bytes -= kStripShrink) {
        if (strip.allocate(bytes)) return bytes;
        if (bytes < lineBytes + kStripShrink) return 0;
    }
}

// The scratch line of the non-transposing codes, from M = max(W, Wd): the
// orientation codes unpack bilevel lines into it, nearest-neighbour resizing
// keeps a resampled line there, the smooth drivers use it as they state.
size_t ScratchBytes(int32_t type, uint32_t M, bool smooth) {
    const size_t m = M;
    switch (type) {
    case KEP_TYPE_BILEVEL: return smooth ? 2 * m + 14 : m + 7;
    case KEP_TYPE_GRAY8: return 2 * m;
    case KEP_TYPE_FLOAT: return 5 * m;
    default: return 4 * m;
    }
}

}  // namespace

size_t SmoothScratchBytes(int32_t pixelType, int32_t W, int32_t Wd) {
    return ScratchBytes(pixelType, static_cast<uint32_t>(std::max(W, Wd)), true);
}

namespace {

// Smooth resizing after the start call: the drivers report the destination
// lines, so the range ends at Hd - 1.  A taller destination interpolates
// between lines; the same or a smaller height averages them.
int32_t RunSmoothResize(const EnginePass &pass, uint8_t *firstTable, uint8_t *secondTable) {
    const int32_t W = static_cast<int32_t>(pass.width), H = static_cast<int32_t>(pass.height);
    const int32_t Wd = static_cast<int32_t>(pass.newWidth), Hd = static_cast<int32_t>(pass.newHeight);
    const int32_t bitOffset = static_cast<int32_t>(pass.bitOffset);
    pass.progress.range(Hd - 1);
    if (Hd > H)
        return BilinearScaleImage(pass.pixelType, pass.source, pass.destination, W, H, Wd, Hd, pass.buffer,
                                  firstTable, secondTable, pass.progress.callback(), bitOffset);
    return AreaAverageScaleImage(pass.pixelType, pass.source, pass.destination, W, H, Wd, Hd, pass.buffer,
                                 firstTable, secondTable, pass.progress.callback(), bitOffset);
}

}  // namespace

// The contract is in engine/engine.h.
int32_t OrientScaleEngine(int32_t source, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          const TransformJob *job, const ProgressInfo *progress) {
    if (!job) return ERR_BAD_PARAMETER;
    const Progress reports(progress);
    int32_t type = -1;
    ImgGetInfo(source, IMG_INFO_TYPE, 0, 0, &type);

    // Sizes are 16-bit; unsigned arithmetic keeps a hostile rectangle from
    // overflowing on the way there.
    const uint32_t W = (static_cast<uint32_t>(right) - static_cast<uint32_t>(left) + 1u) & 0xFFFFu;
    const uint32_t H = (static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top) + 1u) & 0xFFFFu;
    uint32_t Wd = 0, Hd = 0;
    if (!DestinationSize(*job, W, H, &Wd, &Hd)) return ERR_BAD_PARAMETER;
    // Only a rectangle that is not one makes a zero here: the store's images
    // are at least 1 x 1, and KepScale refuses a zero size itself.
    if (W == 0 || H == 0 || Wd == 0 || Hd == 0) return ERR_BAD_PARAMETER;
    // Refused before anything is allocated, like a bad code.
    if (type < KEP_TYPE_BILEVEL || type > KEP_TYPE_QUAD) return ERR_UNSUPPORTED;

    const int32_t operation = job->operation;
    const bool transposing = IsTransposing(operation);
    const bool smooth = operation == kOperationResize && job->method != 0;

    // Declared before the buffers, so that a failed destination is destroyed
    // only after they are freed: close, end call, free, destroy.
    PendingImage destination;

    HeapBuffer work, firstTable, secondTable, columns;
    EnginePass pass{};
    pass.source = source;
    pass.pixelType = type;
    pass.bitOffset = type == KEP_TYPE_BILEVEL ? static_cast<uint32_t>(left) & 7u : 0;
    pass.width = W;
    pass.height = H;
    pass.newWidth = Wd;
    pass.newHeight = Hd;
    pass.progress = reports;
    if (transposing) {
        pass.stripLineBytes = StripLineBytes(type, W);
        if (AllocateStrip(work, pass.stripLineBytes) == 0) return ERR_NO_MEMORY;
    } else {
        if (!work.allocate(ScratchBytes(type, std::max(W, Wd), smooth), true)) return ERR_NO_MEMORY;
    }
    if (smooth) {
        // Resampled lines of the drivers: up to four bytes a destination pixel.
        const size_t tableBytes = 4 * size_t{Wd};
        if (!firstTable.allocate(tableBytes) || !secondTable.allocate(tableBytes)) return ERR_NO_MEMORY;
    }
    if (!transposing && !smooth && Wd != W) {
        // Nearest resizing works out each destination column's source once
        // per call: one entry a destination pixel.  At equal widths every
        // kept line is copied as it is, and needs none.
        // Whole-byte pixels also get room for the table's byte shuffles
        // (kernels/nearest/column_blocks.h), in the same block of memory.
        const size_t tableBytes = sizeof(uint32_t) * size_t{Wd};
        // Bilevel pixels get room for their bit shuffles
        // (kernels/nearest/bit_blocks.h).
        const bool bilevel = type == KEP_TYPE_BILEVEL;
        const size_t blocks = bilevel ? 0 : ColumnBlockCapacity(static_cast<size_t>(BytesPerPixel(type)), Wd);
        const size_t bitBlocks = bilevel ? BitBlockCapacity(Wd) : 0;
        if (!columns.allocate(tableBytes + sizeof(ColumnBlock) * blocks + sizeof(BitBlock) * bitBlocks))
            return ERR_NO_MEMORY;
        pass.columnTable = static_cast<uint32_t *>(static_cast<void *>(columns.get()));
        if (bitBlocks)
            pass.bitBlocks = static_cast<BitBlock *>(static_cast<void *>(columns.get() + tableBytes));
        if (blocks) {
            pass.columnBlocks = static_cast<ColumnBlock *>(static_cast<void *>(columns.get() + tableBytes));
            pass.columnBlockCapacity = blocks;
        }
    }
    pass.buffer = work.get();

    uint8_t palette[IMG_PALETTE_BYTES] = {};
    if (type == KEP_TYPE_PALETTE) ImgGetInfo(source, IMG_INFO_PALETTE, 0, 0, palette);
    // The resolution values are copied as they are: a quarter turn exchanges
    // width and height, not the pixels' spacing along each axis as stored.
    const int32_t created = CreateDerivedImage(static_cast<int32_t>(Wd), static_cast<int32_t>(Hd),
                                               DerivedImageFlags(source) | type, job->xResolution,
                                               job->yResolution, palette);
    if (created < 0) return ERR_NO_MEMORY;
    destination.reset(created);
    if (type == KEP_TYPE_FLOAT) {
        uint8_t record[IMG_FLOAT_RECORD_BYTES] = {};
        ImgGetInfo(source, IMG_INFO_FLOAT_RECORD, 0, 0, record);
        ImgSetInfo(created, IMG_INFO_SET_FLOAT_RECORD, 0, 0, record);
    }
    const int32_t whole[4] = {0, 0, static_cast<int32_t>(Wd) - 1, static_cast<int32_t>(Hd) - 1};
    StoreAccess access(created, IMG_READ_WRITE, whole);
    if (!access) return ERR_NO_ACCESS;
    pass.destination = access.get();

    reports.start();
    int32_t result;
    if (smooth) {
        result = RunSmoothResize(pass, firstTable.get(), secondTable.get());
    } else {
        reports.range(static_cast<int32_t>(H) - 1);
        result = operation == kOperationResize || operation == kOperationCopy
                     ? RunNearestResize(pass)
                     : RunOrientation(operation, pass);
    }

    // Clean-up: the end call comes after the access is closed, and before
    // the buffers go and a failed destination is destroyed.
    access.close();
    reports.end();
    work.reset();
    columns.reset();
    firstTable.reset();
    secondTable.reset();
    if (result != 0) return result;  // `destination` destroys the image
    return destination.release();
}

}  // namespace kep
