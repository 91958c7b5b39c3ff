// What the info subcommand prints about a loaded image.
#ifndef KEPXFM_TOOL_DESCRIBE_H
#define KEPXFM_TOOL_DESCRIBE_H

#include <cstdint>
#include <string>

#include "formats.h"

namespace tool {

// Lines of "  key: value" under the image's name: format, size, pixel type,
// resolution in dots per inch, palette, and each text the file carried.
// Texts are shown with control characters escaped, since they come from the
// file and must not drive the terminal.
std::string Describe(int32_t image, const Format &format, const std::string &name);

}  // namespace tool

#endif
