// Writing an image in a format that cannot hold its pixel type: the image
// is converted to the nearest type the format takes, and the user is told.
//
//   palette -> RGB (JPEG)               exact
//   RGB -> palette (GIF)                exact when it has at most 256 colours,
//                                       else quantised with dithering
//   12- and 16-bit gray -> 8-bit gray   rounded to nearest
//   bilevel -> 8-bit gray (JPEG)        exact (0 and 255)
//   8-bit gray -> palette (GIF)         exact (a gray ramp)
// Float and four-byte images are not converted: what their values mean is
// not known here.
//
//   SaveAdapted
#ifndef KEPXFM_TOOL_ADAPT_H
#define KEPXFM_TOOL_ADAPT_H

#include <cstdint>
#include <string>

#include "formats.h"
#include "kepbase.h"

namespace tool {

// Saves `image` to `path` in `format`; when the format refuses its type,
// saves a converted copy instead (the first the format takes) and leaves a
// warning naming `path`.  0 or a negative code: the first refusal when no
// conversion is taken either.
// `written` says how the format is written when that limits what it holds
// (" with --compression g4"), for the messages.
int32_t SaveAdapted(const std::string &path, int32_t image, const Format &format,
                    const ProgressInfo *progress, const std::string &written = "");

// True for the codes by which a saver says a format cannot hold an image.
bool FormatRefusesImage(int32_t code);

}  // namespace tool

#endif
