// The AVIF format module, on libavif (Debian 12's 0.11 decodes with dav1d,
// libgav1 or libaom and encodes with libaom, rav1e or SVT-AV1).
//
// Contents:
//   AvifState                      the module's per-record state
//   StatusOf                       libavif's results as FFL statuses
//   LoadFile, DecodeFrame, OpenRead, SelectPage, ReadLine  reading
//   OpenWrite, WriteLine, AddFrame, Encode, Close          writing
//   Info, StartWritePage                                   loop count, pages
//
// What is read: the image (or, for an image sequence, each frame as a page
// of a full record, with its duration; plain records read the first),
// decoded whole and converted to RGB (class 3) or, with alpha, RGBA (class
// 5; class 8 in full records).  Samples of 10 and 12 bits are cut to 8 in
// plain records and stretched to 16 in full ones (1023 becomes 65535), by
// libavif's conversion; premultiplied alpha is divided out by it.  Full
// records also hold ICC, EXIF (as a TIFF structure) and XMP.  Sides beyond
// 65,535 pixels are refused before anything is decoded.  AVIF holds no
// resolution and no texts.
//
// What is written: classes 0 to 3 at 8 bits (gray, bilevel and palette as
// RGB) and, in full records, classes 7 and 8 and 16-bit RGB and RGBA (as
// 10-bit samples), 4:2:0, colour at quantizer 6 of 63 (about quality 90,
// as JPEG and WebP are written here), alpha losslessly; ICC, EXIF, XMP.
// FFL_OPTION_QUALITY q gives quantizer (100 - q) x 63 / 100, rounded;
// FFL_OPTION_LOSSLESS writes 4:4:4 with the identity matrix (the samples
// themselves as Y, Cb, Cr) at quantizer 0, which gives every sample back.
// In full records pages of one shape make an image sequence, each frame
// with its FFL_INFO_FRAME delay (a tenth of a second without one); a
// sequence plays on for ever, the only loop count it takes.

#include <avif/avif.h>

#include <cstring>
#include <new>
#include <string>

#include "codec_support.h"
#include "module.h"

namespace ffl {
namespace {

constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;
constexpr int kQuality = 90;  // quantizer 6 of 0 (lossless) ... 63
constexpr int kSpeed = 6;     // libavif's 0 (slowest) ... 10; its tool's default
constexpr uint32_t kWideDepth = 10;
constexpr uint64_t kDefaultDelay = 10;  // hundredths of a second a frame shows, unless told

struct AvifState : ModuleState {
    Session *session = nullptr;
    HeapBlock file;
    avifDecoder *decoder = nullptr;
    HeapBlock pixels;  // the decoded frame, RGB or RGBA, 8 or 16 bits
    size_t rowBytes = 0;
    bool alpha = false, wide = false;

    // Writing.  A page waits whole in `pixels` until the next page starts
    // (it is then a frame of a sequence) or the file closes (a single page
    // is a still image); every frame has the first one's shape.
    avifImage *image = nullptr;
    avifEncoder *encoder = nullptr;
    int32_t width = 0, height = 0;
    bool held = false;      // a page waits in `pixels`
    uint32_t frames = 0;    // frames the encoder has
    uint64_t duration = 0;  // of the page held, in hundredths of a second
    int32_t failure = FFL_OK;

    ~AvifState() {
        if (decoder) avifDecoderDestroy(decoder);
        if (image) avifImageDestroy(image);
        if (encoder) avifEncoderDestroy(encoder);
    }
};

AvifState *StateOf(Session &s) { return StateAs<AvifState>(s); }

int32_t StatusOf(avifResult result, int32_t otherwise) {
    switch (result) {
    case AVIF_RESULT_OK: return FFL_OK;
    case AVIF_RESULT_OUT_OF_MEMORY: return FFL_ERR_MEMORY;
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
    case AVIF_RESULT_UNSUPPORTED_DEPTH:
    case AVIF_RESULT_NOT_IMPLEMENTED: return FFL_ERR_UNSUPPORTED;
    default: return otherwise;
    }
}

// ---- Reading --------------------------------------------------------------------

int32_t LoadFile(AvifState *st) {
    Stream &stream = st->session->stream;
    uint64_t size = stream.size();
    if (size < 16) return FFL_ERR_DAMAGED;
    if (size > kMaxFileBytes) return FFL_ERR_TOO_LARGE;
    if (!st->file.allocate(static_cast<size_t>(size))) return FFL_ERR_MEMORY;
    if (!stream.seek(0) || !stream.readExact(st->file.get(), st->file.size())) return FFL_ERR_DAMAGED;
    if (std::memcmp(st->file.get() + 4, "ftyp", 4) != 0) return FFL_ERR_DAMAGED;
    return FFL_OK;
}

// Frame `index` decoded and converted into st->pixels.
int32_t DecodeFrame(AvifState *st, uint32_t index) {
    Session &s = *st->session;
    avifDecoder *d = st->decoder;
    int32_t status = StatusOf(avifDecoderNthImage(d, index), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    const avifImage *image = d->image;
    if (image->width != uint32_t(s.record->width) || image->height != uint32_t(s.record->height))
        return FFL_ERR_DAMAGED;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = st->alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = st->wide ? 16 : 8;
    rgb.alphaPremultiplied = AVIF_FALSE;  // colour as it is, not multiplied
    rgb.pixels = st->pixels.get();
    rgb.rowBytes = static_cast<uint32_t>(st->rowBytes);
    status = StatusOf(avifImageYUVToRGB(image, &rgb), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    if (s.full && d->imageCount > 1) {
        avifImageTiming timing;
        if (avifDecoderNthImageTiming(d, index, &timing) == AVIF_RESULT_OK) {
            double hundredths = timing.duration * 100.0 + 0.5;
            s.frame = {0,
                       0,
                       s.record->width,
                       s.record->height,
                       hundredths > 0 && hundredths < 2147483647.0 ? int32_t(hundredths) : 0,
                       1,
                       s.record->width,
                       s.record->height};
            s.hasFrame = true;
        }
    }
    return FFL_OK;
}

void ReadMetadata(AvifState *st) {
    Session &s = *st->session;
    const avifImage *image = st->decoder->image;
    if (image->icc.size) {
        s.icc.assign(reinterpret_cast<const char *>(image->icc.data), image->icc.size);
        s.hasIcc = true;
    }
    if (image->exif.size >= 8) {
        std::string exif(reinterpret_cast<const char *>(image->exif.data), image->exif.size);
        // Some writers leave HEIF's 4-byte offset in front of the TIFF header.
        auto tiff = [](const std::string &b, size_t at) {
            return b.compare(at, 4, "II*\0", 4) == 0 || b.compare(at, 4, "MM\0*", 4) == 0;
        };
        if (!tiff(exif, 0) && tiff(exif, 4)) exif.erase(0, 4);
        s.exif = std::move(exif);
        s.hasExif = true;
    }
    if (image->xmp.size) {
        s.xmp.assign(reinterpret_cast<const char *>(image->xmp.data), image->xmp.size);
        s.hasXmp = true;
    }
}

int32_t OpenRead(Session &s) {
    auto *st = MakeState<AvifState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    int32_t status = LoadFile(st);
    if (status != FFL_OK) return status;
    st->decoder = avifDecoderCreate();
    if (!st->decoder) return FFL_ERR_MEMORY;
    avifDecoder *d = st->decoder;
    d->maxThreads = 1;
    // Sides are checked here, after parsing and before decoding, so that a
    // large image is told apart from a damaged one.
    d->imageDimensionLimit = 0;
    d->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
    // Files of writers that leave out a box the format asks for are read.
    d->strictFlags = AVIF_STRICT_DISABLED;
    status = StatusOf(avifDecoderSetIOMemory(d, st->file.get(), st->file.size()), FFL_ERR_MEMORY);
    if (status != FFL_OK) return status;
    status = StatusOf(avifDecoderParse(d), FFL_ERR_DAMAGED);
    if (status != FFL_OK) return status;
    const avifImage *image = d->image;
    if (image->width == 0 || image->height == 0 || d->imageCount < 1) return FFL_ERR_DAMAGED;
    if (image->width > 65535 || image->height > 65535) return FFL_ERR_TOO_LARGE;
    if (image->depth != 8 && image->depth != 10 && image->depth != 12) return FFL_ERR_UNSUPPORTED;
    s.record->width = static_cast<int32_t>(image->width);
    s.record->height = static_cast<int32_t>(image->height);
    // Nothing is decoded for more pixels than the caller allows.
    if (!WithinPixelLimit(*s.record)) return FFL_ERR_TOO_LARGE;
    st->alpha = d->alphaPresent != 0;
    st->wide = s.full && image->depth > 8;
    FflRecord &r = *s.record;
    r.width = static_cast<int32_t>(image->width);
    r.height = static_cast<int32_t>(image->height);
    r.bitsPerSample = st->wide ? 16 : 8;
    r.colorClass = !st->alpha ? 3 : s.full ? FFL_CLASS_RGBA : 5;
    r.lineOrder = 0;
    uint64_t row = uint64_t(image->width) * (st->alpha ? 4 : 3) * (st->wide ? 2 : 1);
    size_t bytes = 0;
    if (!MultiplySize(row, image->height, &bytes)) return FFL_ERR_TOO_LARGE;
    if (!st->pixels.allocate(bytes)) return FFL_ERR_MEMORY;
    st->rowBytes = static_cast<size_t>(row);
    if (s.full) {
        if (st->alpha) s.alphaAssociated = 0;
        s.pageCount = d->imageCount > 65535 ? 65535 : d->imageCount;
        if (d->imageCount > 1) s.loopCount = 0;
        ReadMetadata(st);
    }
    return DecodeFrame(st, 0);
}

int32_t StartWritePage(Session &s, AvifState *st);

int32_t SelectPage(Session &s, int32_t index) {
    AvifState *st = StateOf(s);
    if (s.writing) return StartWritePage(s, st);
    if (index < 0 || index >= st->decoder->imageCount) return FFL_ERR_ARGUMENT;
    ReadMetadata(st);
    if (st->alpha) s.alphaAssociated = 0;
    return DecodeFrame(st, uint32_t(index));
}

int32_t ReadLine(Session &s, void *buffer) {
    AvifState *st = StateOf(s);
    std::memcpy(buffer, st->pixels.get() + size_t(s.linesDone) * st->rowBytes, st->rowBytes);
    return FFL_OK;
}

// ---- Writing --------------------------------------------------------------------

int32_t OpenWrite(Session &s) {
    FflRecord &r = *s.record;
    bool wide = false;
    if (!TakesPicture(s, true, &wide)) return FFL_ERR_UNSUPPORTED;
    if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE)) return FFL_ERR_UNSUPPORTED;
    auto *st = MakeState<AvifState>(s);
    if (!st) return FFL_ERR_MEMORY;
    st->session = &s;
    st->alpha = PictureChannels(r.colorClass) == 4;
    st->wide = wide;
    st->rowBytes = size_t(r.width) * (st->alpha ? 4 : 3) * (wide ? 2 : 1);
    st->width = r.width;
    st->height = r.height;
    r.lineOrder = 0;
    return FFL_OK;
}

int32_t WriteLine(Session &s, const void *buffer) {
    AvifState *st = StateOf(s);
    const FflRecord &r = *s.record;
    if (st->failure != FFL_OK) return st->failure;
    if (s.linesDone == 0) {
        if (r.colorClass == 2 && !s.hasPalette) return FFL_ERR_ARGUMENT;
        size_t bytes = 0;
        if (!MultiplySize(st->rowBytes, uint64_t(r.height), &bytes)) return st->failure = FFL_ERR_TOO_LARGE;
        if (!st->pixels.get() && !st->pixels.allocate(bytes)) return st->failure = FFL_ERR_MEMORY;
        // How long the page shows, when it is a frame (FFL_INFO_FRAME comes
        // before its lines).
        st->duration = s.hasFrame && s.frame.delay > 0 ? uint64_t(s.frame.delay) : kDefaultDelay;
        s.hasFrame = false;
        st->held = true;
    }
    PutPictureLine(s, static_cast<const uint8_t *>(buffer),
                   st->pixels.get() + size_t(s.linesDone) * st->rowBytes, st->alpha ? 4 : 3);
    return FFL_OK;
}

// The page held to the encoder: as the file's only image (`single`) or as
// the next frame of a sequence.  The first frame brings the file's ICC,
// EXIF and XMP.
int32_t AddFrame(Session &s, AvifState *st, bool single) {
    const bool lossless = s.option(FFL_OPTION_LOSSLESS, 0) == 1;
    if (st->image) avifImageDestroy(st->image);
    st->held = false;
    st->image = avifImageCreate(st->width, st->height, st->wide ? kWideDepth : 8,
                                lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420);
    if (!st->image) return FFL_ERR_MEMORY;
    avifImage *image = st->image;
    // Full-range BT.601 YCbCr, sRGB primaries and transfer: what an
    // untagged RGB image is taken to be.
    image->yuvRange = AVIF_RANGE_FULL;
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients = lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = st->alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = st->wide ? 16 : 8;
    rgb.pixels = st->pixels.get();
    rgb.rowBytes = static_cast<uint32_t>(st->rowBytes);
    int32_t status = StatusOf(avifImageRGBToYUV(image, &rgb), FFL_ERR_MEMORY);
    if (status != FFL_OK) return status;
    if (st->frames == 0) {
        if (s.hasIcc)
            avifImageSetProfileICC(image, reinterpret_cast<const uint8_t *>(s.icc.data()), s.icc.size());
        if (s.hasExif)
            avifImageSetMetadataExif(image, reinterpret_cast<const uint8_t *>(s.exif.data()), s.exif.size());
        if (s.hasXmp)
            avifImageSetMetadataXMP(image, reinterpret_cast<const uint8_t *>(s.xmp.data()), s.xmp.size());
        st->encoder = avifEncoderCreate();
        if (!st->encoder) return FFL_ERR_MEMORY;
    }
    avifEncoder *encoder = st->encoder;
    encoder->maxThreads = 1;
    encoder->speed = kSpeed;
    encoder->timescale = 100;
    const int quantizer = lossless ? AVIF_QUANTIZER_LOSSLESS
                                   : ((100 - s.option(FFL_OPTION_QUALITY, kQuality)) * 63 + 50) / 100;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    avifResult result = avifEncoderAddImage(encoder, image, st->duration,
                                            single ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE);
    ++st->frames;
    return result == AVIF_RESULT_INVALID_EXIF_PAYLOAD ? FFL_ERR_ARGUMENT : StatusOf(result, FFL_ERR_WRITE);
}

// The page held to the encoder, then the file.
int32_t Encode(Session &s, AvifState *st) {
    int32_t status = st->held ? AddFrame(s, st, st->frames == 0) : FFL_OK;
    if (status != FFL_OK) return status;
    avifRWData output = AVIF_DATA_EMPTY;
    status = StatusOf(avifEncoderFinish(st->encoder, &output), FFL_ERR_WRITE);
    if (status == FFL_OK && !s.stream.write(output.data, output.size)) status = FFL_ERR_WRITE;
    avifRWDataFree(&output);
    return status;
}

// Full records, writing: a sequence plays on for ever, so a loop count of
// 0 is the one it holds and any other is refused when given; its ICC,
// EXIF and XMP are the first frame's, so later pages' are refused too.
int32_t Info(Session &s, int32_t code, int32_t, int32_t, void *data) {
    if (!s.writing) return -1;
    if (code == FFL_INFO_ICC || code == FFL_INFO_EXIF || code == FFL_INFO_XMP)
        return s.page > 0 ? FFL_NOT_SUPPORTED : -1;
    if (code != FFL_INFO_LOOP_COUNT || !data) return -1;
    int32_t loops = 0;
    std::memcpy(&loops, data, sizeof loops);
    return loops == 0 ? -1 : FFL_NOT_SUPPORTED;
}

// Full records, writing: the page written becomes a frame of a sequence,
// and the record's new description starts the next, if it has the first
// page's shape.
int32_t StartWritePage(Session &s, AvifState *st) {
    if (st->failure != FFL_OK) return st->failure;
    if (st->held) {
        int32_t status = AddFrame(s, st, false);
        if (status != FFL_OK) return st->failure = status;
    }
    const FflRecord &r = *s.record;
    bool wide = false;
    bool same = r.width == st->width && r.height == st->height && TakesPicture(s, true, &wide) &&
                wide == st->wide && (PictureChannels(r.colorClass) == 4) == st->alpha;
    return same ? FFL_OK : FFL_ERR_UNSUPPORTED;
}

int32_t Close(Session &s) { return CloseWholeFileWriter<AvifState>(s, Encode); }

}  // namespace

// Not bounded: AV1 codes a picture of one colour in a few bits a block of
// 128 x 128 pixels (100,000 : 1 already for a 4096-pixel square from
// avifenc), far beyond any factor that would still tell false claims.  The
// pixel limit is met before anything is decoded instead.
constexpr uint32_t kExpansion = 0;

const Module kAvifModule = {"avif",
                            OpenRead,
                            ReadLine,
                            OpenWrite,
                            WriteLine,
                            Close,
                            Info,
                            AttributeBit(FFL_INFO_PALETTE),
                            kExpansion,
                            FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP) |
                                FullBit(FFL_INFO_FRAME) | FullBit(FFL_INFO_LOOP_COUNT),
                            SelectPage};

}  // namespace ffl
