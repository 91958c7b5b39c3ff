// What the info subcommand prints about a loaded image.
#ifndef KEPXFM_TOOL_DESCRIBE_H
#define KEPXFM_TOOL_DESCRIBE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"

namespace tool {

// What info shows, from a loaded image or from a file's header alone (the
// header gives the same facts the loader would put in the image).
struct ImageFacts {
    int32_t width = 0, height = 0;
    int32_t type = -1;                                   // the store's pixel type
    int32_t pixelsPerMetre[2] = {0, 0};                  // as the store keeps resolution
    std::vector<std::pair<int32_t, std::string>> texts;  // file code, text
};

// The name info gives a store pixel type; "unknown" for any other number.
const char *PixelTypeName(int32_t type);

// The same type as a sentence names it ("a palette image", "float gray");
// "this pixel type" for any other number.
const char *PixelTypePhrase(int32_t type);

// A text from a file as it can be shown on one line: controls and
// backslashes escaped, so that the file cannot drive the terminal.
std::string Printable(const std::string &text);

std::string DescribeFacts(const ImageFacts &facts, const Format &format, const std::string &name);

// Lines of "  key: value" under the image's name: format, size, pixel type,
// resolution in dots per inch, palette, and each text the file carried.
// Texts are shown with control characters escaped, since they come from the
// file and must not drive the terminal.
std::string Describe(int32_t image, const Format &format, const std::string &name);

}  // namespace tool

#endif
