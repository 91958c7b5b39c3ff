// What the tool reads and changes inside metadata blocks: EXIF through
// exiv2, ICC profiles through Little CMS.  Blocks come from files and are
// never trusted: the libraries parse them, and a block they refuse is
// treated as holding nothing.
//
//   ExifOrientation / UpdateExif
//   ProfileDescription
#ifndef KEPXFM_TOOL_METADATA_H
#define KEPXFM_TOOL_METADATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// The orientation tag (1 ... 8) of an EXIF block (a TIFF structure), 0 when
// it has none or cannot be read.
int32_t ExifOrientation(const std::string &exif);

// Rewrites the EXIF block for a picture now `width` x `height`: the pixel
// dimensions it holds follow, and with `orientationApplied` its orientation
// becomes 1.  False when the block cannot be read or written (it is left
// as it was).
bool UpdateExif(std::string &exif, int32_t width, int32_t height, bool orientationApplied);

// The EXIF of a TIFF file (its EXIF directory and the IFD0 tags EXIF
// keeps), read by exiv2 from `path`, or from `bytes` when given, as a block
// (a TIFF structure); empty when there is none.  Its orientation is set to
// `orientation` (the one the file-format library reports, which already
// counts what the line order undid), or removed when that is 0.
std::string ExifOfTiff(const std::string &path, const std::vector<uint8_t> *bytes, int32_t orientation);

// An ICC profile's description, empty when it has none or is not a profile.
std::string ProfileDescription(const std::string &icc);

}  // namespace tool

#endif
