// Placeholder: the tiff module refuses everything until it lands.
#include "module.h"

namespace ffl {
namespace {
int32_t Refuse(Session &) { return FFL_ERR_UNSUPPORTED; }
int32_t RefuseLine(Session &, void *) { return FFL_ERR_UNSUPPORTED; }
int32_t RefuseWrite(Session &, const void *) { return FFL_ERR_UNSUPPORTED; }
int32_t Close(Session &) { return FFL_OK; }
}  // namespace

const Module kTiffModule = {"tiff", Refuse, RefuseLine, Refuse, RefuseWrite, Close, nullptr, 0};
}  // namespace ffl
