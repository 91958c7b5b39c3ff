// The six orientation codes of the engine: mirror, flip, transpose, the two
// quarter turns and the half turn.
//
//   OrientLines: codes 1, 2 and 6, one source line to one destination line
//   GatherColumn: one strip column into one destination line
//   TransposeStrips: codes 3, 4 and 5, a strip of source lines at a time
//   RunOrientation
//
// Bilevel lines are worked unpacked, one byte a pixel (0 or 255): unpacking
// starts at the line's first byte and takes offset + W pixels, so that the
// rectangle's pixels sit at buffer[offset] onwards.

#include <cstring>

#include "engine/bilevel_pixels.h"
#include "engine/engine_pass.h"
#include "engine/line_reversal.h"
#include "interfaces/pixels.h"
#include "kepcnv.h"

namespace kep {

namespace {

// Packing threshold for unpacked lines, which hold only 0 and 255.
constexpr int32_t kPackThreshold = 127;

// Codes 1 (mirror), 2 (flip) and 6 (half turn).  Pixels go straight into
// the destination line and are reversed there, so no buffer is used but the
// scratch line that bilevel lines are unpacked into.
int32_t OrientLines(int32_t operation, const EnginePass &pass) {
    const bool mirror = operation != KEP_ORIENT_FLIP;
    const bool flip = operation != KEP_ORIENT_MIRROR;
    const uint32_t W = pass.width, H = pass.height, p = pass.bitOffset;
    const size_t lineBytes = static_cast<size_t>(W) * static_cast<size_t>(BytesPerPixel(pass.pixelType));

    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t *line;
        if (int32_t result = NextSourceLine(pass, y, &line)) return result;
        uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(flip ? H - 1 - y : y));
        if (!out) return ERR_NO_ACCESS;
        if (pass.pixelType == KEP_TYPE_BILEVEL) {
            uint8_t *unpacked = pass.buffer;
            CnvUnpackBits(unpacked, line, static_cast<int32_t>(p + W), 0);
            if (mirror) ReverseBytes(unpacked + p, W);
            CnvPackBits(out, unpacked + p, static_cast<int32_t>(W), kPackThreshold, 0);
        } else {
            std::memcpy(out, line, lineBytes);
            if (mirror) ReversePixels(pass.pixelType, out, W);
        }
    }
    return 0;
}

// Writes pixel r of strip rows 0 ... n - 1 (`pixel` points at row 0's) into
// the destination line `out`, row j at column first + step * j.
template <size_t Size>
void GatherColumn(uint8_t *out, uint32_t first, int32_t step, const uint8_t *pixel,
                  size_t rowBytes, uint32_t n) {
    ptrdiff_t column = first;
    for (uint32_t j = 0; j < n; ++j, column += step, pixel += rowBytes)
        std::memcpy(out + column * static_cast<ptrdiff_t>(Size), pixel, Size);
}

void GatherBilevelColumn(uint8_t *out, uint32_t first, int32_t step, const uint8_t *pixel,
                         size_t rowBytes, uint32_t n) {
    ptrdiff_t column = first;
    for (uint32_t j = 0; j < n; ++j, column += step, pixel += rowBytes)
        SetBilevelPixel(out, static_cast<uint32_t>(column), *pixel);
}

// Codes 3 (transpose), 4 (quarter turn counter-clockwise) and 5 (clockwise).
// The strip collects as many whole source lines as it holds; then every
// destination line is fetched once and receives the strip's pixels of its
// column of the source:
//   code 3: destination line r, columns y ... y + n - 1 ascending;
//   code 4: destination line W - 1 - r, columns ascending;
//   code 5: destination line r, columns H - 1 - y descending.
// Code 3 thus needs no reversal of the strip rows: reversing each row and
// taking line W - 1 - r would write the same pixel to the same place.
int32_t TransposeStrips(int32_t operation, const EnginePass &pass) {
    const uint32_t W = pass.width, H = pass.height, p = pass.bitOffset;
    const int32_t type = pass.pixelType;
    const size_t rowBytes = pass.stripLineBytes;
    const size_t pixelBytes = static_cast<size_t>(BytesPerPixel(type));
    const bool reverseLines = operation == KEP_ORIENT_TURN_LEFT;
    const bool reverseColumns = operation == KEP_ORIENT_TURN_RIGHT;

    for (uint32_t y = 0; y < H;) {
        // Fill the strip; a stopped strip writes nothing.
        uint32_t n = 0;
        for (; n < pass.stripLines && y + n < H; ++n) {
            const uint8_t *line;
            if (int32_t result = NextSourceLine(pass, y + n, &line)) return result;
            uint8_t *row = pass.buffer + static_cast<size_t>(n) * rowBytes;
            if (type == KEP_TYPE_BILEVEL)
                CnvUnpackBits(row, line, static_cast<int32_t>(p + W), 0);
            else
                std::memcpy(row, line, rowBytes);
        }

        // Columns are unsigned: a destination line is up to 65,535 wide.
        const uint32_t firstColumn = reverseColumns ? H - 1 - y : y;
        const int32_t step = reverseColumns ? -1 : 1;
        for (uint32_t r = 0; r < W; ++r) {
            uint8_t *out = ImgLine(pass.destination, static_cast<int32_t>(reverseLines ? W - 1 - r : r));
            if (!out) return ERR_NO_ACCESS;
            const uint8_t *pixel = pass.buffer + (type == KEP_TYPE_BILEVEL ? p + r : r * pixelBytes);
            switch (type) {
            case KEP_TYPE_BILEVEL: GatherBilevelColumn(out, firstColumn, step, pixel, rowBytes, n); break;
            case KEP_TYPE_GRAY8: case KEP_TYPE_PALETTE: GatherColumn<1>(out, firstColumn, step, pixel, rowBytes, n); break;
            case KEP_TYPE_RGB: GatherColumn<3>(out, firstColumn, step, pixel, rowBytes, n); break;
            case KEP_TYPE_GRAY12: case KEP_TYPE_GRAY16: GatherColumn<2>(out, firstColumn, step, pixel, rowBytes, n); break;
            default: GatherColumn<4>(out, firstColumn, step, pixel, rowBytes, n); break;
            }
        }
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
