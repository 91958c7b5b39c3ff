// Stopping on SIGINT, SIGTERM and SIGHUP: the handlers only raise a flag; the
// progress callback turns it into a cancel at the next unit of work, so the
// library unwinds, removes what it wrote and returns its cancel code.
#ifndef KEPXFM_TOOL_CANCEL_H
#define KEPXFM_TOOL_CANCEL_H

namespace tool {

// Installs the handlers.  A second signal of either kind, once the first has
// been seen, ends the process the ordinary way.
void InstallCancelHandlers();

// True once SIGINT, SIGTERM or SIGHUP arrived.
bool CancelRequested();

}  // namespace tool

#endif
