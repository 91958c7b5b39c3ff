// For the family's own C++ code on Windows: a file name given to the family
// in its UTF-16 form, for the wide system calls (see KrnWidePath).  Not part
// of the installed headers.
#ifndef KEPKRN_NAMES_H
#define KEPKRN_NAMES_H

#if defined(_WIN32)
#include <string>

#include "kepkrn.h"

namespace krn {

// False for a null name or one not valid in the code page of file names.
inline bool WideName(const char *path, std::wstring &wide) {
    int32_t needed = KrnWidePath(path, nullptr, 0);
    if (needed <= 0) return false;
    wide.assign(static_cast<size_t>(needed), L'\0');
    if (KrnWidePath(path, wide.data(), needed) != needed) return false;
    wide.pop_back();
    return true;
}

}  // namespace krn

#endif
#endif
