// Stand-ins for the PNG, TIFF, GIF and JPEG modules where this build lacks
// their codec libraries.
#include "absent.h"

namespace ffl {
const Module kPngModule = KEPFFL_ABSENT_MODULE("png");
const Module kTiffModule = KEPFFL_ABSENT_MODULE("tiff");
const Module kGifModule = KEPFFL_ABSENT_MODULE("gif");
const Module kJpegModule = KEPFFL_ABSENT_MODULE("jpeg");
}  // namespace ffl
