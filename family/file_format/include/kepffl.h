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
    FFL_WRITE_MEMORY = 0x81
};

/* FflInfo codes. */
enum {
    FFL_INFO_PALETTE = 2,    /* 768 bytes, 256 x red, green, blue              */
    FFL_INFO_SAMPLE_KIND = 3, /* no data; index 0 bilevel or float, 1 12/16-bit gray */
    FFL_INFO_TEXT4 = 4,      /* zero-terminated texts; OR FFL_INFO_LENGTH     */
    FFL_INFO_TARGET = 5,     /* writing: the save call's first argument         */
    FFL_INFO_TEXT6 = 6,
    FFL_INFO_RESOLUTION = 7, /* int32 dots per inch; index 1 x, 2 y            */
    FFL_INFO_TEXT8 = 8,
    FFL_INFO_TEXT9 = 9,
    FFL_INFO_BMP_OPTION = 0x4401, /* writing, module "FLTBMP32.DLL" only       */
    FFL_INFO_LENGTH = 0x8000 /* OR'ed with a text code: int32, low 16 bits the length */
};

typedef struct FflRecord {
    const char *formatName; /* the format module's name                       */
    int32_t width;
    int32_t height;
    int32_t colorClass;
    int32_t bitsPerSample;
    int32_t option;         /* 1 when writing                                 */
    int32_t lineOrder;
    void *state;            /* the library's; callers leave it alone          */
} FflRecord;

/* How a memory image is named to FflOpen (modes 0x80 and 0x81): five zero
 * words, then the address of the caller's FflMemoryImage. */
typedef struct FflMemoryDescriptor {
    int32_t reserved[5];
    void *memory;
} FflMemoryDescriptor;

/* A memory image: a file's bytes in memory.  Readers read data[0 .. size).
 * A write stores the bytes in a block of the library's and sets data, size
 * and owned; FflFreeMemory releases it.  The first four words are working
 * words: callers clear them before opening (readers the first two). */
typedef struct FflMemoryImage {
    int32_t position;   /* working word: the cursor                            */
    int32_t status;     /* working word: the last status                       */
    int32_t reserved0;  /* working word                                        */
    int32_t reserved1;  /* working word                                        */
    uint8_t *data;
    size_t size;
    int32_t owned;      /* nonzero: data is the library's, free it with FflFreeMemory */
} FflMemoryImage;

KEP_EXPORT int32_t KEP_CALL FflOpen(FflRecord *record, const void *nameOrDescriptor, int32_t mode);
KEP_EXPORT int32_t KEP_CALL FflClose(FflRecord *record);
/* The next line in lineOrder into `buffer` (`count` must be 1). */
KEP_EXPORT int32_t KEP_CALL FflReadLine(FflRecord *record, void *buffer, int32_t count);
KEP_EXPORT int32_t KEP_CALL FflWriteLine(FflRecord *record, const void *buffer, int32_t count);
KEP_EXPORT int32_t KEP_CALL FflInfo(FflRecord *record, int32_t code, int32_t index, int32_t value,
                                    void *data);
/* Frees what a write left in `memory` and clears it. */
KEP_EXPORT void KEP_CALL FflFreeMemory(FflMemoryImage *memory);

#ifdef __cplusplus
}
#endif

#endif /* KEPFFL_H */
