// Orientation tags: the picture turned as its EXIF (or TIFF) orientation
// says, and the eight orientations as sequences of the library's codes.
//
//   kOrientTransverse: the tool's code for the transverse
//   OrientCodes: the library calls that make one of the eight orientations
//   OrientTransform: a transform for a KepOrient code or the transverse
//   AutoOrient: every page upright
#ifndef KEPXFM_TOOL_ORIENTATION_H
#define KEPXFM_TOOL_ORIENTATION_H

#include <cstdint>
#include <vector>

#include "batch.h"
#include "picture.h"

namespace tool {

// The transverse (about the other diagonal) has no code of its own in the
// library; it is a transpose and a half turn.
constexpr int32_t kOrientTransverse = 7;

// The KepOrient codes, in order, that turn a picture tagged with EXIF
// orientation `tag` (1 ... 8) upright; none for 1 or an unknown value.
std::vector<int32_t> OrientCodes(int32_t tag);

// KepOrient with `code` (1 ... 6), or kOrientTransverse.
Transform OrientTransform(int32_t code);

// Turns each page as its orientation tag says (EXIF first, then the
// format's own tag) and marks it upright (orientation 1).  0 or a
// negative code.
int32_t AutoOrient(Document &document, const ProgressInfo *progress, const std::string &name);

}  // namespace tool

#endif
