// The outcome table: every code the library can return, and the tool's own.
//
//   kRows: code, exit status, message
//   ExitStatusOf / MessageOf / StatusTable

#include "status.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kepimg.h"
#include "kepxfm.h"

namespace tool {

namespace {

// Translates a result code into an exit status and a sentence for the user, and prints the whole
// mapping as help text. Both lookups search one table, so a code's status and message come from
// the same row. Codes of 0 and above count as success before the table is consulted, and a
// negative code without a row still gets a general status and message. The help text walks the
// same rows, so a new row shows up there without further work.
struct Row {
    int32_t code;
    // Not unique: three input failures share 4 and both limits share 9, so only the message tells
    // them apart.
    int exitStatus;
    // Written without a final period, because StatusTable may append the code in brackets.
    const char *message;
};

// Statuses group by source: 3-9 the tool, 10-19 the geometry and file
// operations, 21-32 the file-format library (its status + 20), 41-44 the
// image store.  A cancelled run ends with 130 like any interrupted program.
constexpr Row kRows[] = {
    {kUnknownFormat, 3, "the image format cannot be told; name it with --format"},
    {kUnknownOutputFormat, 3, "the output format cannot be told from its name; name it with --format"},
    {kOptionMisfit, 2, "an output option does not fit the output's format"},
    {kReadFailed, 4, "the input cannot be read"},
    {kNoSuchInput, 4, "no such file"},
    {kInputIsFolder, 4, "a folder, not an image file"},
    {kWriteFailed, 5, "the output cannot be written"},
    {kOutputIsInput, 6, "the output is the input file; give --in-place to replace it"},
    {kOutputReadOnly, 7, "the output file is read-only"},
    {kOutputNotWritable, 8, "the output is not a file, FIFO or character device"},
    {kOverPixelLimit, 9, "the image has more pixels than the limit (--max-pixels)"},
    {kOverMemoryLimit, 9, "the image or its input needs more memory than the limit (--max-memory)"},
    {ERR_UNSUPPORTED, 10, "this colour class, pixel type or format variant is not supported"},
    {ERR_BAD_PARAMETER, 11, "an argument is outside its range for this image"},
    {ERR_BAD_IMAGE, 12, "not a valid image"},
    {ERR_NO_MAPPING, 13, "the corner mapping cannot be solved"},
    {ERR_CANNOT_ROTATE, 14, "the image cannot be rotated (one pixel wide or high, or too large)"},
    {ERR_NO_ACCESS, 15, "the image store gave no access to the image"},
    {ERR_NO_MEMORY, 16, "out of memory"},
    {ERR_FILE_STATUS_BASE + 1, 21, "the file cannot be opened or created"},
    {ERR_FILE_STATUS_BASE + 2, 22, "no format module of that name"},
    {ERR_FILE_STATUS_BASE + 3, 23, "the file lacks an attribute the image needs"},
    {ERR_FILE_STATUS_BASE + 4, 24, "the format has no place for an attribute the image needs"},
    {ERR_FILE_STATUS_BASE + 5, 25, "the file-format library refused an argument"},
    {ERR_FILE_STATUS_BASE + 6, 26, "the file ended early"},
    {ERR_FILE_STATUS_BASE + 7, 27, "the file is damaged, truncated or not in this format"},
    {ERR_FILE_STATUS_BASE + 8, 28, "the file uses a variant of its format that is not supported"},
    {ERR_FILE_STATUS_BASE + 9, 29, "writing the file failed (is the disk full?)"},
    {ERR_FILE_STATUS_BASE + 10, 30, "the file-format library ran out of memory"},
    {ERR_FILE_STATUS_BASE + 11, 31, "the image is wider or higher than 65,535 pixels"},
    {ERR_FILE_STATUS_BASE + 12, 32, "the file-format library was called out of order"},
    {IMG_ERR_BAD_ARGUMENT, 41, "the image store refused the image's size or type"},
    {IMG_ERR_NO_MEMORY, 42, "the image store has no memory for the image"},
    {IMG_ERR_TOO_MANY, 43, "the image store holds too many images"},
    {IMG_ERR_BAD_HANDLE, 44, "the image store does not know the image"},
    {ERR_CANCELLED, kExitCancelled, "cancelled"},
};

// Returns the first row with this code, or null; both callers handle null. The pointer refers to
// the static table and stays valid.
const Row *Find(int32_t code) {
    for (const Row &row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

int ExitStatusOf(int32_t code) {
    // Handles are positive, so success is any code that is not negative, not just 0.
    if (code >= 0) return kExitSuccess;
    const Row *row = Find(code);
    return row ? row->exitStatus : kExitUnexpected;
}

std::string MessageOf(int32_t code) {
    if (code >= 0) return "done";
    const Row *row = Find(code);
    if (row) return row->message;
    // Keeps the number in the text, since the exit status is the same for each code without a row.
    return "unexpected failure (code " + std::to_string(code) + ")";
}

// One line per cause, in the order of the statuses; a library code is named
// after its message.
std::string StatusTable() {
    struct Line {
        int status;
        std::string text;
    };
    // General outcomes that have no row in the table. They are placed first so that, after the
    // stable sort, "a bad command line" comes before the option misfit row, which also has status
    // 2.
    std::vector<Line> lines = {{kExitSuccess, "success"},
                               {kExitUnexpected, "an unexpected failure"},
                               {kExitUsage, "a bad command line"}};
    for (const Row &row : kRows) {
        std::string text = row.message;
        // Only library codes are shown. The tool's own run from -2001 down to -2012 and fail this
        // test, so their lines carry the message alone.
        if (row.code > -2000) text += " (code " + std::to_string(row.code) + ")";
        lines.push_back({row.exitStatus, text});
    }
    // Has to be stable: lines with equal status keep their table order, so "the input cannot be
    // read" stays ahead of "no such file" under 4.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line &a, const Line &b) { return a.status < b.status; });
    std::string table;
    // Large enough for any 32-bit status: two spaces, up to 11 characters, two spaces and the
    // terminator make 16.
    char number[16];
    for (const Line &line : lines) {
        // Right-aligns the status in three columns, so that 4, 21 and 130 line up and the messages
        // start in the same column.
        std::snprintf(number, sizeof number, "  %3d  ", line.status);
        table += number + line.text + "\n";
    }
    return table;
}

}  // namespace tool
