// The scripted test module "FLTTEST.DLL" and its control API (kepffl_script.h).
//
//   Script: the process-wide settings and the log
//   Log: one entry per call received
//   Open / ReadLine / WriteLine / Close / Info: the module (Open for both directions)
//   The exported control API

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kepffl_script.h"
#include "module.h"

namespace ffl {
namespace {

// Plays a file format whose every answer is set in advance, and records what it was asked. The
// exported setters fill one process-wide Script; the module functions then consult it on each
// call, add an Entry to its log and return the scripted status or a default result. Settings are
// read at the moment of the call, so they must be in place before the operation they are meant to
// steer. An Entry owns the bytes that its call record points to, and FflScriptLogAt hands out that
// record without copying it.
struct Entry {
    FflScriptCall call{};
    std::vector<uint8_t> bytes;
};

struct Script {
    int32_t openStatus = FFL_OK;
    int32_t closeStatus = FFL_OK;
    int32_t width = 1, height = 1, colorClass = 1, bitsPerSample = 8, lineOrder = 0;
    int32_t writeLineOrder = 0;
    bool standIn = false;
    std::string standInName;
    // An entry under FFL_SCRIPT_ANY_INDEX serves the indexes that have no entry of their own.
    std::map<std::pair<int32_t, int32_t>, int32_t> infoStatus;  // (code, index) -> status
    std::map<int32_t, int32_t> lineStatus;                      // line call -> status
    bool hasResolution[2] = {false, false};
    int32_t resolution[2] = {0, 0};
    bool hasText[4] = {false, false, false, false};
    std::string texts[4];
    bool hasPalette = false;
    uint8_t palette[768] = {};
    FflScriptLineFill fill = nullptr;
    void *fillContext = nullptr;
    // Stable addresses: entries handed out stay valid until the next reset.
    std::deque<Entry> log;
};

Script &TheScript() {
    static Script script;
    return script;
}

// What one open record keeps: its line calls so far.
struct RecordState : ModuleState {
    // Counts from 0 in each opened record, and calls answered with a scripted status count too.
    int32_t lineCalls = 0;
};

// The new entry starts zeroed, so whatever a handler does not fill in reads as zero in the log.
// The reference stays good while later entries are added, because a deque does not move its
// elements when it grows at the end.
Entry &Log(Session &session, int32_t operation) {
    Entry &entry = TheScript().log.emplace_back();
    entry.call.operation = operation;
    entry.call.writing = session.writing ? 1 : 0;
    return entry;
}

// Copies the data, since the caller's buffer may be reused after the call. The pointer is taken
// after the assign, which may move the vector's storage; changing entry.bytes later without
// setting call.bytes again would leave it dangling.
void Keep(Entry &entry, const void *data, size_t bytes) {
    const auto *from = static_cast<const uint8_t *>(data);
    entry.bytes.assign(from, from + bytes);
    entry.call.bytes = entry.bytes.data();
    entry.call.byteCount = entry.bytes.size();
}

int32_t LineBytes(const FflRecord &record) {
    return FflScriptLineBytes(record.colorClass, record.bitsPerSample, record.width);
}

void RecordFields(Entry &entry, const FflRecord &record) {
    const int32_t fields[6] = {record.width,         record.height, record.colorClass,
                               record.bitsPerSample, record.option, record.lineOrder};
    // The order of the six fields is what readers of the log index by, so it must not change on
    // its own.
    std::memcpy(entry.call.record, fields, sizeof fields);
}

// A scripted answer for the line call about to be made, or -1.
int32_t ScriptedLineStatus(Session &session, int32_t &number) {
    auto *state = StateAs<RecordState>(session);
    number = state->lineCalls++;
    auto found = TheScript().lineStatus.find(number);
    return found == TheScript().lineStatus.end() ? -1 : found->second;
}

// Serves both directions. Reading fills in the scripted layout; writing keeps the caller's size
// and class and sets the line order alone. The entry is logged after that, so it shows the record
// as the caller gets it back, and a refused open is logged too but makes no RecordState.
int32_t Open(Session &session) {
    Script &script = TheScript();
    FflRecord &record = *session.record;
    if (!session.writing) {
        record.width = script.width;
        record.height = script.height;
        record.colorClass = script.colorClass;
        record.bitsPerSample = script.bitsPerSample;
    }
    record.lineOrder = session.writing ? script.writeLineOrder : script.lineOrder;
    Entry &entry = Log(session, FFL_SCRIPT_OPEN);
    RecordFields(entry, record);
    entry.call.status = script.openStatus;
    if (script.openStatus != FFL_OK) return script.openStatus;
    return MakeState<RecordState>(session) ? FFL_OK : FFL_ERR_MEMORY;
}

int32_t ReadLine(Session &session, void *buffer) {
    int32_t number = 0;
    int32_t scripted = ScriptedLineStatus(session, number);
    Entry &entry = Log(session, FFL_SCRIPT_READ_LINE);
    entry.call.index = number;
    // A scripted answer ends the call before the buffer is touched, so its entry has an index and
    // a status but no bytes.
    if (scripted >= 0) return entry.call.status = scripted;
    int32_t bytes = LineBytes(*session.record);
    auto *line = static_cast<uint8_t *>(buffer);
    Script &script = TheScript();
    if (script.fill) {
        script.fill(number, line, bytes, script.fillContext);
    } else {
        for (int32_t i = 0; i < bytes; ++i) line[i] = FflScriptPatternByte(number, i);
    }
    // Kept after the fill, so the log holds exactly what was delivered.
    Keep(entry, line, static_cast<size_t>(bytes));
    return FFL_OK;
}

int32_t WriteLine(Session &session, const void *buffer) {
    int32_t number = 0;
    int32_t scripted = ScriptedLineStatus(session, number);
    Entry &entry = Log(session, FFL_SCRIPT_WRITE_LINE);
    entry.call.index = number;
    if (scripted >= 0) return entry.call.status = scripted;
    size_t bytes = static_cast<size_t>(LineBytes(*session.record));
    // Kept before the write, so the line is in the log even when the stream refuses it.
    Keep(entry, buffer, bytes);
    if (!session.stream.write(buffer, bytes)) return entry.call.status = FFL_ERR_WRITE;
    return FFL_OK;
}

int32_t Close(Session &session) {
    Entry &entry = Log(session, FFL_SCRIPT_CLOSE);
    // The scripted close status applies to writing; closing a record being read gives FFL_OK.
    return entry.call.status = session.writing ? TheScript().closeStatus : FFL_OK;
}

// Drops the length flag, so that a text's code and its length query reach the same slot.
int32_t TextIndex(int32_t code) { return TextSlot(code & ~FFL_INFO_LENGTH); }

int32_t ReadInfo(Entry &entry, int32_t code, int32_t index, void *data) {
    Script &script = TheScript();
    int slot = TextIndex(code);
    if (slot >= 0) {
        // Not held is answered before the pointer is checked, so a null pointer matters only for a
        // text that exists.
        if (!script.hasText[slot]) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        const std::string &text = script.texts[slot];
        if (code & FFL_INFO_LENGTH) {
            entry.call.number = static_cast<int32_t>(text.size());
            std::memcpy(data, &entry.call.number, sizeof(int32_t));
        } else {
            // Copies the terminator as well: "abc" reports length 3 but needs 4 bytes at the
            // destination.
            std::memcpy(data, text.c_str(), text.size() + 1);
        }
        return FFL_OK;
    }
    switch (code) {
    case FFL_INFO_PALETTE:
        if (!script.hasPalette) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        std::memcpy(data, script.palette, sizeof script.palette);
        return FFL_OK;
    case FFL_INFO_RESOLUTION:
        // Indexes 1 and 2 map to elements 0 and 1; this check must precede the array access below.
        if (index != 1 && index != 2) return FFL_ERR_ARGUMENT;
        if (!script.hasResolution[index - 1]) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        entry.call.number = script.resolution[index - 1];
        std::memcpy(data, &entry.call.number, sizeof(int32_t));
        return FFL_OK;
    case FFL_INFO_SAMPLE_KIND: return FFL_OK;
    default: return FFL_NOT_SUPPORTED;
    }
}

int32_t WriteInfo(Entry &entry, int32_t code, void *data) {
    // A null pointer is accepted, and the entry then shows the call without a value.
    if (!data) return FFL_OK;
    if (TextIndex(code) >= 0 && !(code & FFL_INFO_LENGTH)) {
        const char *text = static_cast<const char *>(data);
        // At most 65535 bytes are kept, without the terminator; the count in the entry gives the
        // length.
        Keep(entry, text, strnlen(text, 65535));
    } else if (code == FFL_INFO_PALETTE) {
        Keep(entry, data, 768);
    } else if (code == FFL_INFO_RESOLUTION) {
        std::memcpy(&entry.call.number, data, sizeof(int32_t));
    }
    return FFL_OK;
}

int32_t Info(Session &session, int32_t code, int32_t index, int32_t value, void *data) {
    Script &script = TheScript();
    Entry &entry = Log(session, FFL_SCRIPT_INFO);
    entry.call.code = code;
    entry.call.index = index;
    entry.call.value = value;
    entry.call.pointer = data;
    // The exact index wins over the any-index entry. With statuses for index 2 and for any index,
    // index 2 gets its own and index 1 the general one. A scripted status skips the default
    // handling, so no data is copied either way.
    auto found = script.infoStatus.find({code, index});
    if (found == script.infoStatus.end()) found = script.infoStatus.find({code, FFL_SCRIPT_ANY_INDEX});
    if (found != script.infoStatus.end()) return entry.call.status = found->second;
    return entry.call.status = session.writing ? WriteInfo(entry, code, data)
                                               : ReadInfo(entry, code, index, data);
}

}  // namespace

// Open stands in both the read and the write place and tells them apart by session.writing.
const Module kScriptModule = {"script", Open, ReadLine, Open, WriteLine, Close, Info, 0};

const Module *ScriptStandIn(const char *name) {
    const Script &script = TheScript();
    return script.standIn && name && script.standInName == name ? &kScriptModule : nullptr;
}

}  // namespace ffl

using ffl::TheScript;

extern "C" {

// Restores every default and empties the log, which invalidates all pointers obtained from
// FflScriptLogAt.
void KEP_CALL FflScriptReset(void) { TheScript() = ffl::Script{}; }

void KEP_CALL FflScriptSetOpenStatus(int32_t status) { TheScript().openStatus = status; }

void KEP_CALL FflScriptSetLayout(int32_t width, int32_t height, int32_t colorClass, int32_t bitsPerSample,
                                 int32_t lineOrder) {
    ffl::Script &script = TheScript();
    script.width = width;
    script.height = height;
    script.colorClass = colorClass;
    script.bitsPerSample = bitsPerSample;
    script.lineOrder = lineOrder;
}

void KEP_CALL FflScriptSetWriteLineOrder(int32_t lineOrder) { TheScript().writeLineOrder = lineOrder; }

void KEP_CALL FflScriptStandIn(const char *name) {
    TheScript().standIn = name != nullptr;
    TheScript().standInName = name ? name : "";
}

void KEP_CALL FflScriptSetInfoStatus(int32_t code, int32_t index, int32_t status) {
    TheScript().infoStatus[{code, index}] = status;
}

void KEP_CALL FflScriptSetLineStatus(int32_t lineIndex, int32_t status) {
    TheScript().lineStatus[lineIndex] = status;
}

void KEP_CALL FflScriptSetCloseStatus(int32_t status) { TheScript().closeStatus = status; }

void KEP_CALL FflScriptSetResolution(int32_t index, int32_t dotsPerInch) {
    if (index != 1 && index != 2) return;
    TheScript().hasResolution[index - 1] = true;
    TheScript().resolution[index - 1] = dotsPerInch;
}

// A null text makes the slot not held again. Codes without a text slot are ignored.
void KEP_CALL FflScriptSetText(int32_t code, const char *text) {
    int slot = ffl::TextSlot(code);
    if (slot < 0) return;
    TheScript().hasText[slot] = text != nullptr;
    TheScript().texts[slot] = text ? text : "";
}

// The bytes are copied, so the caller's array need not outlive the call. Null only marks the
// palette as not held.
void KEP_CALL FflScriptSetPalette(const uint8_t *palette) {
    TheScript().hasPalette = palette != nullptr;
    if (palette) std::memcpy(TheScript().palette, palette, sizeof TheScript().palette);
}

// The context is stored as given and not owned: it must stay valid while lines are read. A null
// fill brings back the pattern bytes.
void KEP_CALL FflScriptSetLineFill(FflScriptLineFill fill, void *context) {
    TheScript().fill = fill;
    TheScript().fillContext = context;
}

uint8_t KEP_CALL FflScriptPatternByte(int32_t k, int32_t i) {
    // Different for neighbouring lines and bytes, so that a misplaced line or
    // a shifted byte shows.
    return static_cast<uint8_t>(k * 29 + i * 7 + 1);
}

// Bytes in one line without row padding. Bilevel lines round up to whole bytes, so 9 pixels take
// 2; class 1 at 12 bits takes 2 bytes a pixel. Sample size counts for class 1 alone.
int32_t KEP_CALL FflScriptLineBytes(int32_t colorClass, int32_t bitsPerSample, int32_t width) {
    switch (colorClass) {
    case 0: return (width + 7) / 8;
    case 1: return width * (bitsPerSample == 32 ? 4 : bitsPerSample > 8 ? 2 : 1);
    case 3: return 3 * width;
    case 5: return 4 * width;
    default: return width;
    }
}

int32_t KEP_CALL FflScriptLogCount(void) { return static_cast<int32_t>(TheScript().log.size()); }

// Null for an index outside the log. The negative test must come before the cast, which would turn
// -1 into a huge number.
const FflScriptCall *KEP_CALL FflScriptLogAt(int32_t i) {
    const auto &log = TheScript().log;
    if (i < 0 || static_cast<size_t>(i) >= log.size()) return nullptr;
    return &log[static_cast<size_t>(i)].call;
}

}  // extern "C"
