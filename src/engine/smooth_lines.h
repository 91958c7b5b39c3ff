// What the two smooth drivers share besides ResampleSourceLine: the size
// check and the length of one resampled line.
#ifndef KEPXFM_ENGINE_SMOOTH_LINES_H
#define KEPXFM_ENGINE_SMOOTH_LINES_H

#include <cstddef>
#include <cstdint>

#include "kepxfm.h"

namespace kep {

// Sizes are 16-bit and never 0; the engine passes nothing else, and a
// direct caller that does gets ERR_BAD_PARAMETER before any work.
inline bool SmoothSizesValid(int32_t W, int32_t H, int32_t Wd, int32_t Hd) {
    auto valid = [](int32_t size) { return size >= 1 && size <= 0xFFFF; };
    return valid(W) && valid(H) && valid(Wd) && valid(Hd);
}

// Bytes of one source line resampled to Wd pixels, as the tables hold it:
// bilevel lines unpacked to a byte a pixel, type 7 as four bytes; at most
// the tables' 4 x Wd.
inline size_t ResampledLineBytes(int32_t pixelType, int32_t Wd) {
    static const size_t kBytes[8] = {1, 1, 1, 3, 2, 4, 2, 4};
    const size_t bytes = pixelType >= 0 && pixelType < 8 ? kBytes[pixelType] : 0;
    return bytes * static_cast<size_t>(Wd);
}

}  // namespace kep

#endif
