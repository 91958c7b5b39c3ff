// What a format module provides, and the session state the core keeps for it.
//
// The core (core.cpp) owns the FflRecord's state: it opens the stream, keeps
// the attributes common to all formats (resolution, texts, palette, sample
// kind, the BMP option) and answers or records FflInfo calls for them.  A
// module reads or writes the format:
//   reading: openRead fills record width ... lineOrder and whatever
//            attributes the file holds; readLine delivers the next line in
//            lineOrder; close (where there is one) ends the reading.
//   writing: openWrite checks the record's class and sample size and sets
//            lineOrder; nothing is written before the first writeLine (the
//            attributes arrive between open and the first line); close
//            completes the file and returns its status.
// Every function returns an FFL status.  What a module keeps for a record
// is a ModuleState the session owns (MakeState): the core destroys it once
// close has returned, or when an open fails, so no module frees its own.
#ifndef KEPFFL_MODULE_H
#define KEPFFL_MODULE_H

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kepffl.h"
#include "stream.h"

namespace ffl {

struct Session;

// The base of what a module keeps for one record (its codec's handles,
// buffers, progress).  The destructor releases it all; it may be the code
// of the library loaded at run time (heif_loader.cpp), which is never
// unloaded, so it is there whenever a session ends.
struct ModuleState {
    ModuleState() = default;
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;
    virtual ~ModuleState() = default;
};

struct Module {
    const char *name;  // the formatName that selects it
    int32_t (*openRead)(Session &session);
    int32_t (*readLine)(Session &session, void *buffer);
    int32_t (*openWrite)(Session &session);
    int32_t (*writeLine)(Session &session, const void *buffer);
    // Null: the format has nothing to finish (its state's destructor
    // releases all it holds).
    int32_t (*close)(Session &session);
    // Optional: answers an FflInfo call itself; return -1 to let the core
    // answer it from the session's attributes.
    int32_t (*info)(Session &session, int32_t code, int32_t index, int32_t value, void *data);
    // FflInfo codes the format can store when writing (bit `code` set, for
    // codes 2 ... 9).  Others are answered FFL_NOT_SUPPORTED.
    uint32_t writableAttributes;
    // The most bytes of image lines one byte of the format's files can
    // become (its best compression, times the widening of its narrowest
    // samples to the line layout).  A file whose header claims more lines
    // than its size times this can fill is refused at open as damaged, so
    // that memory and time follow the file's size rather than its header.
    // 0: not bounded (a module that has not stated its factor).
    uint32_t expansion = 0;
    // Full records: the codes 0x20 ... 0x3F the format can store when
    // writing (bit code - 0x20); others are answered FFL_NOT_SUPPORTED.
    uint32_t writableFull = 0;
    // Full records: moves a reading session to page `index` (refilling the
    // record and the attributes) or starts a new page when writing.  Null:
    // the format holds one page.
    int32_t (*selectPage)(Session &session, int32_t index) = nullptr;
};

inline constexpr uint32_t FullBit(int32_t code) { return 1u << (code - 0x20); }

// Images up to this many bytes of lines are never refused for their file's
// size: the bound is for claims out of all proportion, not small files.
inline constexpr uint64_t kExpansionSlack = uint64_t{1} << 20;

// Whether a record's width x height is within FflSetPixelLimit's bound.
bool WithinPixelLimit(const FflRecord &record);

// Bytes of the lines a record describes, each line rounded up to whole
// 32-bit words as the image store keeps it.
uint64_t ClaimedLineBytes(const FflRecord &record);

inline constexpr uint32_t AttributeBit(int32_t code) { return 1u << code; }

// Text attribute codes and their slots in Session::texts.
inline int TextSlot(int32_t code) {
    switch (code) {
    case FFL_INFO_TEXT4: return 0;
    case FFL_INFO_TEXT6: return 1;
    case FFL_INFO_TEXT8: return 2;
    case FFL_INFO_TEXT9: return 3;
    default: return -1;
    }
}

struct Session {
    FflRecord *record = nullptr;
    const Module *module = nullptr;
    Stream stream;
    bool writing = false;
    int32_t linesDone = 0;  // lines read or written so far
    // The record's height when it was opened: the caller's record may be
    // changed under us, the count of lines may not.
    int32_t lines = 0;
    // The first failing status of a line call; every later line call gives
    // it again, so a module is never called on after it has failed.
    int32_t lineStatus = FFL_OK;
    std::string path;  // the file being written, removed if it stays incomplete

    // Attributes: filled by a module when reading, by FflInfo when writing.
    bool hasResolution[2] = {false, false};
    int32_t resolution[2] = {0, 0};  // dots per inch
    bool hasText[4] = {false, false, false, false};
    std::string texts[4];  // codes 4, 6, 8, 9
    bool hasPalette = false;
    uint8_t palette[768] = {};
    int32_t sampleKind = -1;  // FflInfo code 3 index, -1 unset
    bool bmpOption = false;   // FflInfo 0x4401 received
    // FFL_OPTION_* values by option, -1 for the format's default: the
    // thread's options when opened, then the record's own.
    int32_t options[FFL_OPTION_COUNT] = {-1, -1, -1, -1, -1, -1};
    int32_t option(int32_t which, int32_t fallback) const {
        return options[which] >= 0 ? options[which] : fallback;
    }
    const void *target = nullptr;  // FflInfo code 5

    // Full records only (FFL_MODE_FULL).
    bool full = false;
    bool hasIcc = false, hasExif = false, hasXmp = false;
    std::string icc, exif, xmp;                                   // blocks, as stored
    std::vector<std::pair<std::string, std::string>> keyedTexts;  // key, value
    bool hasStoredResolution = false;
    FflResolution storedResolution = {};
    int32_t orientation = 0;       // 1 ... 8, 0 none
    int32_t alphaAssociated = -1;  // -1 no alpha, 0 unassociated, 1 associated
    int32_t pageCount = 1;
    int32_t page = 0;
    bool hasFrame = false;
    FflFrame frame = {};
    int32_t loopCount = -1;  // -1 none
    std::string dropped;     // one item a line

    // Forgets what one page said, before the next is described.
    void clearPageAttributes();

    // The module's own.  Declared last, so that it goes before the stream
    // and the attributes it may refer to; the core also ends it right after
    // close, before the stream is finished.
    std::unique_ptr<ModuleState> moduleState;
};

// Gives the session a new `State` (a ModuleState) made from `args`, or, when
// memory is short, none: null then, for the module to answer FFL_ERR_MEMORY.
// Any state the session held before goes.
template <typename State, typename... Args>
State *MakeState(Session &session, Args &&...args) {
    State *state = new (std::nothrow) State(std::forward<Args>(args)...);
    session.moduleState.reset(state);
    return state;
}

// The session's state, made by MakeState<State>.
template <typename State>
State *StateAs(Session &session) {
    return static_cast<State *>(session.moduleState.get());
}

// What the library lends the modules it loads at run time (the HEIF and
// AVIF ones, whose codec libraries are too large to map into every program
// that reads a PNG): the few core services they use.
struct PluginHost {
    bool (*withinPixelLimit)(const FflRecord &record);
};
// The loaded library's entry, "KepfflHeifModules": its HEIF and AVIF modules.
using PluginEntry = const struct Module *const *(*)(const PluginHost *host);

// The registered modules, looked up by formatName.
const Module *FindModule(const char *name);
// The script module when a test made it stand in for `name`, else null.
const Module *ScriptStandIn(const char *name);

// Each module file defines one of these.
extern const Module kBmpModule;
extern const Module kPnmModule;
extern const Module kPngModule;
extern const Module kTiffModule;
extern const Module kGifModule;
extern const Module kJpegModule;
extern const Module kWebpModule;
extern const Module kHeifModule;
extern const Module kAvifModule;
extern const Module kScriptModule;

// Whether `value` is in the range of write option `option` (-1 always is).
bool OptionValueValid(int32_t option, int32_t value);

// Rows in the order of lineOrder 2: the k-th delivered line is row
// InterlacedRow(k, height).
int32_t InterlacedRow(int32_t k, int32_t height);

}  // namespace ffl

#endif
