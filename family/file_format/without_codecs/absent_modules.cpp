// Stand-ins for the modules whose codec libraries this build lacks: every
// open answers that no such format module exists.
#include "module.h"

namespace ffl {
namespace {
int32_t Absent(Session &) { return FFL_ERR_FORMAT; }
int32_t AbsentRead(Session &, void *) { return FFL_ERR_FORMAT; }
int32_t AbsentWrite(Session &, const void *) { return FFL_ERR_FORMAT; }
int32_t Close(Session &) { return FFL_OK; }
}  // namespace

const Module kPngModule = {"png", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
const Module kTiffModule = {"tiff", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
const Module kGifModule = {"gif", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
const Module kJpegModule = {"jpeg", Absent, AbsentRead, Absent, AbsentWrite, Close, nullptr, 0};
}  // namespace ffl
