// The TIFF format module, on libtiff.
//
// Contents:
//   TiffState                        the module's per-record state
//   client I/O and message handlers  libtiff over the session's stream
//   SampleAt, HalfToFloat, ...       sample extraction from raw lines
//   ChooseReadLayout, ReadAttributes reading the first directory
//   FetchRawLine, FetchRgbaRow       raw lines from strips, tiles or libtiff's
//                                    RGBA reader
//   FetchGatheredLine                planes' rows interleaved into pixels
//   ConvertLine                      raw line to the delivered line
//   StartWrite, PackLine12           writing
//   ReadLine, Writable, WriteLine, FinishWrite   the steps of the shared life
//                                    cycle (line_codec.h), which makes the table
//
// What is read (the first image of the file):
//   1-bit gray                  class 0; min-is-white inverted, so a set bit
//                               is white
//   gray of 2 to 8 bits         class 1, 8 bits (fewer bits stretched to 0..255)
//   12-bit gray                 class 1, 12 bits: 16-bit words holding 0..4095
//   other gray of 9 to 32 bits  class 1, 16 bits (fewer stretched, more cut to
//                               their top 16 bits)
//   float gray (16, 32, 64)     class 1, 32 bits (half and double precision
//                               converted to single, rounded to nearest)
//   palette of 1 to 8 bits      class 2, 8-bit indices; the 16-bit colormap is
//                               cut to its high bytes, unless every entry is
//                               below 256 (old writers stored 8-bit values)
//   palette of 9 to 16 bits     class 3, each index looked up in the colormap
//   RGB, chunky                 class 3, or class 5 when a fourth sample
//                               follows (alpha); samples of any integer size
//                               become 8 bits as gray does
//   RGB, planar                 class 4: plane 0, then plane 1, then plane 2
//   JPEG-compressed YCbCr       converted to RGB by libtiff's JPEG codec,
//                               then as RGB
//   float RGB (16, 32, 64)      class 3, 8 bits (16 in full records): the
//                               file's SMinSampleValue ... SMaxSampleValue,
//                               else 0 ... 1, onto black ... full, rounded,
//                               beyond it clipped (full records say so)
//   CMYK (InkSet 1), 8 or 16 bits    class 3 through cmyk.h: the ICC profile
//                               with lcms2, else the plain formula; 16 bits
//                               stay 16 in full records
//   anything else libtiff's RGBA reader takes (other YCbCr, CIE Lab, LogLuv,
//   old-style JPEG)             class 5
// Planar CMYK and float RGB, and the planar full-record layouts below, are
// read a strip (or a row of tiles) of each plane at a time and interleaved.
// Gray images with extra samples deliver the first sample (chunky or
// planar).  Signed integer samples are offset by half their range (-128 reads
// as 0, 127 as 255), then treated as unsigned ones of the same size.  A
// compression this libtiff cannot decode is refused (FFL_ERR_UNSUPPORTED).
// Files marked bottom-left (Orientation 4) are
// delivered as stored with lineOrder 1; other orientations are ignored.
// Tiled files are decoded one row of tiles at a time.
//
// What is written: class 0 (CCITT group 4), class 1 at 8, 12 (BitsPerSample
// 12, packed, so that the file says what it holds), 16 and 32 (IEEE float)
// bits, class 2 with its colormap, class 3; all but bilevel LZW-compressed
// unless the write options name another compression (none, PackBits,
// deflate at their level, JPEG at their quality, as YCbCr for RGB, or G4),
// with horizontal differencing for 8- and 16-bit gray and RGB.
//
// Attributes: resolution <-> XResolution / YResolution in inches (read in
// centimetres too, rounded to the nearest dot per inch); texts: code 4
// DocumentName, 6 ImageDescription, 8 Artist, 9 Software.  libtiff's
// messages go to handlers of this record that print nothing.
//
// Full records (FFL_MODE_FULL), reading and writing:
//   gray + alpha (ExtraSamples 1 or 2)   class 7, 8 or 16 bits (chunky, or
//                                        planar of byte-sized samples)
//   RGB + alpha                          class 8, 8 or 16 bits
//   RGB of 9 to 16 bits                  class 3, 16 bits
//   (samples of other sizes are stretched or cut to 8 or 16 bits as gray is)
// Associated alpha (ExtraSamples 1) is divided out of the colour when read
// and FFL_INFO_ALPHA_ASSOCIATED says so; written unassociated unless that
// code asks for associated.  Every directory is a page (FFL_INFO_PAGE).
// ICC (tag 34675), XMP (700), Orientation (bottom-left reads as 1: the
// line order has turned it), resolution as stored (libtiff
// hands rationals over as floats: whole values come back exact, others to
// a thousandth) and the text tags of kKeyedTags as keyed texts.  The EXIF
// and GPS directories come as the EXIF block (tiff_exif.h).  Extra samples
// beyond alpha are named in FFL_INFO_DROPPED.

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "cmyk.h"
#include "codec_support.h"
#include "line_codec.h"
#include "module.h"
#include "tiff_exif.h"

namespace ffl {
namespace {

// No single block beyond what a 65,535-pixel-wide image of four 64-bit
// samples needs for a few hundred lines: a damaged size field is not a
// reason to ask for gigabytes.  libtiff's blocks and the module's tiles and
// bands keep to it.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;
// One raw line of the module's: 65,535 pixels of 256 bytes (32 samples of
// 64 bits) and no more, so that thousands of extra samples claimed by a file
// of a few bytes are refused rather than allocated.
constexpr uint64_t kMaxLineBytes = uint64_t{1} << 24;

const uint32_t kTextTags[4] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_ARTIST,
                               TIFFTAG_SOFTWARE};

// Text tags of full records, by the key they go under.
struct KeyedTag {
    uint32_t tag;
    const char *key;
};
const KeyedTag kKeyedTags[] = {
    {TIFFTAG_DOCUMENTNAME, "DocumentName"},
    {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription"},
    {TIFFTAG_ARTIST, "Artist"},
    {TIFFTAG_SOFTWARE, "Software"},
    {TIFFTAG_MAKE, "Make"},
    {TIFFTAG_MODEL, "Model"},
    {TIFFTAG_COPYRIGHT, "Copyright"},
    {TIFFTAG_DATETIME, "DateTime"},
    {TIFFTAG_HOSTCOMPUTER, "HostComputer"},
    {TIFFTAG_PAGENAME, "PageName"},
};

// Where raw lines come from.
enum class Source { Strips, Tiles, Rgba };

// What a raw line becomes.
enum class Output {
    Bilevel,
    Gray8,
    Gray12,
    Gray16,
    Float,
    Palette,
    PaletteRgb,
    Rgb,
    Plane,
    Rgba,
    RgbaRaster,
    Deep,     // full records: gray+alpha, RGBA, 16-bit RGB at 8 or 16 bits
    Cmyk,     // CMYK of 8 or 16 bits, as RGB through cmyk.h
    FloatRgb  // float RGB, as 16-bit (8 in plain records) RGB over its nominal range
};

// One plane's decoded rows (a strip, or a row of tiles) for files whose
// planes are gathered into pixels.
struct PlaneBand {
    HeapBlock rows;
    uint32_t first = 0, count = 0;
    bool held = false;
};
constexpr int kMaxGatheredPlanes = 4;

struct TiffState : LineCodecState {
    TIFF *tif = nullptr;
    TIFFOpenOptions *options = nullptr;
    bool sizeOverflow = false;  // a size of libtiff's overflowed its integers

    // Reading.
    Source source = Source::Strips;
    Output output = Output::Gray8;
    uint16_t bits = 0, samples = 0, sampleFormat = SAMPLEFORMAT_UINT;
    bool minIsWhite = false;
    bool signedSamples = false;   // SampleFormat 2: two's complement integers
    bool planarLine = false;      // one sample a pixel in each raw line (planar files)
    HeapBlock colormap;           // PaletteRgb: red, green, blue bytes per index
    CmykToRgb cmykToRgb;          // Output::Cmyk
    HeapBlock cmykLine, rgbLine;  // Output::Cmyk: four samples a pixel; 16-bit RGB
    int32_t deepChannels = 0;     // Output::Deep: samples delivered a pixel
    bool associated = false;      // Output::Deep: divide alpha out of the colour
    uint32_t width = 0, height = 0;
    size_t rawLineBytes = 0;  // one raw line (of one plane, for planar files)
    HeapBlock raw;            // a line read from strips
    HeapBlock tile;           // one decoded tile
    HeapBlock band;           // a row of tiles, or a band of RGBA raster rows
    uint32_t tileWidth = 0, tileLength = 0;
    uint32_t bandFirst = 0, bandRows = 0;
    int32_t bandPlane = -1;  // plane of the rows in `band`; -1 nothing held
    // Planar files whose planes together make the delivered pixel: each
    // plane's rows a strip or a row of tiles at a time, interleaved into
    // `gathered` as a chunky line of `gatherPlanes` samples a pixel.
    int gatherPlanes = 0;
    uint32_t rowsPerStrip = 0;
    PlaneBand planeBands[kMaxGatheredPlanes];
    HeapBlock gathered;
    double floatLow = 0, floatHigh = 1;  // FloatRgb: the range that maps to 0 ... full
    bool rgbaStarted = false;
    TIFFRGBAImage rgba = {};

    // Writing.
    HeapBlock line;  // the line as handed to libtiff

    ~TiffState() {
        if (rgbaStarted) TIFFRGBAImageEnd(&rgba);
        if (tif) TIFFClose(tif);
        if (options) TIFFOpenOptionsFree(options);
    }
};

TiffState *StateOf(Session &s) { return StateAs<TiffState>(s); }

// ---- Client I/O and messages --------------------------------------------------

Stream &StreamOf(thandle_t handle) { return static_cast<TiffState *>(handle)->session->stream; }

tmsize_t ReadProc(thandle_t handle, void *buffer, tmsize_t bytes) {
    if (bytes < 0) return -1;
    return static_cast<tmsize_t>(StreamOf(handle).read(buffer, static_cast<size_t>(bytes)));
}

tmsize_t WriteProc(thandle_t handle, void *buffer, tmsize_t bytes) {
    if (bytes < 0) return -1;
    return StreamOf(handle).write(buffer, static_cast<size_t>(bytes)) ? bytes : -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    Stream &stream = StreamOf(handle);
    uint64_t base = whence == SEEK_CUR ? stream.tell() : whence == SEEK_END ? stream.size() : 0;
    // Relative seeks arrive as two's complement offsets.
    uint64_t target = base + offset;
    if (whence != SEEK_SET && static_cast<int64_t>(offset) < 0 &&
        uint64_t(-static_cast<int64_t>(offset)) > base)
        return static_cast<toff_t>(-1);
    return stream.seek(target) ? target : static_cast<toff_t>(-1);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return StreamOf(handle).size(); }
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// The library prints nothing; a failing call's result says enough, but for
// one thing: which of its size checks failed.
int QuietHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// libtiff keeps the sizes of lines, strips and tiles in address-sized
// integers, and refuses at open a file whose sizes overflow them ("Integer
// overflow" in its message).  On 32-bit builds that refuses files whose lines
// 64-bit builds measure and find beyond kMaxLineBytes or kMaxBlockBytes;
// both are told apart from damage and answer that the image is too large.
int ErrorHandler(TIFF *, void *user, const char *, const char *format, va_list) {
    if (user && format && std::strncmp(format, "Integer overflow", 16) == 0)
        static_cast<TiffState *>(user)->sizeOverflow = true;
    return 1;
}

// Opens the stream for libtiff in `mode` ("r", "w", "w8").
int32_t OpenTiff(TiffState *st, const char *mode) {
    st->options = TIFFOpenOptionsAlloc();
    if (!st->options) return FFL_ERR_MEMORY;
    TIFFOpenOptionsSetErrorHandlerExtR(st->options, ErrorHandler, st);
    TIFFOpenOptionsSetWarningHandlerExtR(st->options, QuietHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(st->options, static_cast<tmsize_t>(kMaxBlockBytes));
    st->tif = TIFFClientOpenExt("kepffl", mode, st, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                MapProc, UnmapProc, st->options);
    if (!st->tif)
        return st->session->writing ? FFL_ERR_WRITE : st->sizeOverflow ? FFL_ERR_TOO_LARGE : FFL_ERR_DAMAGED;
    return FFL_OK;
}

// ---- Samples ------------------------------------------------------------------

// Sample `index` of a raw line of `bits`-bit samples.  Byte-sized samples
// are in host order (libtiff swaps them); others are a big-endian bit stream.
uint32_t SampleAt(const uint8_t *line, size_t index, int bits) {
    switch (bits) {
    case 8: return line[index];
    case 16: {
        uint16_t v;
        std::memcpy(&v, line + 2 * index, 2);
        return v;
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, line + 4 * index, 4);
        return v;
    }
    case 24: {
        const uint8_t *p = line + 3 * index;
        return kHostLittleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                 : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
    default: {
        uint64_t first = uint64_t(index) * bits, last = first + bits - 1;
        uint64_t gathered = 0;
        for (uint64_t byte = first / 8; byte <= last / 8; ++byte) gathered = gathered << 8 | line[byte];
        unsigned drop = static_cast<unsigned>(7 - last % 8);
        return static_cast<uint32_t>((gathered >> drop) & ((uint64_t{1} << bits) - 1));
    }
    }
}

// IEEE half precision to single: exact, every half value is a float.
float HalfToFloat(uint16_t half) {
    uint32_t sign = uint32_t(half >> 15) << 31, exponent = (half >> 10) & 31, mantissa = half & 1023;
    uint32_t bits;
    if (exponent == 31) {
        bits = sign | 0x7f800000u | mantissa << 13;
    } else if (exponent != 0) {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it.
        int shift = 0;
        while (!(mantissa & 1024)) {
            mantissa <<= 1;
            ++shift;
        }
        bits = sign | uint32_t(113 - shift) << 23 | (mantissa & 1023) << 13;
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Float sample `index` of a raw line of `bits`-bit (16, 32 or 64) samples.
double FloatAt(const uint8_t *line, size_t index, int bits) {
    if (bits == 32) {
        float value;
        std::memcpy(&value, line + 4 * index, 4);
        return value;
    }
    if (bits == 64) {
        double value;
        std::memcpy(&value, line + 8 * index, 8);
        return value;
    }
    return HalfToFloat(static_cast<uint16_t>(SampleAt(line, index, 16)));
}

// ---- Reading --------------------------------------------------------------------

// The palette from the colormap; entries beyond the depth stay black.
void ReadPalette(TiffState *st) {
    Session &s = *st->session;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(st->tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return;
    int count = 1 << st->bits;
    bool eightBit = true;
    for (int i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    int shift = eightBit ? 0 : 8;
    std::memset(s.palette, 0, sizeof s.palette);
    for (int i = 0; i < count; ++i) {
        s.palette[3 * i] = static_cast<uint8_t>(red[i] >> shift);
        s.palette[3 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
        s.palette[3 * i + 2] = static_cast<uint8_t>(blue[i] >> shift);
    }
    s.hasPalette = true;
}

// The colormap of a palette image with more than 8 bits an index, as bytes
// (cut to their high bytes unless every entry is below 256, as above).
int32_t ReadWideColormap(TiffState *st) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(st->tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return FFL_ERR_DAMAGED;
    size_t count = size_t{1} << st->bits;
    if (!st->colormap.allocate(3 * count)) return FFL_ERR_MEMORY;
    bool eightBit = true;
    for (size_t i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    int shift = eightBit ? 0 : 8;
    uint8_t *out = st->colormap.get();
    for (size_t i = 0; i < count; ++i) {
        out[3 * i] = static_cast<uint8_t>(red[i] >> shift);
        out[3 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
        out[3 * i + 2] = static_cast<uint8_t>(blue[i] >> shift);
    }
    return FFL_OK;
}

// A rational that libtiff gives as a float, as numerator and denominator.
void AsRational(float value, uint32_t &numerator, uint32_t &denominator) {
    double v = double(value);
    if (v == std::floor(v) && v >= 1 && v < 4294967295.0) {
        numerator = static_cast<uint32_t>(v);
        denominator = 1;
        return;
    }
    double thousandths = std::floor(v * 1000 + 0.5);
    numerator = thousandths >= 1 && thousandths < 4294967295.0 ? uint32_t(thousandths) : 0;
    denominator = 1000;
}

void ReadFullAttributes(TiffState *st) {
    Session &s = *st->session;
    TIFF *tif = st->tif;
    uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count) {
        s.icc.assign(static_cast<const char *>(data), count);
        s.hasIcc = true;
    }
    count = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count) {
        s.xmp.assign(static_cast<const char *>(data), count);
        s.hasXmp = true;
    }
    uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        s.orientation = orientation;
    // Bottom-left is already undone by the line order (lineOrder 1).
    if (s.orientation == ORIENTATION_BOTLEFT) s.orientation = ORIENTATION_TOPLEFT;
    for (const KeyedTag &keyed : kKeyedTags) {
        const char *text = nullptr;
        if (TIFFGetField(tif, keyed.tag, &text) && text)
            s.keyedTexts.emplace_back(keyed.key, std::string(text, strnlen(text, 1 << 20)));
    }
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && x > 0 &&
        y > 0) {
        FflResolution &stored = s.storedResolution;
        AsRational(x, stored.xNumerator, stored.xDenominator);
        AsRational(y, stored.yNumerator, stored.yDenominator);
        stored.unit = unit == RESUNIT_CENTIMETER ? FFL_UNIT_CENTIMETRE
                      : unit == RESUNIT_NONE     ? FFL_UNIT_NONE
                                                 : FFL_UNIT_INCH;
        s.hasStoredResolution = stored.xNumerator && stored.yNumerator;
    }
    uint64_t exifOffset = 0, gpsOffset = 0;
    TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset);
    TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset);
    if ((exifOffset || gpsOffset) && TIFFIsBigTIFF(tif)) {
        s.dropped += "TIFF EXIF directory not carried: BigTIFF\n";
    } else if (exifOffset || gpsOffset) {
        s.hasExif = ExifFromDirectories(s.stream, TIFFIsBigEndian(tif) != 0, exifOffset, gpsOffset,
                                        static_cast<uint16_t>(s.orientation), s.exif, s.dropped);
    }
    if (st->output == Output::FloatRgb) {
        char range[128];
        std::snprintf(range, sizeof range, "%g ... %g", st->floatLow, st->floatHigh);
        s.dropped += std::string("TIFF float colour converted to 16-bit integers: ") + range +
                     " as black ... full, values beyond clipped\n";
    }
    int32_t delivered = st->output == Output::Deep                                    ? st->deepChannels
                        : st->output == Output::Rgb || st->output == Output::FloatRgb ? 3
                        : st->output == Output::Cmyk                                  ? 4
                        : st->output == Output::Plane || st->output == Output::Rgba ||
                                st->output == Output::RgbaRaster
                            ? st->samples
                            : 1;
    if (st->samples > delivered && st->output != Output::Bilevel)
        s.dropped += "TIFF extra samples not carried: " + std::to_string(st->samples - delivered) + "\n";
}

void ReadAttributes(TiffState *st) {
    Session &s = *st->session;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(st->tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
        const uint32_t tags[2] = {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION};
        for (int i = 0; i < 2; ++i) {
            float value = 0;
            if (!TIFFGetField(st->tif, tags[i], &value)) continue;
            double dpi = unit == RESUNIT_CENTIMETER ? double(value) * 2.54 : double(value);
            // Zero, negative, not a number or beyond any real device: not held.
            if (!(dpi >= 0.5 && dpi < 2147483647.0)) continue;
            s.resolution[i] = static_cast<int32_t>(std::lround(dpi));
            s.hasResolution[i] = true;
        }
    }
    for (int slot = 0; slot < 4; ++slot) {
        const char *text = nullptr;
        if (!TIFFGetField(st->tif, kTextTags[slot], &text) || !text) continue;
        s.texts[slot].assign(text, strnlen(text, 65535));
        s.hasText[slot] = true;
    }
    if (s.full) ReadFullAttributes(st);
}

uint16_t Inks(TIFF *tif) {
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    return inks;
}

// Sets up the conversion of a CMYK directory, through its ICC profile when
// it has one; that profile then no longer describes what is delivered.
int32_t StartCmyk(TiffState *st) {
    Session &s = *st->session;
    uint32_t count = 0;
    void *data = nullptr;
    std::string icc;
    if (TIFFGetField(st->tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count)
        icc.assign(static_cast<const char *>(data), count);
    st->cmykToRgb.open(icc, false, st->bits);
    s.hasIcc = false;
    s.icc.clear();
    if (s.full) s.dropped += st->cmykToRgb.description();
    size_t bytes = 0;
    if (!MultiplySize(st->width, 4 * 2, &bytes)) return FFL_ERR_TOO_LARGE;
    if (!st->cmykLine.allocate(bytes) || !st->rgbLine.allocate(bytes)) return FFL_ERR_MEMORY;
    return FFL_OK;
}

// The range of float colour samples that becomes black ... full: the
// file's SMinSampleValue ... SMaxSampleValue when it gives a usable one,
// else 0 ... 1, the convention of float imagery.
void ChooseFloatRange(TiffState *st) {
    double low = 0, high = 0;
    st->floatLow = 0;
    st->floatHigh = 1;
    if (TIFFGetField(st->tif, TIFFTAG_SMINSAMPLEVALUE, &low) &&
        TIFFGetField(st->tif, TIFFTAG_SMAXSAMPLEVALUE, &high) && std::isfinite(low) && std::isfinite(high) &&
        high > low && std::isfinite(high - low)) {
        st->floatLow = low;
        st->floatHigh = high;
    }
}

// Chooses the delivered layout for the first directory.
int32_t ChooseReadLayout(TiffState *st) {
    TIFF *tif = st->tif;
    FflRecord &r = *st->session->record;
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &st->bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &st->samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &st->sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = st->samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (st->samples < 1 || st->bits < 1 || st->bits > 64) return FFL_ERR_DAMAGED;
    bool chunky = planar == PLANARCONFIG_CONTIG || st->samples == 1;
    // Signed samples are read as their offset from the smallest value, so
    // that the whole signed range maps onto the unsigned one in order.
    st->signedSamples = st->sampleFormat == SAMPLEFORMAT_INT;
    bool integer = st->sampleFormat == SAMPLEFORMAT_UINT || st->sampleFormat == SAMPLEFORMAT_VOID ||
                   st->signedSamples;
    bool floating = st->sampleFormat == SAMPLEFORMAT_IEEEFP;
    st->planarLine = !chunky;
    // Planar files of byte-sized samples can have their planes gathered
    // into pixels where the delivered pixel needs several of them.
    const bool gatherable = !chunky && st->bits % 8 == 0;
    // A compression this build of libtiff cannot decode is a variant we do
    // not read, not damage: the rest of the file may be perfectly sound.
    if (!TIFFIsCODECConfigured(compression)) return FFL_ERR_UNSUPPORTED;

    // libtiff's JPEG codec turns YCbCr into RGB itself when asked.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && chunky && st->samples == 3 &&
        st->bits == 8) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }

    st->minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    r.bitsPerSample = 8;
    if (st->session->full && (chunky || gatherable) && integer && st->bits >= 2 && st->bits <= 32) {
        uint16_t extraCount = 0;
        uint16_t *extra = nullptr;
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        bool rgb = photometric == PHOTOMETRIC_RGB && st->samples >= 3;
        int colours = gray ? 1 : 3;
        // An extra sample marked as alpha follows the colour directly; one of
        // unspecified meaning is not taken for alpha.
        bool alpha = (gray || rgb) && st->samples > colours && extraCount >= 1 && extra &&
                     (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
        if (alpha || (rgb && st->bits > 8)) {
            st->output = Output::Deep;
            st->deepChannels = colours + (alpha ? 1 : 0);
            st->associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
            if (alpha) st->session->alphaAssociated = st->associated ? 1 : 0;
            if (!chunky) st->gatherPlanes = st->deepChannels;
            r.colorClass = !alpha ? 3 : gray ? FFL_CLASS_GRAY_ALPHA : FFL_CLASS_RGBA;
            r.bitsPerSample = st->bits <= 8 ? 8 : 16;
            if (TIFFIsTiled(tif)) st->source = Source::Tiles;
            return FFL_OK;
        }
    }
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
        // With separate planes the gray is plane 0 and the extra samples
        // planes of their own: lines are read from plane 0 alone, which
        // delivers the first sample as chunky files do.
        if (!chunky) st->samples = 1;
        if (floating) {
            if (st->bits != 16 && st->bits != 32 && st->bits != 64) return FFL_ERR_UNSUPPORTED;
            st->output = Output::Float;
            r.colorClass = 1;
            r.bitsPerSample = 32;
        } else if (!integer || st->bits > 32) {
            return FFL_ERR_UNSUPPORTED;
        } else if (st->bits == 1) {
            if (st->samples != 1 || st->signedSamples) return FFL_ERR_UNSUPPORTED;
            st->output = Output::Bilevel;
            r.colorClass = 0;
            r.bitsPerSample = 1;
        } else {
            r.colorClass = 1;
            r.bitsPerSample = st->bits <= 8 ? 8 : st->bits == 12 ? 12 : 16;
            st->output = st->bits <= 8 ? Output::Gray8 : st->bits == 12 ? Output::Gray12 : Output::Gray16;
        }
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        if (!integer || st->signedSamples || st->bits > 16) return FFL_ERR_UNSUPPORTED;
        if (st->bits <= 8) {
            st->output = Output::Palette;
            r.colorClass = 2;
            ReadPalette(st);
        } else {
            // More than 256 entries do not fit a palette image: each index
            // is looked up here and the colour delivered.
            int32_t status = ReadWideColormap(st);
            if (status != FFL_OK) return status;
            st->output = Output::PaletteRgb;
            r.colorClass = 3;
        }
    } else if (photometric == PHOTOMETRIC_RGB && st->samples >= 3 && floating && (chunky || gatherable) &&
               (st->bits == 16 || st->bits == 32 || st->bits == 64)) {
        st->output = Output::FloatRgb;
        if (!chunky) st->gatherPlanes = 3;
        r.colorClass = 3;
        r.bitsPerSample = st->session->full ? 16 : 8;
        ChooseFloatRange(st);
    } else if (photometric == PHOTOMETRIC_RGB && st->samples >= 3 && integer && st->bits <= 32) {
        if (!chunky) {
            st->output = Output::Plane;
            r.colorClass = 4;
        } else {
            st->output = st->samples >= 4 ? Output::Rgba : Output::Rgb;
            r.colorClass = st->samples >= 4 ? 5 : 3;
        }
    } else if (photometric == PHOTOMETRIC_SEPARATED && (chunky || gatherable) && integer &&
               !st->signedSamples && (st->bits == 8 || st->bits == 16) && st->samples >= 4 &&
               Inks(tif) == INKSET_CMYK) {
        st->output = Output::Cmyk;
        if (!chunky) st->gatherPlanes = 4;
        r.colorClass = 3;
        r.bitsPerSample = st->session->full && st->bits == 16 ? 16 : 8;
    } else {
        char message[1024];
        if (!TIFFRGBAImageOK(tif, message)) return FFL_ERR_UNSUPPORTED;
        st->output = Output::RgbaRaster;
        st->source = Source::Rgba;
        r.colorClass = 5;
    }
    if (st->source != Source::Rgba && TIFFIsTiled(tif)) st->source = Source::Tiles;
    return FFL_OK;
}

// The buffer of one tile, after checking the tile size; *rows the rows a
// row of tiles holds.
int32_t AllocateTile(TiffState *st, uint32_t *rows) {
    TIFF *tif = st->tif;
    bool planarLine = st->planarLine;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &st->tileWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &st->tileLength) || st->tileWidth == 0 || st->tileLength == 0)
        return FFL_ERR_DAMAGED;
    // Writers often use one tile size whatever the image, so tiles may be
    // larger than the image, but not so much larger that a tiny file asks
    // for a huge tile buffer.
    auto limit = [](uint32_t size) { return size + 15 < 1024 ? 1024u : (size + 15) / 16 * 16; };
    if (st->tileWidth > limit(st->width) || st->tileLength > limit(st->height)) return FFL_ERR_TOO_LARGE;
    uint64_t tileLineBits = uint64_t(st->tileWidth) * (planarLine ? 1 : st->samples) * st->bits;
    if (tileLineBits % 8 != 0) return FFL_ERR_UNSUPPORTED;
    uint64_t tileBytes = uint64_t(TIFFTileSize64(tif));
    if (tileBytes < tileLineBits / 8 * st->tileLength) return FFL_ERR_DAMAGED;
    if (tileBytes > kMaxBlockBytes) return FFL_ERR_TOO_LARGE;
    *rows = st->tileLength < st->height ? st->tileLength : st->height;
    return st->tile.allocate(static_cast<size_t>(tileBytes)) ? FFL_OK : FFL_ERR_MEMORY;
}

// Gathered planes: a band of each plane's rows (a strip's, or a row of
// tiles'), all of them together within kMaxBlockBytes, and the chunky line.
int32_t AllocateGatherBuffers(TiffState *st) {
    uint32_t rows = 0;
    if (st->source == Source::Tiles) {
        int32_t status = AllocateTile(st, &rows);
        if (status != FFL_OK) return status;
    } else {
        // The line as libtiff decodes it must be the one measured here.
        if (uint64_t(TIFFScanlineSize64(st->tif)) != st->rawLineBytes) return FFL_ERR_DAMAGED;
        uint32_t perStrip = 0;
        TIFFGetFieldDefaulted(st->tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
        st->rowsPerStrip = perStrip < 1 || perStrip > st->height ? st->height : perStrip;
        rows = st->rowsPerStrip;
    }
    size_t bandBytes = 0, allBands = 0, lineBytes = 0;
    if (!MultiplySize(st->rawLineBytes, rows, &bandBytes) ||
        !MultiplySize(bandBytes, uint64_t(st->gatherPlanes), &allBands) || allBands > kMaxBlockBytes ||
        !MultiplySize(st->rawLineBytes, uint64_t(st->gatherPlanes), &lineBytes))
        return FFL_ERR_TOO_LARGE;
    for (int p = 0; p < st->gatherPlanes; ++p)
        if (!st->planeBands[p].rows.allocate(bandBytes)) return FFL_ERR_MEMORY;
    return st->gathered.allocate(lineBytes) ? FFL_OK : FFL_ERR_MEMORY;
}

// Buffers for raw lines: one line for strips, one tile and a row of tiles
// for tiled files, a band of raster rows for the RGBA reader.
int32_t AllocateReadBuffers(TiffState *st) {
    TIFF *tif = st->tif;
    bool planarLine = st->planarLine;
    uint64_t lineSamples = uint64_t(st->width) * (planarLine ? 1 : st->samples);
    uint64_t lineBits = lineSamples * st->bits;
    if ((lineBits + 7) / 8 > kMaxLineBytes) return FFL_ERR_TOO_LARGE;
    st->rawLineBytes = static_cast<size_t>((lineBits + 7) / 8);
    if (st->gatherPlanes) return AllocateGatherBuffers(st);

    if (st->source == Source::Rgba) {
        uint32_t rows = 0;
        if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        // A band of the strip or tile height, but not beyond 64 MiB of raster
        // unless a single line needs more.
        uint32_t cap = static_cast<uint32_t>((uint64_t{64} << 20) / (uint64_t(st->width) * 4));
        if (cap < 1) cap = 1;
        if (rows < 1 || rows > st->height) rows = st->height;
        if (rows > cap) rows = cap;
        st->bandRows = rows;
        size_t bytes = 0;
        if (!MultiplySize(uint64_t(st->width) * 4, rows, &bytes)) return FFL_ERR_TOO_LARGE;
        return st->band.allocate(bytes) ? FFL_OK : FFL_ERR_MEMORY;
    }

    if (st->source == Source::Strips) {
        if (uint64_t(TIFFScanlineSize64(tif)) < st->rawLineBytes) return FFL_ERR_DAMAGED;
        if (uint64_t(TIFFScanlineSize64(tif)) > kMaxLineBytes) return FFL_ERR_TOO_LARGE;
        return st->raw.allocate(static_cast<size_t>(TIFFScanlineSize64(tif))) ? FFL_OK : FFL_ERR_MEMORY;
    }

    uint32_t rows = 0;
    int32_t status = AllocateTile(st, &rows);
    if (status != FFL_OK) return status;
    size_t bandBytes = 0;
    if (!MultiplySize(st->rawLineBytes, rows, &bandBytes)) return FFL_ERR_TOO_LARGE;
    if (bandBytes > kMaxBlockBytes) return FFL_ERR_TOO_LARGE;
    return st->band.allocate(bandBytes) ? FFL_OK : FFL_ERR_MEMORY;
}

// Describes the current directory: size, layout, buffers, attributes.
int32_t ReadDirectory(TiffState *st) {
    Session &s = *st->session;
    int32_t status = FFL_OK;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(st->tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(st->tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return FFL_ERR_DAMAGED;
    if (width > 65535 || height > 65535) return FFL_ERR_TOO_LARGE;
    st->width = width;
    st->height = height;
    s.record->width = static_cast<int32_t>(width);
    s.record->height = static_cast<int32_t>(height);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(st->tif, TIFFTAG_ORIENTATION, &orientation);
    s.record->lineOrder = orientation == ORIENTATION_BOTLEFT ? 1 : 0;

    status = ChooseReadLayout(st);
    if (status != FFL_OK) return status;
    if (st->source == Source::Rgba) {
        char message[1024];
        if (!TIFFRGBAImageBegin(&st->rgba, st->tif, 0, message)) return FFL_ERR_UNSUPPORTED;
        st->rgbaStarted = true;
        // Rows as stored; the line order says which way up they are.
        st->rgba.req_orientation = st->rgba.orientation;
    }
    status = AllocateReadBuffers(st);
    if (status != FFL_OK) return status;
    ReadAttributes(st);
    if (st->output == Output::Cmyk) return StartCmyk(st);
    return FFL_OK;
}

int32_t ReadHeader(TiffState *st) {
    Session &s = *st->session;
    int32_t status = OpenTiff(st, "r");
    if (status != FFL_OK) return status;
    if (s.full) {
        // libtiff stops counting at a directory chain that loops.
        tdir_t pages = TIFFNumberOfDirectories(st->tif);
        s.pageCount = pages < 1 ? 1 : pages > 65535 ? 65535 : static_cast<int32_t>(pages);
        if (!TIFFSetDirectory(st->tif, 0)) return FFL_ERR_DAMAGED;
    }
    return ReadDirectory(st);
}

// Full records: moves to directory `index` and describes it afresh.
int32_t SelectReadPage(TiffState *st, int32_t index) {
    if (st->rgbaStarted) TIFFRGBAImageEnd(&st->rgba);
    st->rgbaStarted = false;
    st->rgba = {};
    st->raw.reset();
    st->tile.reset();
    st->band.reset();
    st->source = Source::Strips;
    st->bandPlane = -1;
    st->bandFirst = st->bandRows = 0;
    st->deepChannels = 0;
    st->associated = false;
    st->gatherPlanes = 0;
    st->rowsPerStrip = 0;
    for (PlaneBand &band : st->planeBands) {
        band.rows.reset();
        band.held = false;
    }
    st->gathered.reset();
    if (!TIFFSetDirectory(st->tif, static_cast<tdir_t>(index))) return FFL_ERR_DAMAGED;
    return ReadDirectory(st);
}

// Decodes the row of tiles holding `row` of `plane` into `band` (lines of
// rawLineBytes); *first and *count the rows it then holds.
int32_t DecodeTileRow(TiffState *st, uint32_t row, uint16_t plane, uint8_t *band, uint32_t *firstRow,
                      uint32_t *count) {
    uint32_t first = row / st->tileLength * st->tileLength;
    uint32_t rows = st->height - first < st->tileLength ? st->height - first : st->tileLength;
    uint64_t samplesPerPixel = st->planarLine ? 1 : st->samples;
    size_t tileLineBytes = static_cast<size_t>(uint64_t(st->tileWidth) * samplesPerPixel * st->bits / 8);
    for (uint32_t x = 0; x < st->width; x += st->tileWidth) {
        std::memset(st->tile.get(), 0, st->tile.size());
        if (TIFFReadTile(st->tif, st->tile.get(), x, first, 0, plane) < 0) return FFL_ERR_DAMAGED;
        uint32_t pixels = st->width - x < st->tileWidth ? st->width - x : st->tileWidth;
        size_t offset = static_cast<size_t>(uint64_t(x) * samplesPerPixel * st->bits / 8);
        size_t bytes = static_cast<size_t>((uint64_t(pixels) * samplesPerPixel * st->bits + 7) / 8);
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(band + size_t(y) * st->rawLineBytes + offset,
                        st->tile.get() + size_t(y) * tileLineBytes, bytes);
    }
    *firstRow = first;
    *count = rows;
    return FFL_OK;
}

// Decodes the row of tiles holding `row` of `plane` into the band.
int32_t LoadTileRow(TiffState *st, uint32_t row, uint16_t plane) {
    st->bandPlane = -1;
    int32_t status = DecodeTileRow(st, row, plane, st->band.get(), &st->bandFirst, &st->bandRows);
    if (status == FFL_OK) st->bandPlane = plane;
    return status;
}

// Decodes the strip holding `row` of `plane` into `band`.  What a short
// strip leaves reads as zero.
int32_t DecodeStrip(TiffState *st, uint32_t row, uint16_t plane, PlaneBand &band) {
    uint32_t first = row / st->rowsPerStrip * st->rowsPerStrip;
    uint32_t count = st->height - first < st->rowsPerStrip ? st->height - first : st->rowsPerStrip;
    size_t bytes = size_t(count) * st->rawLineBytes;
    std::memset(band.rows.get(), 0, bytes);
    uint32_t strip = TIFFComputeStrip(st->tif, row, plane);
    if (strip >= TIFFNumberOfStrips(st->tif) ||
        TIFFReadEncodedStrip(st->tif, strip, band.rows.get(), static_cast<tmsize_t>(bytes)) < 0)
        return FFL_ERR_DAMAGED;
    band.first = first;
    band.count = count;
    return FFL_OK;
}

// The chunky line for `row` of a file whose planes are gathered, or null
// with *status set.
const uint8_t *FetchGatheredLine(TiffState *st, uint32_t row, int32_t *status) {
    *status = FFL_OK;
    const size_t sampleBytes = st->bits / 8u, planes = size_t(st->gatherPlanes);
    uint8_t *out = st->gathered.get();
    for (size_t p = 0; p < planes; ++p) {
        PlaneBand &band = st->planeBands[p];
        if (!band.held || row < band.first || row >= band.first + band.count) {
            band.held = false;
            *status = st->source == Source::Tiles
                          ? DecodeTileRow(st, row, uint16_t(p), band.rows.get(), &band.first, &band.count)
                          : DecodeStrip(st, row, uint16_t(p), band);
            if (*status != FFL_OK) return nullptr;
            band.held = true;
        }
        const uint8_t *in = band.rows.get() + size_t(row - band.first) * st->rawLineBytes;
        for (uint32_t x = 0; x < st->width; ++x)
            std::memcpy(out + (size_t(x) * planes + p) * sampleBytes, in + size_t(x) * sampleBytes,
                        sampleBytes);
    }
    return out;
}

// The raw line for `row` of `plane`, or null with *status set.
const uint8_t *FetchRawLine(TiffState *st, uint32_t row, uint16_t plane, int32_t *status) {
    *status = FFL_OK;
    if (st->source == Source::Strips) {
        // Some codecs leave a short line partly unwritten; what they leave
        // reads as zero rather than as an earlier line or stale memory.
        std::memset(st->raw.get(), 0, st->raw.size());
        if (TIFFReadScanline(st->tif, st->raw.get(), row, plane) < 0) {
            *status = FFL_ERR_DAMAGED;
            return nullptr;
        }
        return st->raw.get();
    }
    if (st->bandPlane != plane || row < st->bandFirst || row >= st->bandFirst + st->bandRows) {
        *status = LoadTileRow(st, row, plane);
        if (*status != FFL_OK) return nullptr;
    }
    return st->band.get() + size_t(row - st->bandFirst) * st->rawLineBytes;
}

// The RGBA raster row for `row`.
const uint32_t *FetchRgbaRow(TiffState *st, uint32_t row, int32_t *status) {
    *status = FFL_OK;
    if (st->bandPlane != 0 || row < st->bandFirst || row >= st->bandFirst + st->bandRows) {
        uint32_t rows = st->bandRows;
        uint32_t first = row / rows * rows;
        uint32_t count = st->height - first < rows ? st->height - first : rows;
        st->rgba.row_offset = static_cast<int>(first);
        st->rgba.col_offset = 0;
        st->bandPlane = -1;
        if (!TIFFRGBAImageGet(&st->rgba, reinterpret_cast<uint32_t *>(st->band.get()), st->width, count)) {
            *status = FFL_ERR_DAMAGED;
            return nullptr;
        }
        st->bandFirst = first;
        st->bandPlane = 0;
    }
    return reinterpret_cast<const uint32_t *>(st->band.get()) + size_t(row - st->bandFirst) * st->width;
}

void ConvertLine(const TiffState *st, const uint8_t *raw, void *buffer) {
    const uint32_t width = st->width;
    const int bits = st->bits;
    const size_t n = st->gatherPlanes ? size_t(st->gatherPlanes) : st->planarLine ? 1 : st->samples;
    const uint32_t max = bits >= 32 ? 0xffffffffu : (uint32_t{1} << bits) - 1;
    const uint32_t signFlip = st->signedSamples ? uint32_t{1} << (bits - 1) : 0;
    // An integer sample as unsigned: signed ones offset by half the range.
    auto value = [&](size_t index) { return SampleAt(raw, index, bits) ^ signFlip; };
    auto sample = [&](size_t index) {
        uint32_t v = value(index);
        return st->minIsWhite ? max - v : v;
    };
    auto *bytes = static_cast<uint8_t *>(buffer);
    switch (st->output) {
    case Output::Bilevel:
        for (size_t i = 0; i < st->rawLineBytes; ++i)
            bytes[i] = st->minIsWhite ? static_cast<uint8_t>(~raw[i]) : raw[i];
        // Codecs leave the padding bits as they find them; they are cleared
        // so that a line says nothing beyond its pixels.
        if (width % 8) bytes[st->rawLineBytes - 1] &= static_cast<uint8_t>(0xff << (8 - width % 8));
        break;
    case Output::Gray8:
        for (uint32_t x = 0; x < width; ++x)
            bytes[x] = static_cast<uint8_t>(ScaleToBits(sample(x * n), bits, 8));
        break;
    case Output::Gray12:
    case Output::Gray16: {
        auto *words = static_cast<uint16_t *>(buffer);
        int to = st->output == Output::Gray12 ? 12 : 16;
        for (uint32_t x = 0; x < width; ++x)
            words[x] = static_cast<uint16_t>(ScaleToBits(sample(x * n), bits, to));
        break;
    }
    case Output::Float: {
        auto *floats = static_cast<float *>(buffer);
        for (uint32_t x = 0; x < width; ++x) {
            floats[x] = static_cast<float>(FloatAt(raw, x * n, bits));
        }
        break;
    }
    case Output::FloatRgb: {
        // The nominal range onto 0 ... full, rounded; beyond it (and NaN)
        // clipped.  Single precision is widened exactly, half exactly too.
        const bool wide = st->session->record->bitsPerSample == 16;
        const double top = wide ? 65535.0 : 255.0, low = st->floatLow;
        const double span = st->floatHigh - st->floatLow;
        auto *words = static_cast<uint16_t *>(buffer);
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c) {
                double t = (FloatAt(raw, x * n + c, bits) - low) / span;
                uint32_t q = !(t > 0) ? 0 : t >= 1 ? uint32_t(top) : uint32_t(t * top + 0.5);
                size_t at = size_t(x) * 3 + c;
                if (wide) words[at] = static_cast<uint16_t>(q);
                else bytes[at] = static_cast<uint8_t>(q);
            }
        break;
    }
    case Output::Palette:
        for (uint32_t x = 0; x < width; ++x) bytes[x] = static_cast<uint8_t>(SampleAt(raw, x * n, bits));
        break;
    case Output::PaletteRgb: {
        const uint8_t *map = st->colormap.get();
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(bytes + 3 * size_t(x), map + 3 * size_t(SampleAt(raw, x * n, bits)), 3);
        break;
    }
    case Output::Plane:
        for (uint32_t x = 0; x < width; ++x) bytes[x] = static_cast<uint8_t>(ScaleToBits(value(x), bits, 8));
        break;
    case Output::Rgb:
    case Output::Rgba: {
        size_t channels = st->output == Output::Rgb ? 3 : 4;
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < channels; ++c)
                bytes[x * channels + c] = static_cast<uint8_t>(ScaleToBits(value(x * n + c), bits, 8));
        break;
    }
    case Output::Deep: {
        const int to = bits <= 8 ? 8 : 16;
        const uint32_t top = (uint32_t{1} << to) - 1;
        const int32_t channels = st->deepChannels;
        auto *words = static_cast<uint16_t *>(buffer);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t values[4] = {};
            for (int32_t c = 0; c < channels; ++c) {
                // Only gray's colour sample is inverted by MinIsWhite.
                uint32_t v = c < channels - 1 || channels == 3 ? sample(x * n + c)
                                                               : SampleAt(raw, x * n + c, bits);
                values[c] = ScaleToBits(v, bits, to);
            }
            if (st->associated) {
                // Colour stored multiplied by alpha: divided out, rounded,
                // and no more than full where a damaged file exceeds alpha.
                uint32_t a = values[channels - 1];
                for (int32_t c = 0; c < channels - 1; ++c) {
                    uint64_t v = a == 0 ? 0 : (uint64_t(values[c]) * top + a / 2) / a;
                    values[c] = static_cast<uint32_t>(v > top ? top : v);
                }
            }
            for (int32_t c = 0; c < channels; ++c) {
                size_t at = size_t(x) * size_t(channels) + size_t(c);
                if (to == 8) bytes[at] = static_cast<uint8_t>(values[c]);
                else words[at] = static_cast<uint16_t>(values[c]);
            }
        }
        break;
    }
    case Output::Cmyk: {
        // The four inks of each pixel together (extra samples left out),
        // converted at the file's depth, then cut to 8 bits if need be.
        const int sampleBytes = bits / 8;
        uint8_t *packed = st->cmykLine.get();
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(packed + size_t(x) * 4 * sampleBytes, raw + size_t(x) * n * sampleBytes,
                        4 * size_t(sampleBytes));
        if (bits == 8 || st->session->record->bitsPerSample == 16) {
            st->cmykToRgb.convert(packed, buffer, width);
        } else {
            st->cmykToRgb.convert(packed, st->rgbLine.get(), width);
            const auto *words = reinterpret_cast<const uint16_t *>(st->rgbLine.get());
            for (size_t i = 0; i < size_t(width) * 3; ++i) bytes[i] = static_cast<uint8_t>(words[i] >> 8);
        }
        break;
    }
    case Output::RgbaRaster: {
        const auto *pixels = reinterpret_cast<const uint32_t *>(raw);
        for (uint32_t x = 0; x < width; ++x) {
            bytes[4 * x] = static_cast<uint8_t>(TIFFGetR(pixels[x]));
            bytes[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(pixels[x]));
            bytes[4 * x + 2] = static_cast<uint8_t>(TIFFGetB(pixels[x]));
            bytes[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(pixels[x]));
        }
        break;
    }
    }
}

// ---- Writing ----------------------------------------------------------------------

// Full records: the EXIF block's EXIF and GPS directories appended to the
// file as they are, ahead of the page's strips and directory, whose tags
// then point to them (0 when there is none).  They are written here rather
// than through libtiff's EXIF directories, which keep rationals as floats:
// an exposure of 1/100 would come back as 0.009999999776.  libtiff places
// everything it writes at the end of the file, and has nothing pending
// before a page's first strip.
int32_t WriteExifDirectories(TiffState *st, uint64_t &exifOffset, uint64_t &gpsOffset) {
    Session &s = *st->session;
    Stream &stream = s.stream;
    exifOffset = gpsOffset = 0;
    const std::pair<uint16_t, uint64_t *> kinds[] = {{0x8769, &exifOffset}, {0x8825, &gpsOffset}};
    for (const auto &kind : kinds) {
        std::vector<ExifEntry> entries;
        if (!EntriesOfExifBlock(s.exif, kind.first, entries) || entries.empty()) continue;
        uint64_t at = (stream.size() + 1) & ~uint64_t{1};
        std::string directory = DirectoryAt(entries, at, TIFFIsBigTIFF(st->tif) != 0);
        if (!stream.seek(at) || !stream.write(directory.data(), directory.size())) return FFL_ERR_WRITE;
        *kind.second = at;
    }
    return FFL_OK;
}

// Full records: what the first directory of the EXIF block says of the
// image itself goes to the page's own tags: the orientation, unless one is
// given, and the texts of kKeyedTags (keyed texts given replace them).
void SetFromExifFirstDirectory(TiffState *st) {
    Session &s = *st->session;
    std::vector<ExifEntry> first;
    if (!s.full || !s.hasExif || !EntriesOfExifBlock(s.exif, 0, first)) return;
    for (const ExifEntry &entry : first) {
        if (entry.tag == TIFFTAG_ORIENTATION && entry.type == TIFF_SHORT && entry.count == 1 &&
            s.orientation == 0) {
            uint16_t orientation = 0;
            std::memcpy(&orientation, entry.value.data(), 2);
            if (orientation >= 1 && orientation <= 8) s.orientation = orientation;
        }
        if (entry.type != TIFF_ASCII) continue;
        for (const KeyedTag &keyed : kKeyedTags)
            if (entry.tag == keyed.tag) {
                std::string text(entry.value.data(), strnlen(entry.value.data(), entry.value.size()));
                TIFFSetField(st->tif, keyed.tag, text.c_str());
            }
    }
}

// The compression the write options ask for, else G4 for bilevel images
// and LZW for the rest.
int32_t WriteCompression(const Session &s) {
    return s.option(FFL_OPTION_COMPRESSION,
                    s.record->colorClass == 0 ? FFL_COMPRESSION_G4 : FFL_COMPRESSION_LZW);
}

// G4 codes bilevel images only; JPEG 8-bit gray and RGB only.
bool CompressionHolds(int32_t compression, const FflRecord &r) {
    if (compression == FFL_COMPRESSION_G4) return r.colorClass == 0;
    if (compression == FFL_COMPRESSION_JPEG)
        return (r.colorClass == 1 || r.colorClass == 3) && r.bitsPerSample == 8;
    return true;
}

int32_t StartWrite(TiffState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    int samples = r.colorClass == 3                      ? 3
                  : r.colorClass == FFL_CLASS_RGBA       ? 4
                  : r.colorClass == FFL_CLASS_GRAY_ALPHA ? 2
                                                         : 1;
    // Classic TIFF addresses 4 GiB; images whose raw size comes near that are
    // written as BigTIFF, since compression may not shrink them.  Later
    // pages go into the file opened for the first.
    uint64_t rawBytes = (uint64_t(r.width) * samples * r.bitsPerSample + 7) / 8 * uint64_t(r.height);
    if (!st->tif) {
        int32_t status = OpenTiff(st, rawBytes > (uint64_t{1} << 31) ? "w8" : "w");
        if (status != FFL_OK) return status;
    }
    uint64_t exifOffset = 0, gpsOffset = 0;
    if (s.full && s.hasExif && !s.exif.empty()) {
        int32_t status = WriteExifDirectories(st, exifOffset, gpsOffset);
        if (status != FFL_OK) return status;
    }
    TIFF *tif = st->tif;
    if (exifOffset) TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (gpsOffset) TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);
    SetFromExifFirstDirectory(st);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(r.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(r.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(r.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(s.orientation ? s.orientation : ORIENTATION_TOPLEFT));
    int32_t compression = WriteCompression(s);
    if (!CompressionHolds(compression, r)) return FFL_ERR_UNSUPPORTED;
    // JPEG stores colour as YCbCr; libtiff's codec converts the RGB lines.
    bool ycbcr = compression == FFL_COMPRESSION_JPEG && r.colorClass == 3;
    uint16_t photometric = r.colorClass == 2                                     ? PHOTOMETRIC_PALETTE
                           : ycbcr                                               ? PHOTOMETRIC_YCBCR
                           : r.colorClass == 3 || r.colorClass == FFL_CLASS_RGBA ? PHOTOMETRIC_RGB
                                                                                 : PHOTOMETRIC_MINISBLACK;
    if (r.colorClass == FFL_CLASS_RGBA || r.colorClass == FFL_CLASS_GRAY_ALPHA) {
        uint16_t extra = s.alphaAssociated == 1 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (r.colorClass == 1 && r.bitsPerSample == 32)
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    bool differencing = (r.colorClass == 1 || r.colorClass == 3 || r.colorClass == FFL_CLASS_RGBA ||
                         r.colorClass == FFL_CLASS_GRAY_ALPHA) &&
                        (r.bitsPerSample == 8 || r.bitsPerSample == 16);
    switch (compression) {
    case FFL_COMPRESSION_NONE: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
    case FFL_COMPRESSION_PACKBITS: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS); break;
    case FFL_COMPRESSION_G4: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4); break;
    case FFL_COMPRESSION_JPEG:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(s.option(FFL_OPTION_QUALITY, 90)));
        if (ycbcr) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        break;
    case FFL_COMPRESSION_DEFLATE:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, int(s.option(FFL_OPTION_LEVEL, 6)));
        if (differencing) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    default:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (differencing) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    }
    if (r.colorClass == 2) {
        uint16_t red[256], green[256], blue[256];
        // 8-bit entries widened by repetition: 255 becomes 65535.
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<uint16_t>(s.palette[3 * i] * 257);
            green[i] = static_cast<uint16_t>(s.palette[3 * i + 1] * 257);
            blue[i] = static_cast<uint16_t>(s.palette[3 * i + 2] * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
    }
    if (s.hasStoredResolution) {
        const FflResolution &stored = s.storedResolution;
        // TIFF has no metre: pixels per metre become per centimetre.
        double divide = stored.unit == FFL_UNIT_METRE ? 100.0 : 1.0;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                     stored.unit == FFL_UNIT_NONE   ? RESUNIT_NONE
                     : stored.unit == FFL_UNIT_INCH ? RESUNIT_INCH
                                                    : RESUNIT_CENTIMETER);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION,
                     float(double(stored.xNumerator) / stored.xDenominator / divide));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION,
                     float(double(stored.yNumerator) / stored.yDenominator / divide));
    } else if (s.hasResolution[0] || s.hasResolution[1]) {
        int32_t x = s.hasResolution[0] ? s.resolution[0] : s.resolution[1];
        int32_t y = s.hasResolution[1] ? s.resolution[1] : x;
        // A zero or negative resolution says nothing, so none is written.
        if (x > 0 && y > 0) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(x));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(y));
        }
    }
    for (int slot = 0; slot < 4; ++slot)
        if (s.hasText[slot]) TIFFSetField(tif, kTextTags[slot], s.texts[slot].c_str());
    // Keyed texts go to the tags of their keys (replacing codes 4 ... 9);
    // other keys have no place in TIFF and are left out.
    for (const auto &entry : s.keyedTexts)
        for (const KeyedTag &keyed : kKeyedTags)
            if (entry.first == keyed.key) TIFFSetField(tif, keyed.tag, entry.second.c_str());
    if (s.hasIcc && !s.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
    if (s.hasXmp && !s.xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(s.xmp.size()), s.xmp.data());
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!st->line.allocate(static_cast<size_t>(TIFFScanlineSize64(tif)))) return FFL_ERR_MEMORY;
    return FFL_OK;
}

// 12-bit samples packed big-endian, two in three bytes.
void PackLine12(const uint16_t *words, int32_t count, uint8_t *out) {
    for (int32_t x = 0; x + 1 < count; x += 2) {
        uint32_t a = words[x] > 4095 ? 4095 : words[x], b = words[x + 1] > 4095 ? 4095 : words[x + 1];
        *out++ = static_cast<uint8_t>(a >> 4);
        *out++ = static_cast<uint8_t>((a & 15) << 4 | b >> 8);
        *out++ = static_cast<uint8_t>(b);
    }
    if (count & 1) {
        uint32_t a = words[count - 1] > 4095 ? 4095 : words[count - 1];
        *out++ = static_cast<uint8_t>(a >> 4);
        *out = static_cast<uint8_t>((a & 15) << 4);
    }
}

// Colour times alpha, rounded: a line of class 7 or 8 as associated alpha.
void MultiplyAlpha(const FflRecord &r, const void *buffer, uint8_t *out) {
    const int32_t channels = r.colorClass == FFL_CLASS_RGBA ? 4 : 2;
    const size_t count = size_t(r.width) * size_t(channels);
    if (r.bitsPerSample == 8) {
        const auto *in = static_cast<const uint8_t *>(buffer);
        for (size_t i = 0; i < count; i += size_t(channels)) {
            uint32_t a = in[i + size_t(channels) - 1];
            for (int32_t c = 0; c < channels - 1; ++c)
                out[i + size_t(c)] = static_cast<uint8_t>((in[i + size_t(c)] * a + 127) / 255);
            out[i + size_t(channels) - 1] = static_cast<uint8_t>(a);
        }
        return;
    }
    const auto *in = static_cast<const uint16_t *>(buffer);
    auto *words = reinterpret_cast<uint16_t *>(out);
    for (size_t i = 0; i < count; i += size_t(channels)) {
        uint64_t a = in[i + size_t(channels) - 1];
        uint16_t value[4];
        for (int32_t c = 0; c < channels - 1; ++c)
            value[c] = static_cast<uint16_t>((in[i + size_t(c)] * a + 32767) / 65535);
        value[channels - 1] = static_cast<uint16_t>(a);
        std::memcpy(words + i, value, sizeof(uint16_t) * size_t(channels));
    }
}

// Full records, writing: ends the current directory; the next line starts
// the new page from the record as the caller set it.
int32_t StartWritePage(TiffState *st) {
    Session &s = *st->session;
    FflRecord &r = *s.record;
    if (!st->started || s.lineStatus != FFL_OK) return FFL_ERR_STATE;
    bool writable =
        ((r.colorClass == 0 && r.bitsPerSample == 1) ||
         (r.colorClass == 1 && (r.bitsPerSample == 8 || r.bitsPerSample == 12 || r.bitsPerSample == 16 ||
                                r.bitsPerSample == 32)) ||
         (r.colorClass == 2 && r.bitsPerSample == 8) ||
         ((r.colorClass == 3 || r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA) &&
          (r.bitsPerSample == 8 || r.bitsPerSample == 16))) &&
        r.width >= 1 && r.height >= 1 && r.width <= 65535 && r.height <= 65535;
    if (!writable) return FFL_ERR_UNSUPPORTED;
    if (!TIFFWriteDirectory(st->tif)) return FFL_ERR_WRITE;
    st->started = false;
    s.clearPageAttributes();
    return FFL_OK;
}

int32_t SelectPage(Session &s, int32_t index) {
    TiffState *st = StateOf(s);
    return s.writing ? StartWritePage(st) : SelectReadPage(st, index);
}

// Full records, writing: a keyed text under a key the format has no place
// for is refused when it is given, so the caller knows it is not written.
int32_t Info(Session &s, int32_t code, int32_t, int32_t value, void *data) {
    if (!s.full || !s.writing || code != FFL_INFO_TEXT_ENTRY || !data || value < 0) return -1;
    size_t size = static_cast<size_t>(value);
    const char *key = static_cast<const char *>(data);
    size_t length = strnlen(key, size);
    for (const KeyedTag &keyed : kKeyedTags)
        if (length == std::strlen(keyed.key) && std::memcmp(key, keyed.key, length) == 0) return -1;
    return FFL_NOT_SUPPORTED;
}

// ---- The steps of the life cycle ----------------------------------------------------

int32_t ReadLine(TiffState *st, void *buffer) {
    uint32_t k = static_cast<uint32_t>(st->session->linesDone);
    int32_t status = FFL_OK;
    if (st->source == Source::Rgba) {
        const uint32_t *row = FetchRgbaRow(st, k, &status);
        if (!row) return status;
        ConvertLine(st, reinterpret_cast<const uint8_t *>(row), buffer);
        return FFL_OK;
    }
    // Planar files deliver every row of plane 0, then of plane 1, then 2.
    uint16_t plane = 0;
    uint32_t row = k;
    if (st->output == Output::Plane) {
        row = k % st->height;
        plane = static_cast<uint16_t>(k / st->height);
    }
    const uint8_t *raw = st->gatherPlanes ? FetchGatheredLine(st, row, &status)
                                          : FetchRawLine(st, row, plane, &status);
    if (!raw) return status;
    ConvertLine(st, raw, buffer);
    return FFL_OK;
}

bool Writable(const Session &s) {
    const FflRecord &r = *s.record;
    bool writable =
        (r.colorClass == 0 && r.bitsPerSample == 1) ||
        (r.colorClass == 1 &&
         (r.bitsPerSample == 8 || r.bitsPerSample == 12 || r.bitsPerSample == 16 || r.bitsPerSample == 32)) ||
        ((r.colorClass == 2 || r.colorClass == 3) && r.bitsPerSample == 8) ||
        (s.full &&
         (r.colorClass == 3 || r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA) &&
         (r.bitsPerSample == 8 || r.bitsPerSample == 16));
    return writable && CompressionHolds(WriteCompression(s), r);
}

int32_t WriteLine(TiffState *st, const void *buffer) {
    Session &s = *st->session;
    const FflRecord &r = *s.record;
    // libtiff's differencing changes the line it is given, so it always
    // gets our copy.  Associated alpha is multiplied into the colour here.
    if (s.alphaAssociated == 1 && (r.colorClass == FFL_CLASS_RGBA || r.colorClass == FFL_CLASS_GRAY_ALPHA)) {
        MultiplyAlpha(r, buffer, st->line.get());
    } else if (r.bitsPerSample == 12)
        PackLine12(static_cast<const uint16_t *>(buffer), r.width, st->line.get());
    else std::memcpy(st->line.get(), buffer, st->line.size());
    if (TIFFWriteScanline(st->tif, st->line.get(), static_cast<uint32_t>(s.linesDone), 0) < 0)
        return FFL_ERR_WRITE;
    return FFL_OK;
}

// The last directory out, then libtiff closed here rather than by the
// state's destructor: it may still write as it closes, and that write must
// have landed for the file to be whole.
int32_t FinishWrite(TiffState *st) {
    Stream &stream = st->session->stream;
    if (!TIFFFlush(st->tif) || stream.failed()) return FFL_ERR_WRITE;
    TIFFClose(st->tif);
    st->tif = nullptr;
    return stream.failed() ? FFL_ERR_WRITE : FFL_OK;
}

// ---- The module table ---------------------------------------------------------------

constexpr LineCodec<TiffState> kCodec = {.readHeader = ReadHeader,
                                         .readLine = ReadLine,
                                         .writable = Writable,
                                         .writeLineOrder = TopLineFirst,
                                         .startWrite = StartWrite,
                                         .writeLine = WriteLine,
                                         .finishWrite = FinishWrite};
using Tiff = LineCodecModule<TiffState, kCodec>;

}  // namespace

// At most 8,256 bytes of lines per byte of file: deflate's 1,032 : 1, times
// 8 for the narrowest samples widened to a byte (LZW, PackBits and the fax
// codings of whole blank lines stay below it).
constexpr uint32_t kExpansion = 8256;

const Module kTiffModule = {
    "tiff",
    Tiff::OpenRead,
    Tiff::ReadLine,
    Tiff::OpenWrite,
    Tiff::WriteLine,
    Tiff::Close,
    Info,
    AttributeBit(FFL_INFO_PALETTE) | AttributeBit(FFL_INFO_TEXT4) | AttributeBit(FFL_INFO_TEXT6) |
        AttributeBit(FFL_INFO_TEXT8) | AttributeBit(FFL_INFO_TEXT9) | AttributeBit(FFL_INFO_RESOLUTION),
    kExpansion,
    FullBit(FFL_INFO_ICC) | FullBit(FFL_INFO_EXIF) | FullBit(FFL_INFO_XMP) | FullBit(FFL_INFO_TEXT_ENTRY) |
        FullBit(FFL_INFO_RESOLUTION_STORED) | FullBit(FFL_INFO_ORIENTATION) |
        FullBit(FFL_INFO_ALPHA_ASSOCIATED) | FullBit(FFL_INFO_PAGE),
    SelectPage};

}  // namespace ffl
