// The PNM module's parts: reading (pnm_read.cpp), writing (pnm_write.cpp)
// and the module table (pnm_module.cpp).
#ifndef KEPFFL_MODULES_PNM_FORMAT_H
#define KEPFFL_MODULES_PNM_FORMAT_H

#include <cstdint>

#include "bytes.h"
#include "module.h"

namespace ffl {

int32_t PnmOpenRead(Session &session);
int32_t PnmReadLine(Session &session, void *buffer);
int32_t PnmOpenWrite(Session &session);
int32_t PnmWriteLine(Session &session, const void *buffer);

}  // namespace ffl

#endif
