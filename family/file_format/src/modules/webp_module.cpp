// The WebP format module, on libwebp (decode, encode, demux, mux).
//
// Contents:
//   WebpState                      the module's per-record state
//   LoadFile, ReadChunks           the whole file, its features and metadata
//   DecodeStill, DecodeFrame       pixels of a still image or of one frame
//   OpenRead, ReadLine, SelectPage reading
//   AddPage, Assemble, AddChunks   writing: frames, the file, its metadata
//   OpenWrite, WriteLine, Close    the module table
//
// What is read: the file is held whole (WebP is decoded as one piece; a
// canvas is at most 16,383 pixels square).  A still image without alpha
// gives class 3; with alpha class 5 (red, green, blue, alpha), or class 8
// (FFL_CLASS_RGBA) in full records.  An animation gives its frames composed
// on the whole canvas, as a viewer shows them, as the pages of a full
// record (FFL_INFO_PAGE), each with its FflFrame (delay in hundredths of a
// second, rounded down from the file's milliseconds) and the loop count;
// without full records only the first frame is read.  Full records also
// hold the ICC profile (ICCP), EXIF (an "Exif\0\0" prefix some writers put
// in front is removed) and XMP.  Alpha is unassociated, as WebP stores it.
// WebP holds no resolution and no texts.
//
// What is written: classes 0 and 2 lossless (their few colours would blur),
// class 1 and 3 lossy at quality 90 with the encoder's photo preset, gray
// expanded to RGB; in full records classes 7 and 8 (gray+alpha and RGBA,
// 8 bits) keep their alpha, losslessly coded inside the lossy image; 16-bit
// samples are refused (FFL_ERR_UNSUPPORTED: WebP holds 8 bits).  Full
// records may write several pages (FFL_INFO_PAGE): they become an
// animation of canvas-sized frames, each shown for its FflFrame delay
// (100 ms when none is given), looping FFL_INFO_LOOP_COUNT times (0, for
// ever, by default).  ICC, EXIF and XMP are stored as chunks.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <new>
#include <string>

#include "codec_support.h"
#include "module.h"

namespace ffl {
namespace {

// WebP's own limit on each side.
constexpr int32_t kMaxSide = 16383;
// The RIFF size is 32 bits; nothing larger is a WebP file.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;
// Lossy quality when nothing else is asked for (the JPEG module's).
constexpr float kDefaultQuality = 90.0f;
// Frame duration when a page says none, in milliseconds.
constexpr int kDefaultDelayMs = 100;

struct WebpState : ModuleState {
    Session *session = nullptr;

    // Reading.
    HeapBlock file;  // the whole file
    WebPDemuxer *demux = nullptr;
    WebPAnimDecoder *anim = nullptr;
    HeapBlock pixels;                // a still image, red, green, blue[, alpha]
    const uint8_t *frame = nullptr;  // the current composed frame (owned by anim)
    int32_t decodedFrame = -1;       // the frame `frame` holds
    int channels = 3;                // of `pixels` or 4 for frames
    uint32_t width = 0, height = 0;
    bool animated = false;

    // Writing.
    WebPAnimEncoder *encoder = nullptr;
    HeapBlock page;  // the current page, RGBA
    int32_t timestampMs = 0;
    int32_t pagesAdded = 0;
    int32_t canvasWidth = 0, canvasHeight = 0;
    bool lossless = false;
    float quality = kDefaultQuality;
    int32_t failure = FFL_OK;

    ~WebpState() {
        if (anim) WebPAnimDecoderDelete(anim);
        if (demux) WebPDemuxDelete(demux);
        if (encoder) WebPAnimEncoderDelete(encoder);
    }
};

WebpState *StateOf(Session &s) { return StateAs<WebpState>(s); }

// ---- Reading --------------------------------------------------------------------

// The whole file into st->file.
int32_t LoadFile(WebpState *st) {
    Stream &stream = st->session->stream;
    uint64_t size = stream.size();
    // RIFF header (12 bytes) and a chunk header at least.
    if (size < 20) return FFL_ERR_DAMAGED;
    if (size > kMaxFileBytes) return FFL_ERR_TOO_LARGE;
    if (!st->file.allocate(static_cast<size_t>(size))) return FFL_ERR_MEMORY;
    if (!stream.seek(0) || !stream.readExact(st->file.get(), st->file.size())) return FFL_ERR_DAMAGED;
    const uint8_t *p = st->file.get();
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0) return FFL_ERR_DAMAGED;
    return FFL_OK;
}

// A chunk of the file as a string; empty when absent.
bool ChunkOf(WebpState *st, const char *fourcc, std::string *out) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(st->demux, fourcc, 1, &chunk)) return false;
    out->assign(reinterpret_cast<const char *>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return true;
}

void ReadChunks(WebpState *st) {
    Session &s = *st->session;
    uint32_t flags = WebPDemuxGetI(st->demux, WEBP_FF_FORMAT_FLAGS);
    if (flags & ICCP_FLAG) s.hasIcc = ChunkOf(st, "ICCP", &s.icc);
    if (flags & EXIF_FLAG) {
        s.hasExif = ChunkOf(st, "EXIF", &s.exif);
        if (s.exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0) s.exif.erase(0, 6);
    }
    if (flags & XMP_FLAG) s.hasXmp = ChunkOf(st, "XMP ", &s.xmp);
    if (st->animated) {
        s.loopCount = static_cast<int32_t>(WebPDemuxGetI(st->demux, WEBP_FF_LOOP_COUNT));
    }
}

// The still image into st->pixels.
int32_t DecodeStill(WebpState *st, bool alpha) {
    const uint8_t *data = st->file.get();
    size_t size = st->file.size();
    st->channels = alpha ? 4 : 3;
    size_t stride = size_t(st->width) * size_t(st->channels), bytes = 0;
    if (!MultiplySize(stride, st->height, &bytes)) return FFL_ERR_TOO_LARGE;
    if (!st->pixels.allocate(bytes)) return FFL_ERR_MEMORY;
    uint8_t *out = alpha ? WebPDecodeRGBAInto(data, size, st->pixels.get(), bytes, int(stride))
                         : WebPDecodeRGBInto(data, size, st->pixels.get(), bytes, int(stride));
    return out ? FFL_OK : FFL_ERR_DAMAGED;
}

// Frame `index` (0 first) of an animation, composed on the canvas.
int32_t DecodeFrame(WebpState *st, int32_t index) {
    Session &s = *st->session;
    if (!st->anim) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return FFL_ERR_UNSUPPORTED;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPData data = {st->file.get(), st->file.size()};
        st->anim = WebPAnimDecoderNew(&data, &options);
        if (!st->anim) return FFL_ERR_DAMAGED;
    }
    // Frames build on the ones before: going back starts again.
    if (index <= st->decodedFrame) {
        WebPAnimDecoderReset(st->anim);
        st->decodedFrame = -1;
    }
    int timestamp = 0;
    while (st->decodedFrame < index) {
        uint8_t *frame = nullptr;
        if (!WebPAnimDecoderHasMoreFrames(st->anim) || !WebPAnimDecoderGetNext(st->anim, &frame, &timestamp))
            return FFL_ERR_DAMAGED;
        st->frame = frame;
        ++st->decodedFrame;
    }
    st->channels = 4;
    WebPIterator it;
    if (!WebPDemuxGetFrame(st->demux, index + 1, &it)) return FFL_ERR_DAMAGED;
    s.frame.left = it.x_offset;
    s.frame.top = it.y_offset;
    s.frame.width = it.width;
    s.frame.height = it.height;
    s.frame.delay = it.duration / 10;
    s.frame.disposal = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? 2 : 1;
    s.frame.canvasWidth = static_cast<int32_t>(st->width);
    s.frame.canvasHeight = static_cast<int32_t>(st->height);
    s.hasFrame = true;
    WebPDemuxReleaseIterator(&it);
    return FFL_OK;
}

int32_t DescribeRecord(WebpState *st, bool alpha) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    r.width = static_cast<int32_t>(st->width);
    r.height = static_cast<int32_t>(st->height);
    r.bitsPerSample = 8;
    r.lineOrder = 0;
    r.colorClass = !alpha ? 3 : s.full ? FFL_CLASS_RGBA : 5;
    s.alphaAssociated = alpha && s.full ? 0 : -1;
    return FFL_OK;
}

int32_t OpenRead(Session &s) {
    auto *st = MakeState<WebpState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    int32_t status = LoadFile(st);
    if (status != FFL_OK) return status;

    WebPBitstreamFeatures features;
    VP8StatusCode code = WebPGetFeatures(st->file.get(), st->file.size(), &features);
    if (code == VP8_STATUS_UNSUPPORTED_FEATURE) return FFL_ERR_UNSUPPORTED;
    if (code == VP8_STATUS_OUT_OF_MEMORY) return FFL_ERR_MEMORY;
    if (code != VP8_STATUS_OK) return FFL_ERR_DAMAGED;
    WebPData data = {st->file.get(), st->file.size()};
    st->demux = WebPDemux(&data);
    if (!st->demux) return FFL_ERR_DAMAGED;
    uint32_t width = WebPDemuxGetI(st->demux, WEBP_FF_CANVAS_WIDTH);
    uint32_t height = WebPDemuxGetI(st->demux, WEBP_FF_CANVAS_HEIGHT);
    if (width == 0 || height == 0 || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide)) {
        // The canvas of VP8X is 24 bits a side; WebP itself allows no more
        // than 16,383, which is also below the library's limit.
        return width > 65535 || height > 65535 ? FFL_ERR_TOO_LARGE : FFL_ERR_DAMAGED;
    }
    st->width = width;
    st->height = height;
    st->animated = features.has_animation != 0;
    uint32_t frames = WebPDemuxGetI(st->demux, WEBP_FF_FRAME_COUNT);
    if (st->animated && frames == 0) return FFL_ERR_DAMAGED;
    bool alpha = features.has_alpha != 0;
    DescribeRecord(st, alpha);
    // Nothing is decoded for more pixels than the caller allows.
    if (!WithinPixelLimit(*s.record)) return FFL_ERR_TOO_LARGE;
    if (s.full) {
        ReadChunks(st);
        s.pageCount = st->animated ? static_cast<int32_t>(frames) : 1;
    }
    if (!st->animated) return DecodeStill(st, alpha);
    // Frames are composed in RGBA whatever they hold.
    if (!alpha) {
        s.record->colorClass = s.full ? FFL_CLASS_RGBA : 5;
        if (s.full) s.alphaAssociated = 0;
    }
    return DecodeFrame(st, 0);
}

int32_t ReadPage(Session &s, int32_t index) {
    WebpState *st = StateOf(s);
    if (!st->animated) return index == 0 ? FFL_OK : FFL_ERR_ARGUMENT;
    // Attributes of the file hold for every frame.
    ReadChunks(st);
    DescribeRecord(st, true);
    s.record->colorClass = FFL_CLASS_RGBA;
    s.alphaAssociated = 0;
    return DecodeFrame(st, index);
}

int32_t ReadLine(Session &s, void *buffer) {
    WebpState *st = StateOf(s);
    size_t row = static_cast<size_t>(s.linesDone);
    size_t stride = size_t(st->width) * size_t(st->channels);
    const uint8_t *source = st->animated ? st->frame : st->pixels.get();
    std::memcpy(buffer, source + row * stride, stride);
    return FFL_OK;
}

// ---- Writing --------------------------------------------------------------------

int32_t OpenWrite(Session &s) {
    FflRecord &r = *s.record;
    // WebP's codings hold 8 bits a sample and no more.
    if (!TakesPicture(s, false)) return FFL_ERR_UNSUPPORTED;
    if (r.width > kMaxSide || r.height > kMaxSide) return FFL_ERR_TOO_LARGE;
    auto *st = MakeState<WebpState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    st->canvasWidth = r.width;
    st->canvasHeight = r.height;
    // Bilevel and palette images are drawings of few colours.
    st->lossless = r.colorClass == 0 || r.colorClass == 2 || s.option(FFL_OPTION_LOSSLESS, 0) == 1;
    st->quality = static_cast<float>(s.option(FFL_OPTION_QUALITY, static_cast<int32_t>(kDefaultQuality)));
    r.lineOrder = 0;
    return FFL_OK;
}

int32_t WriteLine(Session &s, const void *buffer) {
    WebpState *st = StateOf(s);
    if (st->failure != FFL_OK) return st->failure;
    if (s.linesDone == 0) {
        // A palette image without its palette would be written black.
        if (s.record->colorClass == 2 && !s.hasPalette) return FFL_ERR_ARGUMENT;
        // The page is held whole (as RGBA) until the encoder takes it.
        size_t bytes = 0;
        if (!MultiplySize(uint64_t(st->canvasWidth) * 4, uint64_t(st->canvasHeight), &bytes))
            return st->failure = FFL_ERR_TOO_LARGE;
        if (!st->page.get() && !st->page.allocate(bytes)) return st->failure = FFL_ERR_MEMORY;
    }
    // Every page as RGBA, for the animation encoder.
    PutPictureLine(s, static_cast<const uint8_t *>(buffer),
                   st->page.get() + size_t(s.linesDone) * size_t(s.record->width) * 4, 4);
    return FFL_OK;
}

// Hands the finished page to the encoder.
int32_t AddPage(WebpState *st) {
    Session &s = *st->session;
    if (!st->encoder) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) return FFL_ERR_MEMORY;
        options.anim_params.loop_count = s.loopCount >= 0 ? s.loopCount : 0;
        st->encoder = WebPAnimEncoderNew(st->canvasWidth, st->canvasHeight, &options);
        if (!st->encoder) return FFL_ERR_MEMORY;
    }
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, st->quality)) return FFL_ERR_MEMORY;
    if (st->lossless) {
        config.lossless = 1;
        config.quality = 75;  // effort, not fidelity: lossless is exact
    }
    // Colour under transparent pixels is kept, not tidied away; colour is
    // brought to the lossy coder's YUV with the sharper, slower conversion,
    // which keeps edges between saturated colours from smearing.
    config.exact = 1;
    config.use_sharp_yuv = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return FFL_ERR_MEMORY;
    picture.use_argb = st->lossless ? 1 : 0;
    picture.width = st->canvasWidth;
    picture.height = st->canvasHeight;
    int imported = WebPPictureImportRGBA(&picture, st->page.get(), st->canvasWidth * 4);
    int32_t status = FFL_OK;
    if (!imported) {
        status = FFL_ERR_MEMORY;
    } else if (!WebPAnimEncoderAdd(st->encoder, &picture, st->timestampMs, &config)) {
        status = picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? FFL_ERR_MEMORY : FFL_ERR_WRITE;
    }
    WebPPictureFree(&picture);
    if (status != FFL_OK) return status;
    int delay = s.hasFrame && s.frame.delay > 0 ? s.frame.delay * 10 : kDefaultDelayMs;
    st->timestampMs += delay;
    ++st->pagesAdded;
    s.hasFrame = false;
    return FFL_OK;
}

int32_t SelectPage(Session &s, int32_t index) {
    if (!s.writing) return ReadPage(s, index);
    WebpState *st = StateOf(s);
    // Frames of an animation share the canvas; each is a whole canvas.
    int32_t status = AddPage(st);
    if (status != FFL_OK) return st->failure = status;
    if (s.record->width != st->canvasWidth || s.record->height != st->canvasHeight || !TakesPicture(s, false))
        return FFL_ERR_UNSUPPORTED;
    return FFL_OK;
}

// Stores the ICC profile, EXIF and XMP beside the image.
int32_t AddChunks(Session &s, WebPData *image, WebPData *out) {
    WebPMux *mux = WebPMuxCreate(image, 1);
    if (!mux) return FFL_ERR_MEMORY;
    int32_t status = FFL_OK;
    auto set = [&](const char *fourcc, const std::string &bytes) {
        WebPData chunk = {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
        if (status == FFL_OK && WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK)
            status = FFL_ERR_ARGUMENT;
    };
    if (s.hasIcc) set("ICCP", s.icc);
    if (s.hasExif) set("EXIF", s.exif);
    if (s.hasXmp) set("XMP ", s.xmp);
    if (status == FFL_OK && WebPMuxAssemble(mux, out) != WEBP_MUX_OK) status = FFL_ERR_MEMORY;
    WebPMuxDelete(mux);
    return status;
}

int32_t FinishFile(Session &s, WebpState *st) {
    int32_t status = AddPage(st);
    if (status != FFL_OK) return status;
    if (!WebPAnimEncoderAdd(st->encoder, nullptr, st->timestampMs, nullptr)) return FFL_ERR_MEMORY;
    WebPData image;
    WebPDataInit(&image);
    if (!WebPAnimEncoderAssemble(st->encoder, &image)) return FFL_ERR_MEMORY;
    WebPData file;
    WebPDataInit(&file);
    bool chunks = s.hasIcc || s.hasExif || s.hasXmp;
    if (chunks) {
        status = AddChunks(s, &image, &file);
        WebPDataClear(&image);
        if (status != FFL_OK) return status;
    } else {
        file = image;
    }
    if (file.size > kMaxFileBytes) status = FFL_ERR_TOO_LARGE;
    else if (!s.stream.write(file.bytes, file.size)) status = FFL_ERR_WRITE;
    WebPDataClear(&file);
    return status;
}

int32_t Close(Session &s) { return CloseWholeFileWriter<WebpState>(s, FinishFile); }

}  // namespace

// Not bounded: lossless WebP codes a picture of one colour in a few dozen
// bytes whatever its size (Huffman codes of a single symbol take no bits),
// so no factor separates real files from false claims.  The pixel limit is
// met before anything is decoded instead.
constexpr uint32_t kExpansion = 0;

const Module kWebpModule = {"webp",
                            OpenRead,
                            ReadLine,
                            OpenWrite,
                            WriteLine,
                            Close,
                            nullptr,
                            AttributeBit(FFL_INFO_PALETTE),
                            kExpansion,
                            FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP) |
                                FullBit(FFL_INFO_FRAME) | FullBit(FFL_INFO_LOOP_COUNT),
                            SelectPage};

}  // namespace ffl
