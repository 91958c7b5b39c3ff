// Stand-ins for the WebP, HEIF and AVIF modules where this build has no
// libwebp, libheif or libavif (the Windows cross-build).
#include "absent.h"

namespace ffl {
const Module kWebpModule = KEPFFL_ABSENT_MODULE("webp");
const Module kHeifModule = KEPFFL_ABSENT_MODULE("heif");
const Module kAvifModule = KEPFFL_ABSENT_MODULE("avif");
}  // namespace ffl
