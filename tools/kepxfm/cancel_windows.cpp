// Stopping on Windows: the console's control events.  Ctrl-C and Ctrl-Break
// raise the flag as SIGINT does elsewhere, and a second one, once the first
// has been seen, ends the process the ordinary way.  Closing the console
// window, logging off and shutting down raise it too; the system ends the
// process as soon as the handler returns (and after a few seconds in any
// case), so the handler waits there while the jobs unwind and remove what
// they wrote, and the process's own exit ends the wait.

#if defined(_WIN32)

#include <windows.h>

#include <atomic>

#include "cancel.h"
#include "cancel_windows.h"

namespace tool {

namespace {

std::atomic<bool> gCancel{false};

}  // namespace

BOOL WINAPI HandleConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return gCancel.exchange(true) ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        gCancel = true;
        Sleep(INFINITE);
        return TRUE;
    default: return FALSE;
    }
}

void InstallCancelHandlers() { SetConsoleCtrlHandler(HandleConsoleEvent, TRUE); }

bool CancelRequested() { return gCancel.load(); }

}  // namespace tool

#endif
