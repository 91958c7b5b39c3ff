// Outcomes of one file's work, their messages and the process exit statuses.
//
//   Outcome: a library code (0 or negative) or one of the tool's own codes
//   ExitStatusOf / MessageOf: one table, read by both
//   StatusTable: the table as text, for --help and the README
#ifndef KEPXFM_TOOL_STATUS_H
#define KEPXFM_TOOL_STATUS_H

#include <cstdint>
#include <string>

namespace tool {

// The tool's own failures, kept below every code the libraries return so
// that one number names any outcome.
enum : int32_t {
    kUnknownFormat = -2001,        // no format from --format, the name or the bytes
    kReadFailed = -2002,           // the input (a file's bytes, standard input) cannot be read
    kWriteFailed = -2003,          // the output cannot be written, renamed or flushed
    kOutputIsInput = -2004,        // the output would replace an input (no --in-place)
    kOutputReadOnly = -2005,       // the output file exists and may not be written
    kOutputNotWritable = -2006,    // the output is a block device, a socket or a folder
    kOverPixelLimit = -2007,       // the header states more pixels than the limit allows
    kOverMemoryLimit = -2008,      // the image or an input read into memory passes the memory limit
    kNoSuchInput = -2009,          // an input names no file
    kInputIsFolder = -2010,        // an input names a folder
    kUnknownOutputFormat = -2011,  // no format from --format or the output's name
    kOptionMisfit = -2012,         // a save option the output's format does not take
};

// Exit statuses that belong to no library code.
enum : int {
    kExitSuccess = 0,
    kExitUnexpected = 1,   // a negative code that no row of the table names
    kExitUsage = 2,        // a bad command line
    kExitCancelled = 130,  // the usual status of a program stopped by SIGINT
};

// The exit status for an outcome: 0 for success (0 or a handle), the row of
// the table for a known code, kExitUnexpected for any other negative code.
int ExitStatusOf(int32_t code);

// A plain sentence for an outcome, without a trailing period.
std::string MessageOf(int32_t code);

// Every row: exit status, code, message; one line each.
std::string StatusTable();

}  // namespace tool

#endif
