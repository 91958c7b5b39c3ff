// The GIF format module, on giflib 5.
//
// Contents:
//   GifState                     the module's per-record state
//   ReadData, WriteData          giflib over the session's stream
//   FindFirstFrame               the records up to the first image
//   LoadBufferedFrame            an interlaced frame that does not fill the screen
//   Info                         the transparent index of a page being written
//   ReadHeader, ReadLine, Writable, WriteLineOrder, StartWrite, WriteLine,
//   FinishWrite                  the steps of the shared life cycle
//                                (line_codec.h), which makes the table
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
// 256-entry global colour table, not interlaced.  Full records write
// animations: every page (FFL_INFO_PAGE; each the size of the first, with
// its own palette, the first's as the global table and the others' as
// local ones) a frame, with the delay and disposal of its FFL_INFO_FRAME
// and the loop count of FFL_INFO_LOOP_COUNT.  A page given a transparent
// index (FFL_INFO_TRANSPARENT_INDEX) has it in its graphic control.
//
// Attributes: text code 6 <-> the comment extension (read: the first
// comment before the image, its blocks joined).  GIF has no resolution.
//
// Full records (FFL_MODE_FULL), reading: the file is walked once more
// (frame data skipped, not decoded) for the frame count, the loop count and
// transparency.  A file of one opaque frame is read as plain records read
// it.  Animations and transparent files are composed as a viewer shows
// them: every frame a page (FFL_INFO_PAGE) of class 8, the size of the
// screen, on a canvas that starts transparent, each frame drawn over what
// the previous one's disposal left (kept; cleared to transparent, as
// browsers do rather than to the background colour; or restored), with its
// place, delay and disposal in FFL_INFO_FRAME.  Going back to an earlier
// page decodes again from the start.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec_support.h"
#include "line_codec.h"
#include "module.h"

namespace ffl {
namespace {

constexpr int kCommentSlot = 1;  // Session::texts slot of code 6

// giflib is not used again after a failure: the failing line call's status
// stays the session's (line_codec.h).
struct GifState : LineCodecState {
    GifFileType *gif = nullptr;

    // Reading.
    uint8_t background = 0;
    int32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    bool buffered = false;  // the whole frame is decoded at the first line
    HeapBlock frameLine;    // one line of the frame as stored
    HeapBlock frameRows;    // buffered frames: screen-wide rows from frameTop
    int32_t keptRows = 0;   // rows of frameRows (the frame's rows on the screen)

    // Full records of animations and transparent files: the canvas.
    bool composed = false;
    int32_t frames = 0;
    HeapBlock canvas;       // screen-sized RGBA
    HeapBlock saved;        // the canvas before a frame whose disposal restores it
    HeapBlock frameBuffer;  // one frame's indices
    int32_t current = -1;   // the frame on the canvas
    int pendingDelay = 0, pendingDisposal = 0, pendingTransparent = -1;  // the next frame's control
    bool lastDrawn = false;
    FflFrame last = {};

    // Writing (LineCodecState::started: the current frame's descriptor is out).
    bool screenWritten = false;  // full records: the screen and the loop are out
    int32_t pagesStarted = 0;
    int32_t transparentIndex = -1;  // the current page's, -1 none
    HeapBlock line;                 // giflib masks the line it is given in place

    ~GifState() {
        if (!gif) return;
        int error = 0;
        if (session->writing) EGifCloseFile(gif, &error);
        else DGifCloseFile(gif, &error);
    }
};

GifState *StateOf(Session &s) { return StateAs<GifState>(s); }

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

// Full records: walks the whole file from its start with a second decoder,
// skipping image data, and leaves the stream where it was.
int32_t SurveyFrames(GifState *st) {
    Session &s = *st->session;
    const uint64_t resume = s.stream.tell();
    if (!s.stream.seek(0)) return FFL_ERR_DAMAGED;
    int error = 0;
    GifFileType *gif = DGifOpen(st, ReadData, &error);
    int32_t frames = 0;
    bool transparent = false, walked = gif != nullptr;
    FflFrame first = {};
    int32_t delay = 0, disposal = 0;
    while (walked) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            if (frames == 0) {
                first = {gif->Image.Left, gif->Image.Top, gif->Image.Width, gif->Image.Height,
                         delay,           disposal,       gif->SWidth,      gif->SHeight};
            }
            ++frames;
            int codeSize = 0;
            GifByteType *block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
            while (block)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                    walked = false;
                    break;
                }
            continue;
        }
        if (type != EXTENSION_RECORD_TYPE) break;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
        bool loop = false;
        if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] >= 11 &&
            std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0)
            loop = true;
        // A graphic control extension applies to the next frame.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            disposal = (block[1] >> 2) & 7;
            delay = block[2] | block[3] << 8;
            if (frames == 0 && (block[1] & 1)) transparent = true;
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                walked = false;
                break;
            }
            if (loop && block && block[0] >= 3 && block[1] == 1) s.loopCount = block[2] | block[3] << 8;
        }
    }
    if (gif) DGifCloseFile(gif, &error);
    if (!s.stream.seek(resume)) return FFL_ERR_DAMAGED;
    if (frames > 0) {
        // Disposals beyond 3 are undefined; they are reported as unspecified.
        if (first.disposal > 3) first.disposal = 0;
        s.frame = first;
        s.hasFrame = true;
    }
    st->frames = frames;
    // Composed pages carry every frame and the transparency.
    if (frames > 1 || transparent) st->composed = true;
    return FFL_OK;
}

// ---- Composed frames (full records) --------------------------------------------

// Starts decoding again from the first byte, with a transparent canvas.
int32_t RestartCanvas(GifState *st) {
    int error = 0;
    if (st->gif) DGifCloseFile(st->gif, &error);
    st->gif = nullptr;
    if (!st->session->stream.seek(0)) return FFL_ERR_DAMAGED;
    st->gif = DGifOpen(st, ReadData, &error);
    if (!st->gif) return StatusOfGifError(error);
    std::memset(st->canvas.get(), 0, st->canvas.size());
    st->current = -1;
    st->lastDrawn = false;
    st->pendingDelay = st->pendingDisposal = 0;
    st->pendingTransparent = -1;
    return FFL_OK;
}

// Reads records up to the next image descriptor, keeping the graphic
// control that applies to it.
int32_t NextImageDesc(GifState *st) {
    GifFileType *gif = st->gif;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return StatusOfGifError(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) == GIF_ERROR ? StatusOfGifError(gif->Error) : FFL_OK;
        if (type != EXTENSION_RECORD_TYPE) return FFL_ERR_DAMAGED;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return StatusOfGifError(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            st->pendingDisposal = (block[1] >> 2) & 7;
            st->pendingDelay = block[2] | block[3] << 8;
            st->pendingTransparent = (block[1] & 1) ? block[4] : -1;
        }
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return StatusOfGifError(gif->Error);
    }
}

// Clears (to transparent) the part of a frame's rectangle on the canvas.
void ClearRect(GifState *st, const FflFrame &f) {
    const int32_t width = st->session->record->width, height = st->session->record->height;
    for (int32_t y = std::max(f.top, 0); y < std::min(f.top + f.height, height); ++y) {
        int32_t from = std::max(f.left, 0), to = std::min(f.left + f.width, width);
        if (to > from)
            std::memset(st->canvas.get() + (size_t(y) * size_t(width) + size_t(from)) * 4, 0,
                        size_t(to - from) * 4);
    }
}

// Decodes the frame whose descriptor was just read and draws it over what
// the previous frame's disposal leaves.
int32_t DrawFrame(GifState *st) {
    Session &s = *st->session;
    GifFileType *gif = st->gif;
    const int32_t width = s.record->width, height = s.record->height;
    if (st->lastDrawn && st->last.disposal == 2) ClearRect(st, st->last);
    if (st->lastDrawn && st->last.disposal == 3)
        std::memcpy(st->canvas.get(), st->saved.get(), st->canvas.size());
    const GifImageDesc &desc = gif->Image;
    int disposal = st->pendingDisposal > 3 ? 0 : st->pendingDisposal;
    if (disposal == 3) {
        if (!st->saved.get() && !st->saved.allocate(st->canvas.size())) return FFL_ERR_MEMORY;
        std::memcpy(st->saved.get(), st->canvas.get(), st->canvas.size());
    }
    const int32_t fw = desc.Width > 0 ? desc.Width : 0, fh = desc.Height > 0 ? desc.Height : 0;
    // LZW codes are at most 12 bits and each stands for at most 4,096 pixels.
    uint64_t left = s.stream.size() - s.stream.tell();
    uint64_t pixels = uint64_t(fw) * uint64_t(fh);
    if (pixels > (left * 8 / 12 + 1) * 4096) return FFL_ERR_DAMAGED;
    size_t bytes = 0;
    if (!MultiplySize(uint64_t(fw), uint64_t(fh), &bytes)) return FFL_ERR_TOO_LARGE;
    if (bytes > st->frameBuffer.size() && !st->frameBuffer.allocate(bytes)) return FFL_ERR_MEMORY;
    for (int32_t k = 0; k < fh; ++k) {
        int32_t row = desc.Interlace ? InterlacedRow(k, fh) : k;
        if (DGifGetLine(gif, st->frameBuffer.get() + size_t(row) * size_t(fw), fw) == GIF_ERROR)
            return StatusOfGifError(gif->Error);
    }
    const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    for (int32_t y = 0; y < fh; ++y) {
        int32_t cy = desc.Top + y;
        if (cy < 0 || cy >= height) continue;
        for (int32_t x = 0; x < fw; ++x) {
            int32_t cx = desc.Left + x;
            if (cx < 0 || cx >= width) continue;
            int index = st->frameBuffer.get()[size_t(y) * size_t(fw) + size_t(x)];
            if (index == st->pendingTransparent) continue;
            uint8_t *pixel = st->canvas.get() + (size_t(cy) * size_t(width) + size_t(cx)) * 4;
            // An index beyond the table (or no table) is drawn as gray of its value.
            if (map && map->Colors && index < map->ColorCount) {
                pixel[0] = map->Colors[index].Red;
                pixel[1] = map->Colors[index].Green;
                pixel[2] = map->Colors[index].Blue;
            } else {
                pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(index);
            }
            pixel[3] = 255;
        }
    }
    st->last = {desc.Left, desc.Top, fw, fh, st->pendingDelay, disposal, width, height};
    st->lastDrawn = true;
    s.frame = st->last;
    s.hasFrame = true;
    st->pendingDelay = st->pendingDisposal = 0;
    st->pendingTransparent = -1;
    ++st->current;
    return FFL_OK;
}

// Full records: page `index` on the canvas.
int32_t SelectComposedPage(GifState *st, int32_t index) {
    if (index <= st->current) {
        int32_t status = RestartCanvas(st);
        if (status != FFL_OK) return status;
    }
    while (st->current < index) {
        int32_t status = NextImageDesc(st);
        if (status == FFL_OK) status = DrawFrame(st);
        if (status != FFL_OK) return status;
    }
    return FFL_OK;
}

// Full records of animations and transparent files: the canvas, and the
// first frame on it.
int32_t StartComposing(GifState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    size_t bytes = 0;
    // No more than 1 GiB of canvas, as other modules bound their blocks.
    if (!MultiplySize(uint64_t(r.width) * 4, uint64_t(r.height), &bytes) || bytes > (size_t{1} << 30))
        return FFL_ERR_TOO_LARGE;
    if (!st->canvas.allocate(bytes)) return FFL_ERR_MEMORY;
    st->composed = true;
    r.colorClass = FFL_CLASS_RGBA;
    r.bitsPerSample = 8;
    r.lineOrder = 0;
    s.hasPalette = false;
    s.alphaAssociated = 0;
    s.pageCount = st->frames;
    // The plain reader has read into the first frame; composing starts over.
    int32_t status = RestartCanvas(st);
    return status == FFL_OK ? SelectComposedPage(st, 0) : status;
}

// Full records, writing: the next frame, of the screen's size and class 2.
int32_t StartWritePage(Session &s, GifState *st) {
    FflRecord &r = *s.record;
    if (!st->started || s.lineStatus != FFL_OK) return FFL_ERR_STATE;
    if (r.colorClass != 2 || r.bitsPerSample != 8) return FFL_ERR_UNSUPPORTED;
    if (!st->gif || r.width != st->gif->SWidth || r.height != st->gif->SHeight) return FFL_ERR_UNSUPPORTED;
    st->started = false;
    // What the caller says of the new frame arrives after this.
    s.hasPalette = false;
    s.hasFrame = false;
    st->transparentIndex = -1;
    return FFL_OK;
}

int32_t SelectPage(Session &s, int32_t index) {
    GifState *st = StateOf(s);
    if (s.writing) return s.full ? StartWritePage(s, st) : FFL_NOT_SUPPORTED;
    if (!st->composed) return FFL_NOT_SUPPORTED;
    s.alphaAssociated = 0;
    return SelectComposedPage(st, index);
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

// Full records, writing: the current page's transparent index.
int32_t Info(Session &s, int32_t code, int32_t, int32_t, void *data) {
    if (code != FFL_INFO_TRANSPARENT_INDEX) return -1;
    if (!s.full || !s.writing) return s.writing ? FFL_ERR_ARGUMENT : FFL_NOT_SUPPORTED;
    GifState *st = StateOf(s);
    if (st->started) return FFL_ERR_STATE;
    if (!data) return FFL_ERR_ARGUMENT;
    int32_t index = 0;
    std::memcpy(&index, data, sizeof index);
    if (index < 0 || index > 255) return FFL_ERR_ARGUMENT;
    st->transparentIndex = index;
    return FFL_OK;
}

// ---- Reading and writing: the steps of the life cycle ------------------------

// The screen, the first frame's place and palette (and, for full records
// of animations, the frames and the first composed one).
int32_t ReadHeader(GifState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    int error = 0;
    st->gif = DGifOpen(st, ReadData, &error);
    if (!st->gif) return StatusOfGifError(error);
    GifFileType *gif = st->gif;
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return FFL_ERR_DAMAGED;
    int32_t status = FindFirstFrame(st);
    if (status != FFL_OK) return status;
    if (s.full) {
        status = SurveyFrames(st);
        if (status != FFL_OK) return status;
    }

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
            st->keptRows = st->frameTop >= r.height ? 0 : std::min(st->frameHeight, r.height - st->frameTop);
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
    if (st->composed) {
        st->composed = false;  // set for real once the canvas is there
        return StartComposing(st);
    }
    return FFL_OK;
}

int32_t ReadLine(GifState *st, void *buffer) {
    Session &s = *st->session;
    if (!st->composed) return ReadLineLow(s, st, static_cast<uint8_t *>(buffer));
    size_t bytes = size_t(s.record->width) * 4;
    std::memcpy(buffer, st->canvas.get() + size_t(s.linesDone) * bytes, bytes);
    return FFL_OK;
}

bool Writable(const Session &s) { return s.record->colorClass == 2 && s.record->bitsPerSample == 8; }

// An interlaced frame takes its lines in the four-pass order; the order is
// fixed at the open, so only the thread's write option can ask for it.
int32_t WriteLineOrder(const Session &s) { return s.option(FFL_OPTION_INTERLACE, 0) == 1 ? 2 : 0; }

// Full records: the loop count, in the application extension browsers read.
int32_t PutLoopCount(GifFileType *gif, int32_t loops) {
    const GifByteType loop[3] = {1, static_cast<GifByteType>(loops & 0xFF),
                                 static_cast<GifByteType>(loops >> 8)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return FFL_ERR_WRITE;
    return FFL_OK;
}

// Writes the screen and the comment (the first frame only), then the
// frame's control and descriptor: the first frame uses the palette as the
// global table, later ones as their local table.
int32_t StartWrite(GifState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    int error = 0;
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = {s.palette[3 * i], s.palette[3 * i + 1], s.palette[3 * i + 2]};
    // giflib copies the tables it is given; ours goes on every path.
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(GifMakeMapObject(256, colors),
                                                                    GifFreeMapObject);
    if (!map) return FFL_ERR_MEMORY;
    if (!st->screenWritten) {
        if (!st->line.allocate(size_t(r.width))) return FFL_ERR_MEMORY;
        st->gif = EGifOpen(st, WriteData, &error);
        if (!st->gif) return error == E_GIF_ERR_NOT_ENOUGH_MEM ? FFL_ERR_MEMORY : FFL_ERR_WRITE;
        // Comments, frame controls and loops need GIF89a; giflib picks the
        // version from what is written.
        EGifSetGifVersion(
            st->gif, s.hasText[kCommentSlot] || s.hasFrame || s.loopCount >= 0 || st->transparentIndex >= 0);
        int result = EGifPutScreenDesc(st->gif, r.width, r.height, 8, 0, map.get());
        if (result == GIF_ERROR) return FFL_ERR_WRITE;
        st->screenWritten = true;
        if (s.hasText[kCommentSlot] && !s.texts[kCommentSlot].empty() &&
            EGifPutComment(st->gif, s.texts[kCommentSlot].c_str()) == GIF_ERROR)
            return FFL_ERR_WRITE;
        if (s.full && s.loopCount >= 0 && PutLoopCount(st->gif, s.loopCount) != FFL_OK) return FFL_ERR_WRITE;
    }
    if (s.full && (s.hasFrame || st->transparentIndex >= 0)) {
        int disposal = 0, delay = 0;
        if (s.hasFrame) {
            disposal = s.frame.disposal >= 0 && s.frame.disposal <= 3 ? s.frame.disposal : 0;
            delay = s.frame.delay < 0 ? 0 : s.frame.delay > 65535 ? 65535 : s.frame.delay;
        }
        const bool transparent = st->transparentIndex >= 0;
        const GifByteType control[4] = {static_cast<GifByteType>(disposal << 2 | (transparent ? 1 : 0)),
                                        static_cast<GifByteType>(delay & 0xFF),
                                        static_cast<GifByteType>(delay >> 8),
                                        static_cast<GifByteType>(transparent ? st->transparentIndex : 0)};
        if (EGifPutExtension(st->gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) return FFL_ERR_WRITE;
    }
    int result = EGifPutImageDesc(st->gif, 0, 0, r.width, r.height, r.lineOrder == 2,
                                  st->pagesStarted > 0 ? map.get() : nullptr);
    ++st->pagesStarted;
    return result == GIF_ERROR ? FFL_ERR_WRITE : FFL_OK;
}

int32_t WriteLine(GifState *st, const void *buffer) {
    const int32_t width = st->session->record->width;
    std::memcpy(st->line.get(), buffer, size_t(width));
    return EGifPutLine(st->gif, st->line.get(), width) == GIF_ERROR ? FFL_ERR_WRITE : FFL_OK;
}

// The trailer.  A writer that failed leaves it to the state's destructor.
int32_t FinishWrite(GifState *st) {
    int error = 0;
    int result = st->gif ? EGifCloseFile(st->gif, &error) : GIF_OK;
    st->gif = nullptr;  // EGifCloseFile frees it whatever it returns
    return result == GIF_ERROR ? FFL_ERR_WRITE : FFL_OK;
}

// ---- The module table -------------------------------------------------------

constexpr LineCodec<GifState> kCodec = {.readHeader = ReadHeader,
                                        .readLine = ReadLine,
                                        .writable = Writable,
                                        .writeLineOrder = WriteLineOrder,
                                        .startWrite = StartWrite,
                                        .writeLine = WriteLine,
                                        .finishWrite = FinishWrite};
using Gif = LineCodecModule<GifState, kCodec>;

}  // namespace

// At most 4,096 bytes of lines per byte of file: one LZW code of at least
// nine bits stands for at most 4,096 indices.  A small frame on a vast
// screen is refused beyond that: the screen it does not cover is memory.
constexpr uint32_t kExpansion = 4096;

const Module kGifModule = {
    "gif",          Gif::OpenRead,
    Gif::ReadLine,  Gif::OpenWrite,
    Gif::WriteLine, Gif::Close,
    Info,           AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_TEXT6),
    kExpansion,     FullBit(FFL_INFO_PAGE) | FullBit(FFL_INFO_FRAME) | FullBit(FFL_INFO_LOOP_COUNT),
    SelectPage};

}  // namespace ffl
