// Messages about inputs and outputs.
//
//   tReason: the reason left by the step that failed on this thread
//   OutputSentence: what a code means when the output failed
//   Explain / NoteReason / TakeReason
//   CheckInput / WhyOutputFails / ContradictingFormat / SubcommandOutOfOrder / Grouped

#include "messages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "kepxfm.h"
#include "platform.h"
#include "status.h"

namespace tool {

namespace {

thread_local std::string tReason;
thread_local std::vector<std::string> tWarnings;

std::string Shown(const std::string &path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return path;
}

// The table's sentences speak of "the file" as the library sees it, which
// on a save is the output; some read better said of an output outright.
const char *OutputSentence(int32_t code) {
    switch (code) {
    case ERR_FILE_STATUS_BASE + 1: return "the output cannot be created";
    case ERR_FILE_STATUS_BASE + 8:
    case ERR_FILE_STATUS_BASE + 4:
    case ERR_UNSUPPORTED: return "the output format cannot hold this image";
    default: return nullptr;
    }
}

std::string SystemReason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string Explain(const Outcome &outcome, const std::string &input, const std::string &output) {
    bool onOutput = outcome.side == Side::kOutput;
    std::string text = Shown(onOutput ? output : input, onOutput) + ": ";
    const char *sentence = onOutput ? OutputSentence(outcome.code) : nullptr;
    text += sentence ? sentence : MessageOf(outcome.code);
    if (!outcome.reason.empty()) text += ": " + outcome.reason;
    return text;
}

void Warn(std::string text) { tWarnings.push_back(std::move(text)); }

std::vector<std::string> TakeWarnings() {
    std::vector<std::string> warnings = std::move(tWarnings);
    tWarnings.clear();
    return warnings;
}

void NoteReason(std::string reason) { tReason = std::move(reason); }

std::string TakeReason() {
    std::string reason = std::move(tReason);
    tReason.clear();
    return reason;
}

int32_t CheckInput(const std::string &path) {
    if (path == "-") return 0;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(platform::PathOf(path), error);
    if (error || !std::filesystem::exists(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) return kNoSuchInput;
        NoteReason(error.message());
        return kReadFailed;
    }
    if (std::filesystem::is_directory(status)) return kInputIsFolder;
    // A FIFO or a device is opened once, by the reader: a trial open here
    // would take the writer's data or wait for one that has gone.
    if (!std::filesystem::is_regular_file(status)) return 0;
    int fd = platform::OpenForReading(path);
    if (fd < 0) {
        NoteReason(SystemReason(errno));
        return kReadFailed;
    }
    close(fd);
    return 0;
}

std::string WhyOutputFails(const std::string &path) {
    if (path == "-") return {};
    std::error_code error;
    if (std::filesystem::is_directory(platform::PathOf(path), error)) return "it is a folder";
    std::string folder = FolderOf(path);
    const std::filesystem::file_status status = std::filesystem::status(platform::PathOf(folder), error);
    if (error || !std::filesystem::exists(status))
        return "the folder " + folder + ": " + (error ? error.message() : SystemReason(ENOENT));
    if (!std::filesystem::is_directory(status)) return folder + " is not a folder";
#if !defined(_WIN32)
    // Access is checked the way a new file's creation is: the folder's
    // write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + ": " + SystemReason(errno);
#endif
    // The permissions allow it (or do not apply, as for root): ask the
    // system itself by creating a file of a name no one uses, removed at once.
    std::string probe = folder + "/.kepxfm-probe-" + std::to_string(getpid());
    int fd = platform::CreateNew(probe);
    if (fd < 0) return "the folder " + folder + ": " + SystemReason(errno);
    close(fd);
    platform::Remove(probe);
    return {};
}

const Format *ContradictingFormat(const std::string &output, const Format &chosen) {
    if (output == "-" || output.empty() || output.back() == '/') return nullptr;
    const Format *named = FormatByExtension(output);
    return named && named != &chosen ? named : nullptr;
}

std::string SubcommandOutOfOrder(const std::vector<std::string> &words,
                                 const std::vector<std::pair<std::string, std::string>> &usages) {
    if (words.empty() || words.front().empty() || words.front()[0] == '-') return {};
    for (const auto &[name, usage] : usages)
        if (words.front() == name) return {};
    for (size_t i = 1; i < words.size(); ++i)
        for (const auto &[name, usage] : usages)
            if (words[i] == name) return usage;
    return {};
}

std::string Grouped(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

}  // namespace tool
