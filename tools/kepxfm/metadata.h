// What the tool reads and changes inside metadata blocks: EXIF through
// libexif, ICC profiles through Little CMS.  Blocks come from files and are
// never trusted: the libraries parse them, and a block they refuse is
// treated as holding nothing.
//
//   ExifOrientation / UpdateExif
//   ProfileDescription
#ifndef KEPXFM_TOOL_METADATA_H
#define KEPXFM_TOOL_METADATA_H

#include <cstdint>
#include <string>

namespace tool {

// The orientation tag (1 ... 8) of an EXIF block (a TIFF structure), 0 when
// it has none or cannot be read.
int32_t ExifOrientation(const std::string &exif);

// Rewrites the EXIF block for a picture now `width` x `height`: the pixel
// dimensions it holds follow, and with `orientationApplied` its orientation
// becomes 1.  False when the block cannot be read or written (it is left
// as it was).
bool UpdateExif(std::string &exif, int32_t width, int32_t height, bool orientationApplied);

// An ICC profile's description, empty when it has none or is not a profile.
std::string ProfileDescription(const std::string &icc);

}  // namespace tool

#endif
