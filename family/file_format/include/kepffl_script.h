/*
 * kepffl_script.h - the scripted format module "FLTTEST.DLL", for tests.
 *
 * The module reads images it makes up and writes lines it only records, and
 * answers every call with the status a test scripted, so that a test can
 * walk every path of a caller of the file-format library and then check
 * every call the module received, in order, with its arguments.
 *
 * Reading: FflOpen fills the record from FflScriptSetLayout.  The file or
 * memory image must exist (the library opens it before the module runs), but
 * its bytes are not read.  Line k delivered (k counted from 0) holds, at
 * byte i, FflScriptPatternByte(k, i), unless a fill callback is set.
 * Attributes answer what FflScriptSetResolution / Text / Palette set, and
 * FFL_NOT_HELD (3) for what they did not.
 *
 * Writing: FflOpen sets lineOrder from FflScriptSetWriteLineOrder (0 unless
 * set).  Every FflInfo setting is accepted (status 0) and recorded,
 * every line is recorded and also written to the file or memory image, so a
 * completed write leaves the line bytes there, one after the other.
 *
 * A scripted status replaces the normal answer of the call it is set for;
 * the call then does nothing but log itself.  The state is process-wide and
 * not thread-safe; FflScriptReset clears it all.
 */
#ifndef KEPFFL_SCRIPT_H
#define KEPFFL_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations in the log: the library's entry points. */
enum {
    FFL_SCRIPT_OPEN = 1,
    FFL_SCRIPT_CLOSE = 2,
    FFL_SCRIPT_READ_LINE = 3,
    FFL_SCRIPT_WRITE_LINE = 4,
    FFL_SCRIPT_INFO = 6
};

/* Any index, for FflScriptSetInfoStatus. */
enum { FFL_SCRIPT_ANY_INDEX = -1 };

/* One call the module received. */
typedef struct FflScriptCall {
    int32_t operation; /* FFL_SCRIPT_*                                                  */
    int32_t writing;   /* nonzero for a record opened for writing                      */
    int32_t code;      /* INFO: the code as passed                                     */
    int32_t index;     /* INFO: the index; READ_LINE / WRITE_LINE: the call's number, from 0 */
    int32_t value;     /* INFO: the value argument                                     */
    int32_t status;    /* what the call answered                                       */
    /* OPEN: the record's width, height, colorClass, bitsPerSample, option and
     * lineOrder once the module has seen it. */
    int32_t record[6];
    /* INFO resolution (code 7) and text lengths (code | 0x8000): the 32-bit
     * value set or answered. */
    int32_t number;
    const void *pointer; /* INFO: the data pointer as passed                      */
    /* A copy of the data: the text of a text setting (without terminator),
     * the 768 palette bytes set, the bytes of a written line, the bytes of a
     * delivered line. */
    const uint8_t *bytes;
    size_t byteCount;
} FflScriptCall;

/* Fills line k (counted from 0 in delivery order) of `bytes` bytes. */
typedef void(KEP_CALL *FflScriptLineFill)(int32_t k, uint8_t *line, int32_t bytes, void *context);

/* Clears every script setting and the log: open, info, line and close
 * answer 0, layout 1 x 1 class 1, 8 bits, line order 0, nothing held. */
KEP_EXPORT void KEP_CALL FflScriptReset(void);
/* The status FflOpen answers (reading and writing). */
KEP_EXPORT void KEP_CALL FflScriptSetOpenStatus(int32_t status);
/* What reading fills into the record. */
KEP_EXPORT void KEP_CALL FflScriptSetLayout(int32_t width, int32_t height, int32_t colorClass,
                                            int32_t bitsPerSample, int32_t lineOrder);
/* The lineOrder FflOpen sets when writing. */
KEP_EXPORT void KEP_CALL FflScriptSetWriteLineOrder(int32_t lineOrder);
/* The module also answers to `name` (compared exactly), ahead of the
 * module that owns that name, until the next reset; null ends it.  Lets a
 * test see what a caller sends to one particular format. */
KEP_EXPORT void KEP_CALL FflScriptStandIn(const char *name);
/* The status FflInfo answers for `code` (exactly as passed, 0x8000 included)
 * and `index` (or FFL_SCRIPT_ANY_INDEX), reading and writing. */
KEP_EXPORT void KEP_CALL FflScriptSetInfoStatus(int32_t code, int32_t index, int32_t status);
/* The status of the line call number `lineIndex` (from 0) of a record,
 * reading or writing. */
KEP_EXPORT void KEP_CALL FflScriptSetLineStatus(int32_t lineIndex, int32_t status);
/* The status FflClose answers on a record opened for writing. */
KEP_EXPORT void KEP_CALL FflScriptSetCloseStatus(int32_t status);
/* Attributes held when reading: resolution in dots per inch (index 1 or 2),
 * the text of code 4, 6, 8 or 9 (copied; null forgets it), the palette
 * (768 bytes, copied; null forgets it). */
KEP_EXPORT void KEP_CALL FflScriptSetResolution(int32_t index, int32_t dotsPerInch);
KEP_EXPORT void KEP_CALL FflScriptSetText(int32_t code, const char *text);
KEP_EXPORT void KEP_CALL FflScriptSetPalette(const uint8_t *palette);
/* Replaces the pattern of delivered lines; null restores it. */
KEP_EXPORT void KEP_CALL FflScriptSetLineFill(FflScriptLineFill fill, void *context);
/* Byte i of delivered line k under the default pattern. */
KEP_EXPORT uint8_t KEP_CALL FflScriptPatternByte(int32_t k, int32_t i);
/* Bytes of one line of the class and sample size, for `width` pixels. */
KEP_EXPORT int32_t KEP_CALL FflScriptLineBytes(int32_t colorClass, int32_t bitsPerSample, int32_t width);

/* The log since the last reset: its length and its entries (valid until
 * the next reset). */
KEP_EXPORT int32_t KEP_CALL FflScriptLogCount(void);
KEP_EXPORT const FflScriptCall *KEP_CALL FflScriptLogAt(int32_t i);

#ifdef __cplusplus
}
#endif

#endif /* KEPFFL_SCRIPT_H */
