// The GIF format module, on giflib 5.
//
// Contents:
//   GifState                     the module's per-record state
//   ReadData, WriteData          giflib over the session's stream
//   FindFirstFrame               the records up to the first image
//   LoadBufferedFrame            an interlaced frame that does not fill the screen
//   OpenRead, ReadLine, OpenWrite, WriteLine, Close    the module table
//
// What is read: the first frame, as class 2 (8-bit indices) the size of the
// logical screen, with the frame's local colour table or else the global
// one (no table: no palette).  Screen pixels the frame does not cover hold
// the background index; frame pixels outside the screen are dropped;
// transparency is ignored.  An interlaced frame that fills the screen's
// height is delivered as stored, lineOrder 2; any other interlaced frame is
// decoded into memory (only when the file is large enough to hold it) and
// delivered top line first.  A file without an image is damaged.
//
// What is written: class 2, one frame the size of the screen with a
// 256-entry global colour table, not interlaced.
//
// Attributes: text code 6 <-> the comment extension (read: the first
// comment before the image, its blocks joined).  GIF has no resolution.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codec_support.h"
#include "module.h"

namespace ffl {
namespace {

constexpr int kCommentSlot = 1;  // Session::texts slot of code 6

struct GifState {
    Session *session = nullptr;
    GifFileType *gif = nullptr;

    // Reading.
    uint8_t background = 0;
    int32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    bool buffered = false;    // the whole frame is decoded at the first line
    HeapBlock frameLine;      // one line of the frame as stored
    HeapBlock frameRows;      // buffered frames: screen-wide rows from frameTop
    int32_t keptRows = 0;     // rows of frameRows (the frame's rows on the screen)
    int32_t failed = FFL_OK;  // giflib is not used again after a failure

    // Writing.
    bool started = false;
    HeapBlock line;  // giflib masks the line it is given in place

    ~GifState() {
        if (!gif) return;
        int error = 0;
        if (session->writing)
            EGifCloseFile(gif, &error);
        else
            DGifCloseFile(gif, &error);
    }
};

GifState *StateOf(Session &s) { return static_cast<GifState *>(s.moduleState); }

int ReadData(GifFileType *gif, GifByteType *buffer, int bytes) {
    auto *st = static_cast<GifState *>(gif->UserData);
    return bytes < 0 ? 0 : static_cast<int>(st->session->stream.read(buffer, size_t(bytes)));
}

int WriteData(GifFileType *gif, const GifByteType *buffer, int bytes) {
    auto *st = static_cast<GifState *>(gif->UserData);
    return bytes >= 0 && st->session->stream.write(buffer, size_t(bytes)) ? bytes : 0;
}

int32_t StatusOfGifError(int error) {
    return error == D_GIF_ERR_NOT_ENOUGH_MEM || error == E_GIF_ERR_NOT_ENOUGH_MEM ? FFL_ERR_MEMORY
                                                                                  : FFL_ERR_DAMAGED;
}

// Reads records up to the first image descriptor, keeping the first comment.
int32_t FindFirstFrame(GifState *st) {
    Session &s = *st->session;
    GifFileType *gif = st->gif;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return StatusOfGifError(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return StatusOfGifError(gif->Error);
            return FFL_OK;
        }
        if (type == TERMINATE_RECORD_TYPE) return FFL_ERR_DAMAGED;
        if (type != EXTENSION_RECORD_TYPE) return FFL_ERR_DAMAGED;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return StatusOfGifError(gif->Error);
        bool comment = code == COMMENT_EXT_FUNC_CODE && !s.hasText[kCommentSlot];
        while (block) {
            std::string &text = s.texts[kCommentSlot];
            if (comment && text.size() < 65535)
                text.append(reinterpret_cast<const char *>(block + 1),
                            std::min<size_t>(block[0], 65535 - text.size()));
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return StatusOfGifError(gif->Error);
        }
        if (comment) {
            // A comment holding a zero byte ends there, as a C text does.
            s.texts[kCommentSlot].resize(
                strnlen(s.texts[kCommentSlot].c_str(), s.texts[kCommentSlot].size()));
            s.hasText[kCommentSlot] = true;
        }
    }
}

// Columns of a frame line that lie on the screen.
int32_t KeptColumns(const GifState *st) {
    int32_t width = st->session->record->width;
    return st->frameLeft >= width ? 0 : std::min(st->frameWidth, width - st->frameLeft);
}

// Copies the part of a frame line that lies on the screen into a screen line.
void PlaceFrameLine(const GifState *st, const uint8_t *frameLine, uint8_t *screenLine) {
    if (int32_t kept = KeptColumns(st); kept > 0)
        std::memcpy(screenLine + st->frameLeft, frameLine, size_t(kept));
}

// Decodes an interlaced frame that does not fill the screen's height, keeping
// the part of each row that lands on the screen.  Rows are kept as wide as
// the frame, not the screen: the bound on the frame's pixels below then
// bounds the buffer too, however wide a screen the file claims.
int32_t LoadBufferedFrame(GifState *st) {
    Stream &stream = st->session->stream;
    const size_t kept = size_t(KeptColumns(st));
    size_t bytes = 0;
    if (!MultiplySize(kept, size_t(st->keptRows), &bytes)) return FFL_ERR_TOO_LARGE;
    // LZW codes are at most 12 bits and each stands for at most 4,096 pixels.
    uint64_t left = stream.size() - stream.tell();
    uint64_t pixels = uint64_t(st->frameWidth) * uint64_t(st->frameHeight);
    if (pixels > (left * 8 / 12 + 1) * 4096) return FFL_ERR_DAMAGED;
    if (!st->frameRows.allocate(bytes)) return FFL_ERR_MEMORY;
    std::memset(st->frameRows.get(), st->background, bytes);
    for (int32_t k = 0; k < st->frameHeight; ++k) {
        if (DGifGetLine(st->gif, st->frameLine.get(), st->frameWidth) == GIF_ERROR)
            return StatusOfGifError(st->gif->Error);
        int32_t y = InterlacedRow(k, st->frameHeight);
        if (y < st->keptRows) std::memcpy(st->frameRows.get() + size_t(y) * kept, st->frameLine.get(), kept);
    }
    return FFL_OK;
}

// The next screen line into `buffer`.
int32_t ReadLineLow(Session &s, GifState *st, uint8_t *line) {
    FflRecord &r = *s.record;
    int32_t row = r.lineOrder == 2 ? InterlacedRow(s.linesDone, r.height) : s.linesDone;
    std::memset(line, st->background, size_t(r.width));
    if (row < st->frameTop || row - st->frameTop >= st->frameHeight) return FFL_OK;
    if (st->buffered) {
        if (!st->frameRows.get()) {
            int32_t status = LoadBufferedFrame(st);
            if (status != FFL_OK) return status;
        }
        PlaceFrameLine(st, st->frameRows.get() + size_t(row - st->frameTop) * size_t(KeptColumns(st)), line);
        return FFL_OK;
    }
    // Frame lines arrive in the order the screen lines are asked for.
    if (DGifGetLine(st->gif, st->frameLine.get(), st->frameWidth) == GIF_ERROR)
        return StatusOfGifError(st->gif->Error);
    PlaceFrameLine(st, st->frameLine.get(), line);
    return FFL_OK;
}

// ---- The module table -------------------------------------------------------

int32_t OpenRead(Session &s) {
    auto *st = new (std::nothrow) GifState;
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    s.moduleState = st;
    FflRecord &r = *s.record;
    int error = 0;
    st->gif = DGifOpen(st, ReadData, &error);
    if (!st->gif) return StatusOfGifError(error);
    GifFileType *gif = st->gif;
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return FFL_ERR_DAMAGED;
    int32_t status = FindFirstFrame(st);
    if (status != FFL_OK) return status;

    r.width = gif->SWidth;
    r.height = gif->SHeight;
    r.colorClass = 2;
    r.bitsPerSample = 8;
    st->background = static_cast<uint8_t>(gif->SBackGroundColor);
    const GifImageDesc &frame = gif->Image;
    st->frameLeft = frame.Left;
    st->frameTop = frame.Top;
    st->frameWidth = frame.Width > 0 ? frame.Width : 0;
    st->frameHeight = frame.Width > 0 && frame.Height > 0 ? frame.Height : 0;
    if (st->frameWidth && !st->frameLine.allocate(size_t(st->frameWidth))) return FFL_ERR_MEMORY;
    r.lineOrder = 0;
    if (frame.Interlace && st->frameHeight) {
        if (st->frameTop == 0 && st->frameHeight == r.height) {
            r.lineOrder = 2;
        } else {
            st->buffered = true;
            st->keptRows =
                st->frameTop >= r.height ? 0 : std::min(st->frameHeight, r.height - st->frameTop);
        }
    }

    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (map && map->Colors) {
        std::memset(s.palette, 0, sizeof s.palette);
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            s.palette[3 * i] = map->Colors[i].Red;
            s.palette[3 * i + 1] = map->Colors[i].Green;
            s.palette[3 * i + 2] = map->Colors[i].Blue;
        }
        s.hasPalette = true;
    }
    return FFL_OK;
}

int32_t ReadLine(Session &s, void *buffer) {
    GifState *st = StateOf(s);
    if (st->failed != FFL_OK) return st->failed;
    int32_t status = ReadLineLow(s, st, static_cast<uint8_t *>(buffer));
    if (status != FFL_OK) st->failed = status;
    return status;
}

int32_t OpenWrite(Session &s) {
    FflRecord &r = *s.record;
    if (r.colorClass != 2 || r.bitsPerSample != 8) return FFL_ERR_UNSUPPORTED;
    auto *st = new (std::nothrow) GifState;
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    s.moduleState = st;
    // An interlaced frame takes its lines in the four-pass order; the order
    // is fixed here, so only the thread's write option can ask for it.
    r.lineOrder = s.option(FFL_OPTION_INTERLACE, 0) == 1 ? 2 : 0;
    return FFL_OK;
}

// Writes the screen, the comment and the frame's descriptor.
int32_t StartWrite(GifState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    int error = 0;
    if (!st->line.allocate(size_t(r.width))) return FFL_ERR_MEMORY;
    st->gif = EGifOpen(st, WriteData, &error);
    if (!st->gif) return error == E_GIF_ERR_NOT_ENOUGH_MEM ? FFL_ERR_MEMORY : FFL_ERR_WRITE;
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = {s.palette[3 * i], s.palette[3 * i + 1], s.palette[3 * i + 2]};
    ColorMapObject *map = GifMakeMapObject(256, colors);
    if (!map) return FFL_ERR_MEMORY;
    // Comments need GIF89a; giflib picks the version from what is written.
    EGifSetGifVersion(st->gif, s.hasText[kCommentSlot]);
    int result = EGifPutScreenDesc(st->gif, r.width, r.height, 8, 0, map);
    GifFreeMapObject(map);
    if (result == GIF_ERROR) return FFL_ERR_WRITE;
    if (s.hasText[kCommentSlot] && !s.texts[kCommentSlot].empty() &&
        EGifPutComment(st->gif, s.texts[kCommentSlot].c_str()) == GIF_ERROR)
        return FFL_ERR_WRITE;
    if (EGifPutImageDesc(st->gif, 0, 0, r.width, r.height, r.lineOrder == 2, nullptr) == GIF_ERROR)
        return FFL_ERR_WRITE;
    return FFL_OK;
}

int32_t WriteLine(Session &s, const void *buffer) {
    GifState *st = StateOf(s);
    FflRecord &r = *s.record;
    if (st->failed != FFL_OK) return st->failed;
    if (!st->started) {
        // A palette image without its palette would be written black.
        if (!s.hasPalette) return FFL_ERR_ARGUMENT;
        st->started = true;
        st->failed = StartWrite(st);
        if (st->failed != FFL_OK) return st->failed;
    }
    std::memcpy(st->line.get(), buffer, size_t(r.width));
    if (EGifPutLine(st->gif, st->line.get(), r.width) == GIF_ERROR) st->failed = FFL_ERR_WRITE;
    return st->failed;
}

int32_t Close(Session &s) {
    GifState *st = StateOf(s);
    if (!st) return FFL_OK;
    int32_t status = FFL_OK;
    if (s.writing) {
        status = WriterCloseStatus(s, st->started, st->failed);
        int error = 0;
        if (st->gif && EGifCloseFile(st->gif, &error) == GIF_ERROR && status == FFL_OK)
            status = FFL_ERR_WRITE;
        st->gif = nullptr;  // EGifCloseFile frees it whatever it returns
    }
    delete st;
    s.moduleState = nullptr;
    return status;
}

}  // namespace

// At most 4,096 bytes of lines per byte of file: one LZW code of at least
// nine bits stands for at most 4,096 indices.  A small frame on a vast
// screen is refused beyond that: the screen it does not cover is memory.
constexpr uint32_t kExpansion = 4096;

const Module kGifModule = {
    "gif",     OpenRead, ReadLine, OpenWrite,
    WriteLine, Close,    nullptr,  AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_TEXT6), kExpansion};

}  // namespace ffl
