// The console control handler of the tool on Windows (cancel_windows.cpp),
// named so that tests can hand it events: Wine's consoles deliver none.
#ifndef KEPXFM_TOOL_CANCEL_WINDOWS_H
#define KEPXFM_TOOL_CANCEL_WINDOWS_H

#if defined(_WIN32)
#include <windows.h>

namespace tool {

// TRUE when the event is taken; FALSE hands it to the next handler (the
// system's ends the process).
BOOL WINAPI HandleConsoleEvent(DWORD event);

}  // namespace tool

#endif
#endif
