// The entries of a format module this build has no codec library for:
// every open answers that no such format module exists.
#ifndef KEPFFL_ABSENT_H
#define KEPFFL_ABSENT_H

#include "module.h"

namespace ffl::absent {
inline int32_t Open(Session &) { return FFL_ERR_FORMAT; }
inline int32_t Read(Session &, void *) { return FFL_ERR_FORMAT; }
inline int32_t Write(Session &, const void *) { return FFL_ERR_FORMAT; }
}  // namespace ffl::absent

// A module named `name` made of those entries.
#define KEPFFL_ABSENT_MODULE(name) \
    { name, absent::Open, absent::Read, absent::Open, absent::Write, nullptr, nullptr, 0 }

#endif
