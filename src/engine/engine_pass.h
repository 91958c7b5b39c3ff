// What the engine's frame hands to the work of one operation code.
//
//   EnginePass: the sizes, buffers and handles of one call
//   NextSourceLine: the step call and source line of the line loop
//   RunOrientation (orientation.cpp), RunNearestResize (nearest_resize.cpp)
#ifndef KEPXFM_ENGINE_ENGINE_PASS_H
#define KEPXFM_ENGINE_ENGINE_PASS_H

#include <cstddef>
#include <cstdint>

#include "interfaces/progress.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace kep {

struct ColumnBlock;  // kernels/nearest/column_blocks.h
struct BitBlock;     // kernels/nearest/bit_blocks.h

struct EnginePass {
    int32_t source;       // source image: line y is line y of its pixel rectangle
    int32_t destination;  // write access on the whole destination image
    int32_t pixelType;    // 0 ... 7
    uint32_t bitOffset;   // bilevel: the bit of a source line's first byte that
                          // holds the rectangle's first pixel; 0 for other types
    uint32_t width;       // source rectangle W x H, 1 ... 65,535 each
    uint32_t height;
    uint32_t newWidth;  // destination Wd x Hd
    uint32_t newHeight;
    uint8_t *buffer;             // the strip (transposing codes) or the scratch line
    size_t stripLineBytes;       // transposing codes: bytes of one strip row
    uint32_t *columnTable;       // nearest resizing to a new width: Wd entries, or null
    ColumnBlock *columnBlocks;   // with columnTable for whole-byte pixels:
    size_t columnBlockCapacity;  // room for this many blocks, or null and 0
    BitBlock *bitBlocks;         // with columnTable for bilevel pixels: room
                                 // for BitBlockCapacity(Wd) blocks, or null
    Progress progress{static_cast<const ProgressInfo *>(nullptr)};
};

// The line loop's first two steps for source line y: the step call, then the
// line itself.  0 with *line set, -1000 when the step call answered 1, -998
// when the store gave no line.
inline int32_t NextSourceLine(const EnginePass &pass, uint32_t y, const uint8_t **line) {
    if (pass.progress.stepCancels(static_cast<int32_t>(y))) return ERR_CANCELLED;
    *line = ImgLine(pass.source, static_cast<int32_t>(y));
    return *line ? 0 : ERR_NO_ACCESS;
}

// Codes 1 ... 6 after the range call: 0, -1000 or -998.
int32_t RunOrientation(int32_t operation, const EnginePass &pass);

// Nearest-neighbour resizing (code 20 with method 0, code 21) after the range
// call: 0, -1000 or -998.
int32_t RunNearestResize(const EnginePass &pass);

}  // namespace kep

#endif
