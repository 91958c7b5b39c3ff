// The info text of a whole document: what `info` shows.
#ifndef KEPXFM_TOOL_DESCRIBE_DOCUMENT_H
#define KEPXFM_TOOL_DESCRIBE_DOCUMENT_H

#include <string>

#include "formats.h"
#include "picture.h"

namespace tool {

// Size, pixel layout, alpha, bits a sample, resolution as stored (or none),
// palette, ICC profile, EXIF orientation, XMP, texts by key, pages and
// frames, and what the reader could not carry.
std::string DescribeDocument(const Document &document, const Format &format, const std::string &name);

}  // namespace tool

#endif
