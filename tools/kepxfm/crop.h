// The crop subcommand: a rectangle of the image as a new image.
#ifndef KEPXFM_TOOL_CROP_H
#define KEPXFM_TOOL_CROP_H

#include <cstdint>
#include <string>

#include "geometry.h"
#include "kepbase.h"

namespace tool {

// A new image holding the request's rectangle of `image` (cut to the image,
// with a warning about `name`), or a negative code.  The rectangle becomes
// the image's pixel rectangle for the copy and is put back afterwards.
int32_t Crop(int32_t image, const CropRequest &request, const std::string &name,
             const ProgressInfo *progress);

}  // namespace tool

#endif
