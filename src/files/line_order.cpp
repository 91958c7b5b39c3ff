// Rows of the three line orders, and the units of resolution, shared by the
// loader and the saver.
//
//   RowOfLine
//   DotsPerInchToPixelsPerMetre / PixelsPerMetreToDotsPerInch

#include "files/files.h"

namespace kep {

int32_t RowOfLine(int32_t order, int32_t j, int32_t height) {
    if (order == kTopFirst) return j;
    if (order == kBottomFirst) return height - 1 - j;
    // Four passes of steps 8, 8, 4, 2 from rows 0, 4, 2, 1; a pass whose
    // first row is not above the bottom contributes nothing.
    static const int32_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        if (kFirst[pass] >= height) continue;
        int32_t rows = (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass];
        if (j < rows) return kFirst[pass] + j * kStep[pass];
        j -= rows;
    }
    return -1;
}

int32_t DotsPerInchToPixelsPerMetre(int32_t dotsPerInch) {
    // 10000 / 254 pixels per metre per dot per inch; the +127 is the rounding
    // the family's files have always been read with.
    return static_cast<int32_t>((int64_t{dotsPerInch} * 10000 + 127) / 254);
}

int32_t PixelsPerMetreToDotsPerInch(int32_t pixelsPerMetre) {
    // In 64 bits: a store value above 8.4 million pixels per metre would
    // overflow the product in 32.
    return static_cast<int32_t>((int64_t{pixelsPerMetre} * 254 + 5000) / 10000);
}

}  // namespace kep
