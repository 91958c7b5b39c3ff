// The BMP module's table: "FLTBMP32.DLL", also answering to "BMP".
// Reading: bmp_read.cpp; writing: bmp_write.cpp (where FflInfo 0x4401 is
// described).

#include "bmp_format.h"

namespace ffl {

namespace {

int32_t BmpClose(Session &session) {
    return session.writing ? BmpCloseWrite(session) : BmpCloseRead(session);
}

}  // namespace

const Module kBmpModule = {
    "FLTBMP32.DLL", BmpOpenRead, BmpReadLine, BmpOpenWrite, BmpWriteLine, BmpClose, nullptr,
    AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_RESOLUTION)};

}  // namespace ffl
