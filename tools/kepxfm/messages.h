// Saying what went wrong, about the file it concerns and with the reason
// the system or the limit gives.
//
// A job fails on its input (opening, reading, the operation on it) or on
// its output (the folder, the format, the write); the message names that
// file.  Reasons that only the failing step knows (an errno, the size that
// passed a limit) are left by that step with NoteReason on its own thread
// and taken with the outcome.
//
//   Side / Outcome / Explain
//   Warn / TakeWarnings, NoteReason / TakeReason
//   CheckInput / WhyOutputFails: errno-based reasons for both ends
//   ContradictingFormat / SubcommandOutOfOrder: command-line checks
#ifndef KEPXFM_TOOL_MESSAGES_H
#define KEPXFM_TOOL_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"

namespace tool {

enum class Side { kInput, kOutput };

struct Outcome {
    int32_t code = 0;                   // 0 or a code of the status table
    Side side = Side::kInput;           // which file the message is about
    std::string reason;                 // added after the code's sentence, when known
    std::vector<std::string> warnings;  // what was done that the user did not ask for
};

// "FILE: sentence[: reason]", FILE being the input or the output of `job`
// as the user wrote it ("standard input" / "standard output" for "-").
std::string Explain(const Outcome &outcome, const std::string &input, const std::string &output);

// Leaves a line for standard error about the job running on this thread:
// something done that was not asked for (a conversion the output format
// needs, a rectangle cut to the image), shown even when the job succeeds.
void Warn(std::string text);
std::vector<std::string> TakeWarnings();

// Leaves a reason for the outcome of the job running on this thread.
void NoteReason(std::string reason);
// The reason left since the last call, or an empty string.
std::string TakeReason();

// 0 when `path` names something that may be an image file (or is "-");
// else kNoSuchInput, kInputIsFolder or kReadFailed, with the system's
// reason noted.
int32_t CheckInput(const std::string &path);

// Why a file cannot be created at `path`: the folder missing, not a
// folder, not writable, or the path itself a folder, in the system's
// words; empty when nothing is found to be wrong.
std::string WhyOutputFails(const std::string &path);

// The format an output's name stands for when it differs from `chosen`
// (given with --format); null when the name has no known extension or
// agrees.
const Format *ContradictingFormat(const std::string &output, const Format &chosen);

// When the first word is not a subcommand but a later one is, the usage
// line of that subcommand; else an empty string.
std::string SubcommandOutOfOrder(const std::vector<std::string> &words,
                                 const std::vector<std::pair<std::string, std::string>> &usages);

// "1,280" for 1280: sizes in messages read as the README writes them.
std::string Grouped(int64_t value);

}  // namespace tool

#endif
