/*
 * kepcnv.h - the imaging family's conversion library.
 *
 * Bit packing and unpacking of bilevel lines, whole-image copies, and the
 * line conversions applied when images are written to files.
 *
 * Bilevel lines hold eight pixels a byte, the first pixel in the most
 * significant bit; a set bit is white (it unpacks to 255).
 */
#ifndef KEPCNV_H
#define KEPCNV_H

#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unpacks the first `count` pixels of a packed line, from the top bit of its
 * first byte on, into one byte each: 0 for a clear bit, 255 for a set bit.
 * `reserved` must be 0. */
KEP_EXPORT void KEP_CALL CnvUnpackBits(uint8_t *destination, const uint8_t *source, int32_t count,
                                       int32_t reserved);

/* Packs `count` bytes into bits from the top bit of the destination's first
 * byte on: a byte above `threshold` gives a set bit, any other a clear bit.
 * The bits of the last byte beyond `count` are cleared.  Writes exactly
 * (count + 7) / 8 bytes. */
KEP_EXPORT void KEP_CALL CnvPackBits(uint8_t *destination, const uint8_t *source, int32_t count,
                                     int32_t threshold, int32_t reserved);

/* A new image with every attribute and pixel of `image` (an image or an
 * access; its pixel rectangle becomes the whole new image).  `type` must be
 * the image's pixel type.  Reports progress as the geometry operations do:
 * start, range (2, 0, height - 1, 0), a step before each line (1 cancels with
 * -1000), end.  Returns the handle, or -989 (bad image), -985 (type differs),
 * -999 (no memory), -998 (no access or line), -1000 (cancelled). */
KEP_EXPORT int32_t KEP_CALL CnvCopyImage(int32_t image, int32_t type, const ProgressInfo *progress);

/* ---- Line conversions used when writing files --------------------------
 *
 * The map record (image attribute 33, 768 bytes) says how pixel values are
 * mapped on output.  A record of all zero bytes, which every new image has,
 * is the identity: saving is lossless unless a caller sets a mapping.
 *
 * Each sample v of an 8-, 12- or 16-bit gray line, and each of the three
 * bytes of a colour pixel, goes through these steps, each only when its flag
 * is set (top is 255, 4095 or 65535 for the sample size):
 *   1. window: v <= windowLow gives 0, v >= windowHigh gives top, any other v
 *      gives (v - windowLow) * top / (windowHigh - windowLow) rounded to the
 *      nearest (halves up), in 64-bit integers.  A window whose low end is
 *      not below its high end is a threshold: above windowLow is top.
 *   2. table (8-bit samples only): v becomes table[v].
 *   3. invert: v becomes top - v.
 * 12-bit samples use only the low 12 bits of their 16-bit word, so a word
 * with stray high bits cannot leave the 12-bit range.  The record does not
 * apply to float samples (see CnvFloatRecord).  A null map is the identity.
 *
 * The results are integers computed the same way on every compiler and CPU.
 * None of these operations allocates; each writes exactly `count` samples
 * (pixels for CnvMapColor) and may not overlap its source. */
enum {
    CNV_MAP_INVERT = 1, /* step 3 */
    CNV_MAP_TABLE = 2,  /* step 2 */
    CNV_MAP_WINDOW = 4  /* step 1 */
};

/* The map record: the flags and values of the steps above. */
typedef struct CnvMapRecord {
    uint32_t flags;     /* CNV_MAP_*; 0 is the identity                 */
    uint32_t windowLow; /* step 1, in the sample's own range            */
    uint32_t windowHigh;
    uint8_t table[256];    /* step 2                                       */
    uint8_t reserved[500]; /* zero                                         */
} CnvMapRecord;

/* The float record (image attribute 42, 16 bytes): a float sample v becomes
 * v * scale + offset, each operation rounded to single precision.  A scale
 * of 0 stands for 1, and a record whose scale and offset are both 0 (every
 * new image's) copies the samples bit for bit, negative zeros and NaNs
 * included.  A null record is the identity too. */
typedef struct CnvFloatRecord {
    float scale;
    float offset;
    uint32_t reserved[2]; /* zero */
} CnvFloatRecord;

#ifdef __cplusplus
static_assert(sizeof(CnvMapRecord) == 768, "the map record is image attribute 33");
static_assert(sizeof(CnvFloatRecord) == 16, "the float record is image attribute 42");
#endif

/* `count` pixels starting at bit `offset` (1 ... 7, from the top bit) of the
 * first byte of `source`, written from the top bit of `destination` on, in
 * (count + 7) / 8 bytes whose bits beyond `count` are cleared.  Reads no
 * byte of `source` beyond the one holding the last pixel. */
KEP_EXPORT void KEP_CALL CnvAlignBits(uint8_t *destination, const uint8_t *source, int32_t count,
                                      int32_t offset);
/* `count` 8-bit samples mapped by `map` (a CnvMapRecord). */
KEP_EXPORT void KEP_CALL CnvMapGray(uint8_t *destination, const uint8_t *source, const void *map,
                                    int32_t count);
/* `count` pixels of red, green, blue bytes, each byte mapped as an 8-bit
 * sample. */
KEP_EXPORT void KEP_CALL CnvMapColor(uint8_t *destination, const uint8_t *source, const void *map,
                                     int32_t count);
/* `count` float samples mapped by `floatRecord` (a CnvFloatRecord); `map` is
 * not used. */
KEP_EXPORT void KEP_CALL CnvMapFloat(float *destination, const float *source, const void *map, int32_t count,
                                     const void *floatRecord);
/* `count` 12-bit samples (16-bit words) mapped by `map`. */
KEP_EXPORT void KEP_CALL CnvMapGray12(uint16_t *destination, const uint16_t *source, const void *map,
                                      int32_t count);
/* `count` 16-bit samples mapped by `map`. */
KEP_EXPORT void KEP_CALL CnvMapGray16(uint16_t *destination, const uint16_t *source, const void *map,
                                      int32_t count);
/* Fill `block` (8,192 or 131,072 bytes: 4,096 or 65,536 words) with the
 * full lookup table of the map and return it, or return null when there is
 * no block. */
KEP_EXPORT uint16_t *KEP_CALL CnvBuildTable12(const void *map, void *block);
/* The same for 16-bit samples (a block of 131,072 bytes). */
KEP_EXPORT uint16_t *KEP_CALL CnvBuildTable16(const void *map, void *block);
/* The same words as CnvMapGray12 / CnvMapGray16, by table lookup (12-bit
 * samples index the table with their low 12 bits). */
KEP_EXPORT void KEP_CALL CnvLookupGray12(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                                         int32_t count);
/* The same for 16-bit samples. */
KEP_EXPORT void KEP_CALL CnvLookupGray16(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                                         int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KEPCNV_H */
