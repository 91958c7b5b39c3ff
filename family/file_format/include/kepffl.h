/*
 * kepffl.h - the imaging family's file-format library.
 *
 * Reads and writes image files and memory images, one line at a time,
 * through format modules chosen by name (FflRecord.formatName).
 *
 * Reading: fill formatName, call FflOpen(record, name or descriptor, 0 or
 * 0x80); it fills width ... lineOrder.  Then FflInfo queries, FflReadLine
 * once per line in lineOrder, FflClose.
 * Writing: fill formatName, width, height, colorClass, bitsPerSample and
 * option, call FflOpen(record, name or descriptor, 1 or 0x81); it sets
 * lineOrder.  Then FflInfo settings (palette, resolution, texts ...), one
 * FflWriteLine per line in lineOrder, and FflClose, whose status says whether
 * the file is complete.
 *
 * Lines, by colorClass:
 *   0  bilevel, 8 pixels a byte, first pixel in the top bit, a set bit white
 *   1  gray: a byte (8 bits), a 16-bit word (12 and 16 bits, host order),
 *      a 32-bit float (32 bits)
 *   2  8-bit palette index
 *   3  red, green, blue bytes
 *   4, 6  one byte a pixel of one plane; planes 0, 1, 2 in turn (reading)
 *   5  four bytes a pixel: red, green, blue, alpha (reading)
 *
 * Line order (lineOrder): 0 top line first, 1 bottom line first, 2 the
 * four-pass interlace: rows 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ....
 *
 * Records are independent: different records may be used on different
 * threads at once.
 *
 * Which status each failure gives:
 *   FflOpen      FFL_ERR_ARGUMENT  null record or name, unknown mode, a memory
 *                                  descriptor without an image, a write size
 *                                  below 1
 *                FFL_ERR_FORMAT    no module of that formatName
 *                FFL_ERR_OPEN      the file cannot be opened or created
 *                FFL_ERR_DAMAGED   not this format, truncated, or sizes,
 *                                  counts or offsets that cannot be right;
 *                                  also a size the file is too small to
 *                                  fill: lines of more than 1 MiB and more
 *                                  than the module's factor times the
 *                                  file's bytes (BMP 256, PNM 2, PNG and
 *                                  TIFF 8,256, GIF 4,096, JPEG 1,024; each
 *                                  module's source says why)
 *                FFL_ERR_UNSUPPORTED  a variant the module does not read, or
 *                                  a class / sample size it does not write
 *                FFL_ERR_TOO_LARGE a width or height beyond 65,535 (refused,
 *                                  never cut), a file too big for its format,
 *                                  or reading, more pixels than the bound
 *                                  of FflSetPixelLimit
 *                FFL_ERR_MEMORY    no memory for the module's line buffers
 *                A failed open for writing leaves no file behind.
 *   FflReadLine  FFL_END after the last line; FFL_ERR_DAMAGED when the data
 *                end early or are wrong; FFL_ERR_STATE on a write record.
 *   FflWriteLine FFL_ERR_WRITE when the bytes cannot be written;
 *                FFL_ERR_STATE on a read record or beyond the last line.
 *   A failing line call fails for good: every later line call on the record
 *   gives the same status.
 *   FflInfo      FFL_NOT_HELD: reading, the file does not hold it;
 *                FFL_NOT_SUPPORTED: the format has no place for it;
 *                FFL_ERR_ARGUMENT: bad index or null data;
 *                FFL_ERR_STATE: a setting after the first line was written
 *                (the header is out) or a record that is not open.
 *   FflClose     writing: FFL_ERR_STATE when fewer lines than the height
 *                were written, the status of a failed line or FFL_ERR_WRITE;
 *                in each such case the file is removed and a memory image
 *                keeps what it held before.  Reading: FFL_OK.
 *
 * Formats (module names; short names are accepted in any case):
 *
 * "FLTBMP32.DLL" ("BMP"): Windows and OS/2 bitmaps.
 *   Reads 1, 2, 4, 8, 16, 24 and 32 bits a pixel, uncompressed, BI_BITFIELDS,
 *   BI_ALPHABITFIELDS, BI_RLE8, BI_RLE4; info headers of 40, 52, 56, 108 and
 *   124 bytes and OS/2 headers of 12, 16 and 64 bytes.  1-bit files whose two
 *   colours are grays give class 0 (inverted when colour 0 is the brighter);
 *   other palette files class 2 with their palette; 16 to 32 bits class 3
 *   (channels scaled to bytes with rounding, alpha dropped).  lineOrder 1
 *   for bottom-up files, 0 for top-down.  Refused: embedded JPEG and PNG,
 *   OS/2 Huffman and RLE24, 64-bit pixels, top-down RLE (UNSUPPORTED).
 *   Writes class 0 (1 bit, palette black, white), 1 (8 bits, as indices
 *   into a gray palette), 2 (8 bits with the FflInfo 2 palette) and 3 (24
 *   bits), uncompressed, bottom-up (lineOrder 1).
 *   FflInfo 7 <-> biXPelsPerMeter (index 1) and biYPelsPerMeter (index 2):
 *   dpi = (ppm * 254 + 5000) / 10000 reading (held only when ppm > 0; OS/2
 *   core headers hold none), ppm = (dpi * 10000 + 127) / 254 writing (0 when
 *   not given), so every dpi survives a round trip.
 *   FflInfo 2 <-> the colour table.  Texts 4, 6, 8, 9: no place
 *   (FFL_NOT_SUPPORTED writing, FFL_NOT_HELD reading).
 *   FflInfo 0x4401, index 16 (writing; the family's saver sends it first):
 *   write the 124-byte version 5 header declaring sRGB instead of the
 *   40-byte header; the pixels are the same.  Other modules answer
 *   FFL_NOT_SUPPORTED to it.
 *
 * "FLTPNM32.DLL" ("PNM", "PBM", "PGM", "PPM", "PFM"): one module; the file's
 *   magic number says what it is, and what is written follows the class.
 *   Reads P1 to P6 and gray PFM (Pf).  PBM: class 0, bits inverted (a 1 in
 *   the file is black).  PGM: maxval 255 -> 8 bits, 4095 -> 12 bits, 65535 ->
 *   16 bits, as stored; other maxvals scaled (rounded) to 8 bits (up to 255)
 *   or 16 bits (above).  PPM: class 3, scaled to bytes when maxval is not
 *   255 (16-bit PPM is reduced).  Pf: class 1, 32 bits, lineOrder 1, byte
 *   order from the scale's sign, its size not applied.  Colour PFM (PF) and
 *   PAM (P7) are refused.  A sample above maxval is FFL_ERR_DAMAGED.
 *   Writes class 0 -> P4; class 1 bits 8 -> P5 maxval 255, bits 12 -> P5
 *   maxval 4095 (words above 4095 written as 4095), bits 16 -> P5 maxval
 *   65535, bits 32 -> Pf little-endian, bottom line first (lineOrder 1);
 *   class 2 -> P6 through the FflInfo 2 palette; class 3 -> P6.
 *   No resolution and no texts: FFL_NOT_SUPPORTED writing, FFL_NOT_HELD
 *   reading.  Comments are skipped.
 *
 * "FLTPNG32.DLL", "FLTTIF32.DLL", "FLTGIF32.DLL", "FLTJPG32.DLL": see their
 *   module files.  CMYK JPEG and TIFF files are delivered as class 3: through
 *   their ICC profile to sRGB (lcms2), else by the plain formula, Adobe's
 *   inverted JPEGs included; full records say which in FFL_INFO_DROPPED and
 *   hand out no profile (it described the CMYK samples).
 *
 * "FLTWEB32.DLL" ("WEBP"): reads lossy and lossless WebP, class 3, or class
 *   5 with alpha (class 8 in full records); animations as pages of full
 *   records (composed frames, FflFrame, loop count), ICC, EXIF, XMP.  Writes
 *   classes 0 to 3 (7 and 8 in full records) at 8 bits: 0 and 2 lossless,
 *   the others lossy at quality 90 with lossless alpha; several pages make
 *   an animation.  Sides up to 16,383 (WebP's own limit: FFL_ERR_TOO_LARGE
 *   beyond it when writing).
 *
 * "FLTHEI32.DLL" ("HEIF", "HEIC") and "FLTAVI32.DLL" ("AVIF"): read the
 *   primary image (in full records HEIF's further images and every frame of
 *   an AVIF sequence as pages), class 3, or class 5 with alpha (class 8 in
 *   full records); samples of 10 and 12 bits as 8 (16 in full records).
 *   Write classes 0 to 3 at 8 bits (7, 8 and 16-bit 3 and 8 in full
 *   records, as 10-bit samples), lossy, quality 90; HEIF writes each page
 *   as an image of its own, AVIF pages of one shape as a sequence.  ICC, EXIF and XMP in full records.  Neither
 *   holds resolution or texts.
 *
 * Full reading and writing (mode OR FFL_MODE_FULL):
 *   Without the flag every module behaves as described above, so callers
 *   that know only classes 0 to 6 never see anything else.  With it, a
 *   module delivers and takes what the file holds, and the attributes
 *   below become available:
 *   class 1  bits 16: 16-bit gray words in host order (as above).
 *   class 3  bits 16: red, green, blue as three 16-bit words, host order.
 *   class 7  (FFL_CLASS_GRAY_ALPHA) gray, alpha: two bytes (8 bits) or two
 *            16-bit words (16 bits) a pixel.
 *   class 8  (FFL_CLASS_RGBA) red, green, blue, alpha: four bytes (8 bits)
 *            or four 16-bit words (16 bits) a pixel.
 *   Alpha in lines is always unassociated (colour not multiplied by alpha):
 *   a module whose file holds associated alpha divides it out when reading
 *   and multiplies it in when writing with FFL_INFO_ALPHA_ASSOCIATED 1.
 *   Reading, a file without alpha and of 8 bits gives the classes above; a
 *   module that can hold none of these answers FFL_ERR_UNSUPPORTED when
 *   asked to write one.
 *   Attributes of full records (FflInfo codes; a format without a place for
 *   one answers FFL_NOT_SUPPORTED writing, a file without it FFL_NOT_HELD):
 *   Blocks (ICC, EXIF, XMP, keyed texts, dropped): code OR FFL_INFO_LENGTH
 *     puts the block's size in bytes in an int32 (all 32 bits, not 16);
 *     then FflInfo(record, code, index, capacity, data) copies the block to
 *     `data`, FFL_ERR_ARGUMENT when capacity is below the size.  Writing:
 *     FflInfo(record, code, index, size in bytes, data).
 *   FFL_INFO_ICC         the ICC profile, as stored (iCCP, TIFF tag 34675,
 *                        JPEG APP2 chunks joined).
 *   FFL_INFO_EXIF        the EXIF block as a TIFF structure: starting with
 *                        "II*\0" or "MM\0*" (no "Exif\0\0" prefix).
 *   FFL_INFO_XMP         the XMP packet, UTF-8, without terminator.
 *   FFL_INFO_TEXT_COUNT  int32: how many keyed texts the file holds.
 *   FFL_INFO_TEXT_ENTRY  index i (0 ... count - 1) reading, any writing:
 *                        the key, a zero byte, the value (UTF-8), no
 *                        terminator after the value.  Each call while
 *                        writing adds one text.  A keyed text whose key
 *                        is one the module uses for codes 4, 6, 8, 9
 *                        replaces that code's text.
 *   FFL_INFO_RESOLUTION_STORED  an FflResolution, exactly as the file
 *                        stores it (no rounding, no clamping).
 *   FFL_INFO_ORIENTATION int32 1 ... 8, the format's own orientation tag
 *                        (TIFF's Orientation); EXIF's stays in its block.
 *                        Lines are delivered as stored, not turned.
 *   FFL_INFO_ALPHA_ASSOCIATED  int32: 1 when the file stores associated
 *                        (premultiplied) alpha, 0 unassociated (reading);
 *                        writing, index 1 asks for associated storage.
 *   FFL_INFO_PAGE_COUNT  int32: pages (TIFF directories) or frames (GIF).
 *   FFL_INFO_PAGE        index n: reading, makes the record describe page
 *                        n (0 first; width ... lineOrder and every
 *                        attribute refilled) and restarts its lines at the
 *                        first; writing, once all lines of the current page
 *                        are written, starts a new page of the record's
 *                        width ... bitsPerSample as the caller has set them.
 *                        Attributes set after it belong to the new page.
 *   FFL_INFO_FRAME       an FflFrame for the current page: where it sits,
 *                        how long it shows, what happens after it.  Frames
 *                        are delivered composed on the whole canvas, as a
 *                        viewer shows them.
 *   FFL_INFO_LOOP_COUNT  int32: times an animation plays, 0 for ever.
 *   FFL_INFO_TRANSPARENT_INDEX  writing, int32 0 ... 255: the palette
 *                        index that stands for transparent pixels on the
 *                        current page of class 2 (GIF's graphic control);
 *                        set per page, before its first line.  A composed
 *                        frame shows nothing of the one before it only when
 *                        that one's disposal is 2.
 *   FFL_INFO_DROPPED     reading: a text naming what the file holds and the
 *                        module did not deliver (one item a line), held only
 *                        when something was dropped.
 */
#ifndef KEPFFL_H
#define KEPFFL_H

#include <stddef.h>
#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
    FFL_OK = 0,
    FFL_ERR_OPEN = 1,        /* the file cannot be opened or created            */
    FFL_ERR_FORMAT = 2,      /* no format module of that name                   */
    FFL_NOT_HELD = 3,        /* the file does not hold this attribute           */
    FFL_NOT_SUPPORTED = 4,   /* the format has no place for this attribute      */
    FFL_ERR_ARGUMENT = 5,    /* bad mode, record, buffer or attribute value     */
    FFL_END = 6,             /* reading: no more lines                          */
    FFL_ERR_DAMAGED = 7,     /* the file is damaged, truncated or not this format */
    FFL_ERR_UNSUPPORTED = 8, /* a variant the module does not handle            */
    FFL_ERR_WRITE = 9,       /* writing failed (disk full, ...)                 */
    FFL_ERR_MEMORY = 10,     /* memory cannot be had                            */
    FFL_ERR_TOO_LARGE = 11,  /* width or height beyond 65,535                   */
    FFL_ERR_STATE = 12       /* call out of order (reading a write record, ...) */
};

/* Open modes. */
enum {
    FFL_READ_FILE = 0,
    FFL_WRITE_FILE = 1,
    FFL_READ_MEMORY = 0x80,
    FFL_WRITE_MEMORY = 0x81,
    FFL_MODE_FULL = 0x100 /* OR'ed with a mode: classes 7, 8, 16-bit RGB, the full attributes */
};

/* Colour classes of full records (see above). */
enum { FFL_CLASS_GRAY_ALPHA = 7, FFL_CLASS_RGBA = 8 };

/* FflInfo codes. */
enum {
    FFL_INFO_PALETTE = 2,     /* 768 bytes, 256 x red, green, blue              */
    FFL_INFO_SAMPLE_KIND = 3, /* no data; index 0 bilevel or float, 1 12/16-bit gray */
    FFL_INFO_TEXT4 = 4,       /* zero-terminated texts; OR FFL_INFO_LENGTH     */
    FFL_INFO_TARGET = 5,      /* writing: the save call's first argument         */
    FFL_INFO_TEXT6 = 6,
    FFL_INFO_RESOLUTION = 7, /* int32 dots per inch; index 1 x, 2 y            */
    FFL_INFO_TEXT8 = 8,
    FFL_INFO_TEXT9 = 9,
    FFL_INFO_ICC = 0x20,               /* full records: block, the ICC profile          */
    FFL_INFO_EXIF = 0x21,              /* full records: block, EXIF as a TIFF structure */
    FFL_INFO_XMP = 0x22,               /* full records: block, the XMP packet           */
    FFL_INFO_TEXT_COUNT = 0x23,        /* full records: int32 number of keyed texts   */
    FFL_INFO_TEXT_ENTRY = 0x24,        /* full records: block, key NUL value          */
    FFL_INFO_RESOLUTION_STORED = 0x25, /* full records: FflResolution          */
    FFL_INFO_ORIENTATION = 0x26,       /* full records: int32 1 ... 8               */
    FFL_INFO_ALPHA_ASSOCIATED = 0x27,  /* full records: int32 0 or 1           */
    FFL_INFO_PAGE_COUNT = 0x28,        /* full records: int32 pages or frames         */
    FFL_INFO_PAGE = 0x29,              /* full records: index, the page to read or start */
    FFL_INFO_FRAME = 0x2A,             /* full records: FflFrame                        */
    FFL_INFO_LOOP_COUNT = 0x2B,        /* full records: int32, 0 for ever             */
    FFL_INFO_DROPPED = 0x2C,           /* full records, reading: block, text            */
    FFL_INFO_TRANSPARENT_INDEX = 0x2D, /* full records, writing: int32 index  */
    FFL_INFO_BMP_OPTION = 0x4401,      /* writing, module "FLTBMP32.DLL" only       */
    FFL_INFO_WRITE_OPTION = 0x4402,    /* writing: index an FFL_OPTION_*, value its value */
    FFL_INFO_LENGTH = 0x8000           /* OR'ed with a text code: int32, low 16 bits the length */
};

/* Write options: how a format writes what it writes.  Given for one record
 * with FflInfo(record, FFL_INFO_WRITE_OPTION, option, value, NULL) between
 * FflOpen and the first line, or for every write record opened on the
 * calling thread afterwards with FflSetWriteOption (the way to reach the
 * records that the family's saver and converter open).  Values outside an
 * option's range give FFL_ERR_ARGUMENT; -1 restores the format's default.
 * Formats without a use for an option ignore it.
 *   FFL_OPTION_QUALITY      1 ... 100: JPEG, TIFF's JPEG compression, WebP,
 *                           AVIF and HEIF (default 90)
 *   FFL_OPTION_COMPRESSION  TIFF: an FFL_COMPRESSION_* (default LZW with
 *                           differencing, G4 for bilevel images)
 *   FFL_OPTION_LEVEL        0 ... 9: the zlib level of PNG and of TIFF's
 *                           deflate (default 6)
 *   FFL_OPTION_INTERLACE    0 or 1: progressive JPEG, Adam7 PNG (the image
 *                           is kept in memory until FflClose), interlaced
 *                           GIF (lineOrder 2) (default 0)
 *   FFL_OPTION_LOSSLESS     0 or 1: WebP and AVIF write every sample exactly
 *                           (default 0: lossy, but WebP writes bilevel and
 *                           palette images losslessly always)
 * A TIFF compression that cannot hold the record's class fails FflOpen with
 * FFL_ERR_UNSUPPORTED: G4 holds bilevel only, JPEG 8-bit gray and RGB only;
 * for a record's own option the first FflWriteLine fails with it. */
enum {
    FFL_OPTION_QUALITY = 1,
    FFL_OPTION_COMPRESSION = 2,
    FFL_OPTION_LEVEL = 3,
    FFL_OPTION_INTERLACE = 4,
    FFL_OPTION_LOSSLESS = 5,
    FFL_OPTION_COUNT = 6
};
enum {
    FFL_COMPRESSION_NONE = 1,
    FFL_COMPRESSION_LZW = 2,
    FFL_COMPRESSION_DEFLATE = 3,
    FFL_COMPRESSION_PACKBITS = 4,
    FFL_COMPRESSION_JPEG = 5,
    FFL_COMPRESSION_G4 = 6
};

/* One open file or memory image (see the top of this header): the caller
 * fills what it asks for, FflOpen fills the rest. */
typedef struct FflRecord {
    const char *formatName; /* the format module's name                       */
    int32_t width;
    int32_t height;
    int32_t colorClass;
    int32_t bitsPerSample;
    int32_t option; /* 1 when writing                                 */
    int32_t lineOrder;
    void *state; /* the library's; callers leave it alone          */
} FflRecord;

/* The units of FflResolution: none (the file gives only the aspect
 * ratio), the inch, the centimetre, the metre. */
enum { FFL_UNIT_NONE = 0, FFL_UNIT_INCH = 1, FFL_UNIT_CENTIMETRE = 2, FFL_UNIT_METRE = 3 };
/* A resolution exactly as stored: x = xNumerator / xDenominator pixels per
 * unit (both nonzero), y likewise; unit is one of FFL_UNIT_*. */
typedef struct FflResolution {
    uint32_t xNumerator, xDenominator;
    uint32_t yNumerator, yDenominator;
    int32_t unit;
} FflResolution;

/* One frame of an animation.  Disposal: what becomes of the frame's area
 * before the next frame: 0 unspecified, 1 kept, 2 cleared to the
 * background, 3 restored to what was there before. */
typedef struct FflFrame {
    int32_t left, top; /* the frame's rectangle on the canvas, as stored */
    int32_t width, height;
    int32_t delay; /* hundredths of a second                        */
    int32_t disposal;
    int32_t canvasWidth, canvasHeight;
} FflFrame;

/* How a memory image is named to FflOpen (modes 0x80 and 0x81): five zero
 * words, then the address of the caller's FflMemoryImage. */
typedef struct FflMemoryDescriptor {
    int32_t reserved[5];
    void *memory;
} FflMemoryDescriptor;

/* A memory image: a file's bytes in memory.  Readers read data[0 .. size).
 * A write stores the bytes in a block of the library's and sets data, size
 * and owned; FflFreeMemory releases it.  A record filled by a write loads
 * back as it stands.  The first four words are working words: callers clear
 * them before opening (readers the first two); the rest must be zero or what
 * an earlier write left, which a new successful write frees and replaces (a
 * failed write leaves it as it was). */
typedef struct FflMemoryImage {
    int32_t position;  /* working word: the cursor                            */
    int32_t status;    /* working word: the last status                       */
    int32_t reserved0; /* working word                                        */
    int32_t reserved1; /* working word                                        */
    uint8_t *data;
    size_t size;
    int32_t owned; /* nonzero: data is the library's, free it with FflFreeMemory */
} FflMemoryImage;

/* Opens a file name or a memory descriptor for reading or writing (the
 * open modes); FFL_OK or a status. */
KEP_EXPORT int32_t KEP_CALL FflOpen(FflRecord *record, const void *nameOrDescriptor, int32_t mode);
/* Ends a record; writing, says whether the file is complete. */
KEP_EXPORT int32_t KEP_CALL FflClose(FflRecord *record);
/* The next line in lineOrder into `buffer` (`count` must be 1). */
KEP_EXPORT int32_t KEP_CALL FflReadLine(FflRecord *record, void *buffer, int32_t count);
/* Writes the next line in lineOrder from `buffer` (`count` must be 1). */
KEP_EXPORT int32_t KEP_CALL FflWriteLine(FflRecord *record, const void *buffer, int32_t count);
/* Reads (a read record) or sets (a write record) the attribute `code`
 * (FflInfo codes), before the first line when writing. */
KEP_EXPORT int32_t KEP_CALL FflInfo(FflRecord *record, int32_t code, int32_t index, int32_t value,
                                    void *data);
/* The tool's default bound on width x height of a file it reads (about
 * 11,585 squared), for FflSetPixelLimit. */
#define FFL_DEFAULT_PIXEL_LIMIT ((uint64_t)128 << 20)
/* The tool's default bound on the memory of one image (4 bytes a pixel of
 * FFL_DEFAULT_PIXEL_LIMIT), for ImgSetMemoryLimit. */
#define FFL_DEFAULT_MEMORY_LIMIT ((uint64_t)512 << 20)
/* Bounds width x height of every file opened for reading from now on, in
 * every thread (0, the default: no bound beyond 65,535 a side); larger
 * files fail to open with FFL_ERR_TOO_LARGE before any line buffer exists.
 * Returns the old bound.  With ImgSetMemoryLimit it is what a service that
 * reads files from anyone sets. */
KEP_EXPORT uint64_t KEP_CALL FflSetPixelLimit(uint64_t pixels);
/* Sets a write option (above) for the write records this thread opens from
 * now on; value -1 clears it.  FFL_OK, or FFL_ERR_ARGUMENT for an unknown
 * option or a value outside its range. */
KEP_EXPORT int32_t KEP_CALL FflSetWriteOption(int32_t option, int32_t value);
/* Frees what a write left in `memory` and clears it. */
KEP_EXPORT void KEP_CALL FflFreeMemory(FflMemoryImage *memory);

#ifdef __cplusplus
}
#endif

#endif /* KEPFFL_H */
