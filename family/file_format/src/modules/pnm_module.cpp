// The PNM module's table: "FLTPNM32.DLL", also answering to "PNM", "PBM",
// "PGM", "PPM" and "PFM" (all one module: the file's own magic number says
// what it is, and what is written follows from the colour class).
// Reading: pnm_read.cpp; writing: pnm_write.cpp.

#include "pnm_format.h"

namespace ffl {

// Only the palette can be set (it colours class 2 lines written as PPM):
// the formats hold no resolution and no texts.
// At most 2 bytes of lines per byte of file: every sample is stored in at
// least as many bytes (or, for bilevel files, bits) as the line holds, with
// room for the rounding of short lines to whole words.
constexpr uint32_t kExpansion = 2;

const Module kPnmModule = {"FLTPNM32.DLL", PnmOpenRead, PnmReadLine, PnmOpenWrite,
                           PnmWriteLine,   nullptr,     nullptr,     AttributeBit(FFL_INFO_PALETTE),
                           kExpansion};

}  // namespace ffl
