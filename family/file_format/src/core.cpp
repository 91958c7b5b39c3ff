// The file-format library's entry points and what all formats share.
//
// Contents:
//   FindModule        module lookup by formatName and alias
//   CoreInfo          the attributes kept in the Session for every format
//   InterlacedRow     rows of the four-pass line order
//   OptionValueValid  the ranges of the write options
//   Guarded           a lack of memory as a status, at every entry point
//   FflOpen, FflClose, FflReadLine, FflWriteLine, FflInfo, FflSetWriteOption, FflFreeMemory,
//   FflSetPixelLimit

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "kepffl.h"
#include "module.h"

namespace ffl {

namespace {

// The options FflSetWriteOption gave on this thread.
thread_local int32_t tWriteOptions[FFL_OPTION_COUNT] = {-1, -1, -1, -1, -1, -1};

struct Alias {
    const char *name;
    const Module *module;
};

// Each module answers to its library name and to a short name.
const Alias kAliases[] = {
    {"FLTBMP32.DLL", &kBmpModule},  {"BMP", &kBmpModule},
    {"FLTPNG32.DLL", &kPngModule},  {"PNG", &kPngModule},
    {"FLTTIF32.DLL", &kTiffModule}, {"TIFF", &kTiffModule},
    {"TIF", &kTiffModule},          {"FLTGIF32.DLL", &kGifModule},
    {"GIF", &kGifModule},           {"FLTJPG32.DLL", &kJpegModule},
    {"JPEG", &kJpegModule},         {"JPG", &kJpegModule},
    {"FLTWEB32.DLL", &kWebpModule}, {"WEBP", &kWebpModule},
    {"FLTHEI32.DLL", &kHeifModule}, {"HEIF", &kHeifModule},
    {"HEIC", &kHeifModule},         {"FLTAVI32.DLL", &kAvifModule},
    {"AVIF", &kAvifModule},         {"FLTPNM32.DLL", &kPnmModule},
    {"PNM", &kPnmModule},           {"PBM", &kPnmModule},
    {"PGM", &kPnmModule},           {"PPM", &kPnmModule},
    {"PFM", &kPnmModule},           {"FLTTEST.DLL", &kScriptModule},
};

Session *SessionOf(FflRecord *record) { return record ? static_cast<Session *>(record->state) : nullptr; }

void EndSession(FflRecord *record) {
    delete SessionOf(record);
    record->state = nullptr;
}

// Texts are handed out with a 16-bit length (FFL_INFO_LENGTH), so no more
// than 65,535 bytes of one are ever given: a longer text read from a file
// would otherwise overflow the block that its announced length sized.
constexpr size_t kMaxText = 65535;

int32_t CoreInfo(Session &s, int32_t code, int32_t index, int32_t value, void *data) {
    (void)value;
    int32_t plain = code & ~FFL_INFO_LENGTH;
    int slot = TextSlot(plain);
    if (s.writing) {
        // The module may already have written its header with the first
        // line; a setting that came later would be silently lost.
        if (s.linesDone > 0) return FFL_ERR_STATE;
        if (code == FFL_INFO_BMP_OPTION) {
            if (s.module != &kBmpModule) return FFL_NOT_SUPPORTED;
            if (index != 16) return FFL_ERR_ARGUMENT;
            s.bmpOption = true;
            return FFL_OK;
        }
        if (code == FFL_INFO_WRITE_OPTION) {
            if (!OptionValueValid(index, value)) return FFL_ERR_ARGUMENT;
            s.options[index] = value;
            return FFL_OK;
        }
        if (code == FFL_INFO_TARGET) {
            s.target = data;
            return FFL_OK;
        }
        if (code == FFL_INFO_SAMPLE_KIND) {
            s.sampleKind = index;
            return FFL_OK;
        }
        if (plain < 2 || plain > 9 || (code & FFL_INFO_LENGTH)) return FFL_ERR_ARGUMENT;
        if (!(s.module->writableAttributes & AttributeBit(plain))) return FFL_NOT_SUPPORTED;
        if (code == FFL_INFO_PALETTE) {
            if (!data) return FFL_ERR_ARGUMENT;
            std::memcpy(s.palette, data, sizeof s.palette);
            s.hasPalette = true;
            return FFL_OK;
        }
        if (code == FFL_INFO_RESOLUTION) {
            if ((index != 1 && index != 2) || !data) return FFL_ERR_ARGUMENT;
            std::memcpy(&s.resolution[index - 1], data, sizeof(int32_t));
            s.hasResolution[index - 1] = true;
            return FFL_OK;
        }
        if (slot >= 0) {
            if (!data) return FFL_ERR_ARGUMENT;
            const char *text = static_cast<const char *>(data);
            s.texts[slot].assign(text, strnlen(text, kMaxText));
            s.hasText[slot] = true;
            return FFL_OK;
        }
        return FFL_ERR_ARGUMENT;
    }

    // Reading.
    if (code == FFL_INFO_SAMPLE_KIND) {
        s.sampleKind = index;
        return FFL_OK;
    }
    if (slot >= 0) {
        if (!s.hasText[slot]) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        const std::string &text = s.texts[slot];
        size_t length = text.size() < kMaxText ? text.size() : kMaxText;
        if (code & FFL_INFO_LENGTH) {
            int32_t announced = static_cast<int32_t>(length);
            std::memcpy(data, &announced, sizeof announced);
        } else {
            std::memcpy(data, text.data(), length);
            static_cast<char *>(data)[length] = '\0';
        }
        return FFL_OK;
    }
    switch (code) {
    case FFL_INFO_PALETTE:
        if (!s.hasPalette) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        std::memcpy(data, s.palette, sizeof s.palette);
        return FFL_OK;
    case FFL_INFO_RESOLUTION:
        if (index != 1 && index != 2) return FFL_ERR_ARGUMENT;
        if (!s.hasResolution[index - 1]) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        std::memcpy(data, &s.resolution[index - 1], sizeof(int32_t));
        return FFL_OK;
    default: return FFL_NOT_SUPPORTED;
    }
}

// Blocks larger than this are not taken from a caller nor handed out: the
// sizes travel in 32-bit words.
constexpr size_t kMaxBlock = 0x7FFFFFFF;

// Hands out a block: its size (code OR FFL_INFO_LENGTH) or its bytes into a
// buffer of `capacity` bytes.
int32_t GiveBlock(const std::string &block, int32_t code, int32_t capacity, void *data) {
    if (!data) return FFL_ERR_ARGUMENT;
    if (block.size() > kMaxBlock) return FFL_ERR_TOO_LARGE;
    if (code & FFL_INFO_LENGTH) {
        int32_t size = static_cast<int32_t>(block.size());
        std::memcpy(data, &size, sizeof size);
        return FFL_OK;
    }
    if (capacity < 0 || static_cast<size_t>(capacity) < block.size()) return FFL_ERR_ARGUMENT;
    std::memcpy(data, block.data(), block.size());
    return FFL_OK;
}

int32_t GiveWord(bool held, int32_t word, void *data) {
    if (!held) return FFL_NOT_HELD;
    if (!data) return FFL_ERR_ARGUMENT;
    std::memcpy(data, &word, sizeof word);
    return FFL_OK;
}

// The attributes of full records (codes 0x20 ... 0x3F); -1 for any other code.
int32_t FullInfo(Session &s, int32_t code, int32_t index, int32_t value, void *data) {
    int32_t plain = code & ~FFL_INFO_LENGTH;
    if (plain < 0x20 || plain > 0x3F) return -1;
    if (!s.full) return s.writing ? FFL_ERR_ARGUMENT : FFL_NOT_SUPPORTED;
    bool block = plain == FFL_INFO_ICC || plain == FFL_INFO_EXIF || plain == FFL_INFO_XMP ||
                 plain == FFL_INFO_TEXT_ENTRY || plain == FFL_INFO_DROPPED;
    if ((code & FFL_INFO_LENGTH) && !block) return FFL_ERR_ARGUMENT;
    if (s.writing) {
        if (plain == FFL_INFO_PAGE) {
            if (!s.module->selectPage) return FFL_NOT_SUPPORTED;
            if (s.linesDone < s.lines) return FFL_ERR_STATE;
            int32_t status = s.module->selectPage(s, index);
            if (status == FFL_OK) {
                s.linesDone = 0;
                s.lines = s.record->height;
                ++s.page;
            }
            return status;
        }
        if (s.linesDone > 0) return FFL_ERR_STATE;
        if (!(s.module->writableFull & FullBit(plain))) return FFL_NOT_SUPPORTED;
        if (block) {
            if (!data || value < 0) return FFL_ERR_ARGUMENT;
            std::string bytes(static_cast<const char *>(data), static_cast<size_t>(value));
            switch (plain) {
            case FFL_INFO_ICC: s.icc = std::move(bytes), s.hasIcc = true; break;
            case FFL_INFO_EXIF: s.exif = std::move(bytes), s.hasExif = true; break;
            case FFL_INFO_XMP: s.xmp = std::move(bytes), s.hasXmp = true; break;
            case FFL_INFO_TEXT_ENTRY: {
                size_t zero = bytes.find('\0');
                if (zero == std::string::npos || zero == 0) return FFL_ERR_ARGUMENT;
                s.keyedTexts.emplace_back(bytes.substr(0, zero), bytes.substr(zero + 1));
                break;
            }
            default: return FFL_ERR_ARGUMENT;
            }
            return FFL_OK;
        }
        if (plain == FFL_INFO_ALPHA_ASSOCIATED) {
            if (index != 0 && index != 1) return FFL_ERR_ARGUMENT;
            s.alphaAssociated = index;
            return FFL_OK;
        }
        if (!data) return FFL_ERR_ARGUMENT;
        switch (plain) {
        case FFL_INFO_RESOLUTION_STORED: {
            FflResolution resolution;
            std::memcpy(&resolution, data, sizeof resolution);
            if (!resolution.xNumerator || !resolution.xDenominator || !resolution.yNumerator ||
                !resolution.yDenominator || resolution.unit < FFL_UNIT_NONE ||
                resolution.unit > FFL_UNIT_METRE)
                return FFL_ERR_ARGUMENT;
            s.storedResolution = resolution;
            s.hasStoredResolution = true;
            return FFL_OK;
        }
        case FFL_INFO_ORIENTATION: {
            int32_t orientation;
            std::memcpy(&orientation, data, sizeof orientation);
            if (orientation < 1 || orientation > 8) return FFL_ERR_ARGUMENT;
            s.orientation = orientation;
            return FFL_OK;
        }
        case FFL_INFO_FRAME:
            std::memcpy(&s.frame, data, sizeof s.frame);
            s.hasFrame = true;
            return FFL_OK;
        case FFL_INFO_LOOP_COUNT: {
            int32_t loops;
            std::memcpy(&loops, data, sizeof loops);
            if (loops < 0 || loops > 65535) return FFL_ERR_ARGUMENT;
            s.loopCount = loops;
            return FFL_OK;
        }
        default: return FFL_ERR_ARGUMENT;
        }
    }

    // Reading.
    switch (plain) {
    case FFL_INFO_ICC: return s.hasIcc ? GiveBlock(s.icc, code, value, data) : FFL_NOT_HELD;
    case FFL_INFO_EXIF: return s.hasExif ? GiveBlock(s.exif, code, value, data) : FFL_NOT_HELD;
    case FFL_INFO_XMP: return s.hasXmp ? GiveBlock(s.xmp, code, value, data) : FFL_NOT_HELD;
    case FFL_INFO_DROPPED: return s.dropped.empty() ? FFL_NOT_HELD : GiveBlock(s.dropped, code, value, data);
    case FFL_INFO_TEXT_COUNT: return GiveWord(true, static_cast<int32_t>(s.keyedTexts.size()), data);
    case FFL_INFO_TEXT_ENTRY: {
        if (index < 0 || static_cast<size_t>(index) >= s.keyedTexts.size()) return FFL_ERR_ARGUMENT;
        const auto &entry = s.keyedTexts[static_cast<size_t>(index)];
        std::string joined = entry.first;
        joined += '\0';
        joined += entry.second;
        return GiveBlock(joined, code, value, data);
    }
    case FFL_INFO_RESOLUTION_STORED:
        if (!s.hasStoredResolution) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        std::memcpy(data, &s.storedResolution, sizeof s.storedResolution);
        return FFL_OK;
    case FFL_INFO_ORIENTATION: return GiveWord(s.orientation != 0, s.orientation, data);
    case FFL_INFO_ALPHA_ASSOCIATED: return GiveWord(s.alphaAssociated >= 0, s.alphaAssociated, data);
    case FFL_INFO_PAGE_COUNT: return GiveWord(true, s.pageCount, data);
    case FFL_INFO_PAGE: {
        if (index < 0 || index >= s.pageCount) return FFL_ERR_ARGUMENT;
        if (index == s.page && s.linesDone == 0) return FFL_OK;
        if (!s.module->selectPage) return FFL_NOT_SUPPORTED;
        s.clearPageAttributes();
        int32_t status = s.module->selectPage(s, index);
        if (status != FFL_OK) {
            // The record no longer describes anything it can read.
            s.lineStatus = status;
            return status;
        }
        s.page = index;
        s.linesDone = 0;
        s.lineStatus = FFL_OK;
        bool planar = s.record->colorClass == 4 || s.record->colorClass == 6;
        s.lines = s.record->height * (planar ? 3 : 1);
        return FFL_OK;
    }
    case FFL_INFO_FRAME:
        if (!s.hasFrame) return FFL_NOT_HELD;
        if (!data) return FFL_ERR_ARGUMENT;
        std::memcpy(data, &s.frame, sizeof s.frame);
        return FFL_OK;
    case FFL_INFO_LOOP_COUNT: return GiveWord(s.loopCount >= 0, s.loopCount, data);
    default: return FFL_NOT_SUPPORTED;
    }
}
}  // namespace

void Session::clearPageAttributes() {
    hasResolution[0] = hasResolution[1] = false;
    for (int slot = 0; slot < 4; ++slot) {
        hasText[slot] = false;
        texts[slot].clear();
    }
    hasPalette = false;
    hasIcc = hasExif = hasXmp = false;
    icc.clear(), exif.clear(), xmp.clear();
    keyedTexts.clear();
    hasStoredResolution = false;
    orientation = 0;
    alphaAssociated = -1;
    hasFrame = false;
    dropped.clear();
}

// The modules and the core keep texts, blocks and lists in standard strings
// and vectors, whose growth reports a lack of memory by throwing.  No
// exception may leave an entry point (callers may be C), so every call into
// a module, and the core's own copies, run through here: a lack of memory
// becomes FFL_ERR_MEMORY, and the session's owners free what it made.  No
// code of ours that allocates runs inside the codec libraries' callbacks, so
// nothing thrown crosses their C frames.
template <class Call>
int32_t Guarded(Call &&call) {
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return FFL_ERR_MEMORY;
    }
}

bool OptionValueValid(int32_t option, int32_t value) {
    if (value == -1) return option >= 1 && option < FFL_OPTION_COUNT;
    switch (option) {
    case FFL_OPTION_QUALITY: return value >= 1 && value <= 100;
    case FFL_OPTION_COMPRESSION: return value >= FFL_COMPRESSION_NONE && value <= FFL_COMPRESSION_G4;
    case FFL_OPTION_LEVEL: return value >= 0 && value <= 9;
    case FFL_OPTION_INTERLACE:
    case FFL_OPTION_LOSSLESS: return value == 0 || value == 1;
    default: return false;
    }
}

const Module *FindModule(const char *name) {
    if (!name) return nullptr;
    if (const Module *standIn = ScriptStandIn(name)) return standIn;
    for (const Alias &alias : kAliases)
        if (std::strcmp(alias.name, name) == 0) return alias.module;
    // Short names in any case, for tools and people.
    for (const Alias &alias : kAliases)
        if (std::strchr(alias.name, '.') == nullptr && strcasecmp(alias.name, name) == 0) return alias.module;
    return nullptr;
}

int32_t InterlacedRow(int32_t k, int32_t height) {
    static const int32_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        if (kFirst[pass] >= height) continue;
        int32_t rows = (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass];
        if (k < rows) return kFirst[pass] + k * kStep[pass];
        k -= rows;
    }
    return -1;
}

namespace {
std::atomic<uint64_t> g_pixelLimit{0};
}  // namespace

bool WithinPixelLimit(const FflRecord &record) {
    uint64_t limit = g_pixelLimit.load();
    return limit == 0 || static_cast<uint64_t>(record.width) * static_cast<uint64_t>(record.height) <= limit;
}

uint64_t ClaimedLineBytes(const FflRecord &record) {
    uint64_t bits;
    switch (record.colorClass) {
    case 0: bits = 1; break;
    case 1:  // 12-bit samples travel in 16-bit words
        bits = record.bitsPerSample <= 8    ? 8
               : record.bitsPerSample == 12 ? 16
                                            : uint64_t(record.bitsPerSample);
        break;
    case 2: bits = 8; break;
    case 5: bits = 32; break;
    case 3: bits = record.bitsPerSample == 16 ? 48 : 24; break;
    case FFL_CLASS_GRAY_ALPHA: bits = record.bitsPerSample == 16 ? 32 : 16; break;
    case FFL_CLASS_RGBA: bits = record.bitsPerSample == 16 ? 64 : 32; break;
    default: bits = 24; break;  // the three planes of 4 and 6
    }
    uint64_t line = (bits * static_cast<uint64_t>(record.width) + 31) / 32 * 4;
    return line * static_cast<uint64_t>(record.height);
}

}  // namespace ffl

using ffl::Session;

extern "C" {

int32_t KEP_CALL FflOpen(FflRecord *record, const void *nameOrDescriptor, int32_t mode) {
    if (!record) return FFL_ERR_ARGUMENT;
    record->state = nullptr;
    const ffl::Module *module = ffl::FindModule(record->formatName);
    if (!module) return FFL_ERR_FORMAT;
    bool full = (mode & FFL_MODE_FULL) != 0;
    mode &= ~FFL_MODE_FULL;
    if (mode != FFL_READ_FILE && mode != FFL_WRITE_FILE && mode != FFL_READ_MEMORY &&
        mode != FFL_WRITE_MEMORY)
        return FFL_ERR_ARGUMENT;
    if (!nameOrDescriptor) return FFL_ERR_ARGUMENT;

    std::unique_ptr<Session> session(new (std::nothrow) Session);
    if (!session) return FFL_ERR_MEMORY;
    session->record = record;
    session->module = module;
    session->writing = (mode & 1) != 0;
    session->full = full;
    if (session->writing) std::memcpy(session->options, ffl::tWriteOptions, sizeof session->options);
    int32_t status = ffl::Guarded([&] {
        if (mode & 0x80) {
            auto *descriptor = static_cast<const FflMemoryDescriptor *>(nameOrDescriptor);
            auto *memory = static_cast<FflMemoryImage *>(descriptor->memory);
            return session->writing ? session->stream.openWriteMemory(memory)
                                    : session->stream.openReadMemory(memory);
        }
        auto *path = static_cast<const char *>(nameOrDescriptor);
        int32_t opened = session->writing ? session->stream.openWriteFile(path)
                                          : session->stream.openReadFile(path);
        if (opened == FFL_OK && session->writing) session->path = path;
        return opened;
    });
    if (status == FFL_OK) {
        if (session->writing) {
            if (record->width < 1 || record->height < 1) status = FFL_ERR_ARGUMENT;
            else if (record->width > 65535 || record->height > 65535) status = FFL_ERR_TOO_LARGE;
            else status = ffl::Guarded([&] { return module->openWrite(*session); });
        } else {
            status = ffl::Guarded([&] { return module->openRead(*session); });
            // Modules check their own sizes; this is the last line of defence.
            if (status == FFL_OK && (record->width < 1 || record->height < 1)) status = FFL_ERR_DAMAGED;
            else if (status == FFL_OK && (record->width > 65535 || record->height > 65535))
                status = FFL_ERR_TOO_LARGE;
            // Full records may widen a sample up to four times more (a
            // 1-bit palette with transparency delivered as RGBA bytes).
            else if (status == FFL_OK && module->expansion != 0 &&
                     ffl::ClaimedLineBytes(*record) >
                         session->stream.size() * module->expansion * (full ? 4 : 1) + ffl::kExpansionSlack)
                status = FFL_ERR_DAMAGED;
            // A claim the file cannot fill is damage first; a file that
            // could hold its image meets the caller's bound.
            else if (status == FFL_OK && !ffl::WithinPixelLimit(*record)) status = FFL_ERR_TOO_LARGE;
        }
    }
    // Planar files deliver each of their three planes in turn.
    bool planar = !session->writing && (record->colorClass == 4 || record->colorClass == 6);
    session->lines = record->height * (planar ? 3 : 1);
    if (status != FFL_OK) {
        // The module closes as at any close; its state goes with the session.
        if (session->moduleState && module->close) ffl::Guarded([&] { return module->close(*session); });
        session.reset();
        // A file opened for writing and refused is not left behind.
        if ((mode & 0x81) == FFL_WRITE_FILE && status != FFL_ERR_OPEN)
            ffl::RemoveFile(static_cast<const char *>(nameOrDescriptor));
        return status;
    }
    record->state = session.release();
    return FFL_OK;
}

int32_t KEP_CALL FflClose(FflRecord *record) {
    Session *session = ffl::SessionOf(record);
    if (!session) return FFL_ERR_STATE;
    int32_t status = session->module->close ? ffl::Guarded([&] { return session->module->close(*session); })
                                            : FFL_OK;
    // What the module holds goes before its file is finished or abandoned,
    // as its close leaves it.
    session->moduleState.reset();
    // A write that stopped short is not a file: a memory image keeps what it
    // held before, and the caller learns that the file is incomplete.
    if (session->writing && status == FFL_OK && session->lineStatus == FFL_OK &&
        session->linesDone < session->lines)
        status = FFL_ERR_STATE;
    if (session->writing && (status != FFL_OK || session->lineStatus != FFL_OK)) {
        session->stream.abandon();
        if (!session->path.empty()) ffl::RemoveFile(session->path.c_str());
        if (status == FFL_OK) status = session->lineStatus;
    } else {
        int32_t finished = session->stream.finish();
        if (status == FFL_OK) status = finished;
    }
    ffl::EndSession(record);
    return status;
}

int32_t KEP_CALL FflReadLine(FflRecord *record, void *buffer, int32_t) {
    Session *session = ffl::SessionOf(record);
    if (!session || session->writing) return FFL_ERR_STATE;
    if (!buffer) return FFL_ERR_ARGUMENT;
    if (session->lineStatus != FFL_OK) return session->lineStatus;
    if (session->linesDone >= session->lines) return FFL_END;
    int32_t status = ffl::Guarded([&] { return session->module->readLine(*session, buffer); });
    if (status == FFL_OK) ++session->linesDone;
    else session->lineStatus = status;
    return status;
}

int32_t KEP_CALL FflWriteLine(FflRecord *record, const void *buffer, int32_t) {
    Session *session = ffl::SessionOf(record);
    if (!session || !session->writing) return FFL_ERR_STATE;
    if (!buffer) return FFL_ERR_ARGUMENT;
    if (session->lineStatus != FFL_OK) return session->lineStatus;
    if (session->linesDone >= session->lines) return FFL_ERR_STATE;
    int32_t status = ffl::Guarded([&] { return session->module->writeLine(*session, buffer); });
    if (status == FFL_OK) ++session->linesDone;
    else session->lineStatus = status;
    return status;
}

int32_t KEP_CALL FflInfo(FflRecord *record, int32_t code, int32_t index, int32_t value, void *data) {
    Session *session = ffl::SessionOf(record);
    if (!session) return FFL_ERR_STATE;
    return ffl::Guarded([&] {
        if (session->module->info) {
            int32_t answer = session->module->info(*session, code, index, value, data);
            if (answer >= 0) return answer;
        }
        int32_t full = ffl::FullInfo(*session, code, index, value, data);
        if (full >= 0) return full;
        return ffl::CoreInfo(*session, code, index, value, data);
    });
}

uint64_t KEP_CALL FflSetPixelLimit(uint64_t pixels) { return ffl::g_pixelLimit.exchange(pixels); }

int32_t KEP_CALL FflSetWriteOption(int32_t option, int32_t value) {
    if (!ffl::OptionValueValid(option, value)) return FFL_ERR_ARGUMENT;
    ffl::tWriteOptions[option] = value;
    return FFL_OK;
}

void KEP_CALL FflFreeMemory(FflMemoryImage *memory) {
    if (!memory) return;
    if (memory->owned) std::free(memory->data);
    std::memset(memory, 0, sizeof *memory);
}

}  // extern "C"
