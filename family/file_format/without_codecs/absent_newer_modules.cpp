// Stand-ins for the WebP, HEIF and AVIF modules where this build has no
// libwebp, libheif or libavif (the Windows cross-build): every open answers
// that no such format module exists.
#include "module.h"

namespace ffl {
namespace {
int32_t Absent(Session &) { return FFL_ERR_FORMAT; }
int32_t AbsentRead(Session &, void *) { return FFL_ERR_FORMAT; }
int32_t AbsentWrite(Session &, const void *) { return FFL_ERR_FORMAT; }
int32_t Close(Session &) { return FFL_OK; }
}  // namespace

const Module kWebpModule = {"webp", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
const Module kHeifModule = {"heif", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
const Module kAvifModule = {"avif", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
}  // namespace ffl
