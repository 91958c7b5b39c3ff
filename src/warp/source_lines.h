// The source line pair that the pixels of a span sample: line sy and the one
// below it (line sy again at the last line).
//
//   SourceLines::MoveTo   the pair of a line, asking the store only for the
//                         lines the pair does not already hold
//   SourceLine            one line's pointer, from the store or the kept ones
#ifndef KEPXFM_WARP_SOURCE_LINES_H
#define KEPXFM_WARP_SOURCE_LINES_H

#include <cstdint>

#include "kepimg.h"
#include "warp/span_resample.h"

namespace kep {

// Line y of the source: the store's pointer, asked for now, or where the
// source keeps the pointers it was given (SpanSource::kept), the kept one,
// asked for only the first time.  Null when the store gives none.
inline const uint8_t *SourceLine(const SpanSource &source, int32_t y) {
    if (!source.kept) return ImgLine(source.access, y);
    const uint8_t *&line = source.kept[y];
    if (!line) line = ImgLine(source.access, y);
    return line;
}

// The pair is kept while consecutive pixels sample the same line, and one of
// it is kept when they move on by one line: the store allocates an image's
// pixels once, when it creates the image, so a line's pointer stays what
// ImgLine returned for as long as the image lives, and the kept pointers are
// the ones the store would return again.  A line is asked for at the first
// pixel of a run that needs it, where a loop asking for every pixel's lines
// asks for it too, so a line the store refuses ends the span at the same
// pixel.
struct SourceLines {
    int32_t held = -1;  // the line of the pair, or none
    const uint8_t *upper = nullptr, *lower = nullptr;

    // False when the store gives no pointer for a line; the pair is then
    // unusable.
    bool MoveTo(int32_t sy, const SpanSource &source) {
        if (sy == held) return true;
        // A step of one line keeps one of the pair: the pixels of a turned
        // picture move through the source a line at a time.
        const uint8_t *keptUpper = upper, *keptLower = lower;
        if (sy == held + 1 && held >= 0 && held < source.lastLine) {
            upper = keptLower;
        } else {
            upper = SourceLine(source, sy);
            if (!upper) return false;
        }
        lower = upper;
        if (sy < source.lastLine) {
            if (sy + 1 == held) {
                lower = keptUpper;
            } else {
                lower = SourceLine(source, sy + 1);
                if (!lower) return false;
            }
        }
        held = sy;
        return true;
    }
};

}  // namespace kep

#endif
