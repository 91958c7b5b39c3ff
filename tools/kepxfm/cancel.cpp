// The signal handlers and the flag they raise.

#include "cancel.h"

#include <csignal>

namespace tool {

namespace {

volatile std::sig_atomic_t gCancel = 0;

void OnSignal(int) { gCancel = 1; }

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: an impatient second Ctrl-C is not swallowed.  No
    // SA_RESTART, so a read of standard input returns and sees the flag.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal hangs up: the same clean stop as Ctrl-C.
    sigaction(SIGHUP, &action, nullptr);
}

bool CancelRequested() { return gCancel != 0; }

}  // namespace tool
