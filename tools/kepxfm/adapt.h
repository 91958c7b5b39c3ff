// Converting an image for a format that cannot hold its pixel type: the
// nearest type the format takes (the writer tries them in turn and tells
// the user which it took).
//
//   palette -> RGB (JPEG)               exact
//   RGB -> palette (GIF)                exact when it has at most 256 colours,
//                                       else quantised with dithering
//   12- and 16-bit gray -> 8-bit gray   rounded to nearest
//   bilevel -> 8-bit gray (JPEG)        exact (0 and 255)
//   8-bit gray -> palette (GIF)         exact (a gray ramp)
//   float gray -> 16-bit, else 8-bit    0...1 to black...white, rounded,
//                                       outside values and NaN clipped
// Four-byte images are not converted: what their values mean is not known
// here.
//
//   ConversionTargets / Conversion / ConvertImage
#ifndef KEPXFM_TOOL_ADAPT_H
#define KEPXFM_TOOL_ADAPT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kepbase.h"

namespace tool {

// The store types to try, nearest first, for a format that refuses `type`:
// a conversion that loses nothing comes before one that loses colours or
// bits.  Empty for types that are not converted.
std::vector<int32_t> ConversionTargets(int32_t type);

// What a conversion lost, for the message.
struct Conversion {
    std::string how;      // "reduced to 256 colours with dithering"; empty when nothing was lost
    bool lossy = false;   // colours were merged (beyond rounding to 8 bits)
    int32_t colours = 0;  // palette entries made (palette targets)
};

// A copy of `image` as a new image of `target`, with its resolution and
// texts, or a negative code.
int32_t ConvertImage(int32_t image, int32_t target, Conversion &conversion);

}  // namespace tool

#endif
