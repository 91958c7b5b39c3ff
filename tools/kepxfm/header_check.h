// An input's header, read before anything large is allocated.
//
// The file-format library's open reads a file's header (and whatever the
// format keeps beside it) without its pixels, so the size an image claims
// can be held against the limits before the loader creates the image; and
// info, which needs nothing else, takes its facts from here without
// decoding a single line.
#ifndef KEPXFM_TOOL_HEADER_CHECK_H
#define KEPXFM_TOOL_HEADER_CHECK_H

#include <cstdint>
#include <string>

#include "image_files.h"

namespace tool {

// Opens the source's header and holds its size against the limits of
// limits.h.  With `description`, also describes the image under `shownName`
// the way info shows it.  0, kOverPixelLimit, kOverMemoryLimit,
// ERR_UNSUPPORTED (a layout the loader does not read) or the file-format
// library's status as a library code.
int32_t CheckHeader(Source &source, const std::string &shownName, std::string *description);

}  // namespace tool

#endif
