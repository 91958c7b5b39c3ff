// The file-format library's entry points and what all formats share.
//
// Contents:
//   FindModule        module lookup by formatName and alias
//   CoreInfo          the attributes kept in the Session for every format
//   InterlacedRow     rows of the four-pass line order
//   OptionValueValid  the ranges of the write options
//   FflOpen, FflClose, FflReadLine, FflWriteLine, FflInfo, FflSetWriteOption, FflFreeMemory,
//   FflSetPixelLimit

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "kepffl.h"
#include "module.h"

namespace ffl {

namespace {

struct Alias {
    const char *name;
    const Module *module;
};

// Each module answers to its library name and to a short name.
const Alias kAliases[] = {
    {"FLTBMP32.DLL", &kBmpModule},  {"BMP", &kBmpModule},
    {"FLTPNG32.DLL", &kPngModule},  {"PNG", &kPngModule},
    {"FLTTIF32.DLL", &kTiffModule}, {"TIFF", &kTiffModule}, {"TIF", &kTiffModule},
    {"FLTGIF32.DLL", &kGifModule},  {"GIF", &kGifModule},
    {"FLTJPG32.DLL", &kJpegModule}, {"JPEG", &kJpegModule}, {"JPG", &kJpegModule},
    {"FLTPNM32.DLL", &kPnmModule},  {"PNM", &kPnmModule},   {"PBM", &kPnmModule},
    {"PGM", &kPnmModule},           {"PPM", &kPnmModule},   {"PFM", &kPnmModule},
    {"FLTTEST.DLL", &kScriptModule},
};

Session *SessionOf(FflRecord *record) {
    return record ? static_cast<Session *>(record->state) : nullptr;
}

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

// The options FflSetWriteOption gave on this thread.
thread_local int32_t tWriteOptions[FFL_OPTION_COUNT] = {-1, -1, -1, -1, -1, -1};

}  // namespace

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
        if (std::strchr(alias.name, '.') == nullptr && strcasecmp(alias.name, name) == 0)
            return alias.module;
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
    return limit == 0 ||
           static_cast<uint64_t>(record.width) * static_cast<uint64_t>(record.height) <= limit;
}

uint64_t ClaimedLineBytes(const FflRecord &record) {
    uint64_t bits;
    switch (record.colorClass) {
    case 0: bits = 1; break;
    case 1:  // 12-bit samples travel in 16-bit words
        bits = record.bitsPerSample <= 8 ? 8 : record.bitsPerSample == 12 ? 16 : uint64_t(record.bitsPerSample);
        break;
    case 2: bits = 8; break;
    case 5: bits = 32; break;
    default: bits = 24; break;  // 3, and the three planes of 4 and 6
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
    if (mode != FFL_READ_FILE && mode != FFL_WRITE_FILE && mode != FFL_READ_MEMORY &&
        mode != FFL_WRITE_MEMORY)
        return FFL_ERR_ARGUMENT;
    if (!nameOrDescriptor) return FFL_ERR_ARGUMENT;

    auto *session = new (std::nothrow) Session;
    if (!session) return FFL_ERR_MEMORY;
    session->record = record;
    session->module = module;
    session->writing = (mode & 1) != 0;
    if (session->writing)
        std::memcpy(session->options, ffl::tWriteOptions, sizeof session->options);
    int32_t status;
    if (mode & 0x80) {
        auto *descriptor = static_cast<const FflMemoryDescriptor *>(nameOrDescriptor);
        auto *memory = static_cast<FflMemoryImage *>(descriptor->memory);
        status = session->writing ? session->stream.openWriteMemory(memory)
                                  : session->stream.openReadMemory(memory);
    } else {
        auto *path = static_cast<const char *>(nameOrDescriptor);
        status = session->writing ? session->stream.openWriteFile(path)
                                  : session->stream.openReadFile(path);
        if (status == FFL_OK && session->writing) session->path = path;
    }
    if (status == FFL_OK) {
        if (session->writing) {
            if (record->width < 1 || record->height < 1) status = FFL_ERR_ARGUMENT;
            else if (record->width > 65535 || record->height > 65535) status = FFL_ERR_TOO_LARGE;
            else status = module->openWrite(*session);
        } else {
            status = module->openRead(*session);
            // Modules check their own sizes; this is the last line of defence.
            if (status == FFL_OK && (record->width < 1 || record->height < 1))
                status = FFL_ERR_DAMAGED;
            else if (status == FFL_OK && (record->width > 65535 || record->height > 65535))
                status = FFL_ERR_TOO_LARGE;
            else if (status == FFL_OK && module->expansion != 0 &&
                     ffl::ClaimedLineBytes(*record) >
                         session->stream.size() * module->expansion + ffl::kExpansionSlack)
                status = FFL_ERR_DAMAGED;
            // A claim the file cannot fill is damage first; a file that
            // could hold its image meets the caller's bound.
            else if (status == FFL_OK && !ffl::WithinPixelLimit(*record))
                status = FFL_ERR_TOO_LARGE;
        }
    }
    // Planar files deliver each of their three planes in turn.
    bool planar = !session->writing && (record->colorClass == 4 || record->colorClass == 6);
    session->lines = record->height * (planar ? 3 : 1);
    if (status != FFL_OK) {
        if (session->moduleState) module->close(*session);
        delete session;
        // A file opened for writing and refused is not left behind.
        if ((mode & 0x81) == FFL_WRITE_FILE && status != FFL_ERR_OPEN)
            std::remove(static_cast<const char *>(nameOrDescriptor));
        return status;
    }
    record->state = session;
    return FFL_OK;
}

int32_t KEP_CALL FflClose(FflRecord *record) {
    Session *session = ffl::SessionOf(record);
    if (!session) return FFL_ERR_STATE;
    int32_t status = session->module->close(*session);
    // A write that stopped short is not a file: a memory image keeps what it
    // held before, and the caller learns that the file is incomplete.
    if (session->writing && status == FFL_OK && session->lineStatus == FFL_OK &&
        session->linesDone < session->lines)
        status = FFL_ERR_STATE;
    if (session->writing && (status != FFL_OK || session->lineStatus != FFL_OK)) {
        session->stream.abandon();
        if (!session->path.empty()) std::remove(session->path.c_str());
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
    int32_t status = session->module->readLine(*session, buffer);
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
    int32_t status = session->module->writeLine(*session, buffer);
    if (status == FFL_OK) ++session->linesDone;
    else session->lineStatus = status;
    return status;
}

int32_t KEP_CALL FflInfo(FflRecord *record, int32_t code, int32_t index, int32_t value,
                         void *data) {
    Session *session = ffl::SessionOf(record);
    if (!session) return FFL_ERR_STATE;
    if (session->module->info) {
        int32_t answer = session->module->info(*session, code, index, value, data);
        if (answer >= 0) return answer;
    }
    return ffl::CoreInfo(*session, code, index, value, data);
}

int32_t KEP_CALL FflSetWriteOption(int32_t option, int32_t value) {
    if (!ffl::OptionValueValid(option, value)) return FFL_ERR_ARGUMENT;
    ffl::tWriteOptions[option] = value;
    return FFL_OK;
}

uint64_t KEP_CALL FflSetPixelLimit(uint64_t pixels) { return ffl::g_pixelLimit.exchange(pixels); }

void KEP_CALL FflFreeMemory(FflMemoryImage *memory) {
    if (!memory) return;
    if (memory->owned) std::free(memory->data);
    std::memset(memory, 0, sizeof *memory);
}

}  // extern "C"
