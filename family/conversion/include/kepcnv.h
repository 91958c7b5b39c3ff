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
KEP_EXPORT int32_t KEP_CALL CnvCopyImage(int32_t image, int32_t type,
                                         const ProgressInfo *progress);

/* ---- Line conversions used when writing files --------------------------
 *
 * The map record (image attribute 33, 768 bytes) says how pixel values are
 * mapped on output.  A record of all zero bytes, which every new image has,
 * is the identity: saving is lossless unless a caller sets a mapping.  The
 * record's layout is described by CnvMapRecord below. */

/* `count` pixels starting at bit `offset` (1 ... 7, from the top bit) of the
 * first byte of `source`, written from the top bit of `destination` on. */
KEP_EXPORT void KEP_CALL CnvAlignBits(uint8_t *destination, const uint8_t *source, int32_t count,
                                      int32_t offset);
KEP_EXPORT void KEP_CALL CnvMapGray(uint8_t *destination, const uint8_t *source, const void *map,
                                    int32_t count);
KEP_EXPORT void KEP_CALL CnvMapColor(uint8_t *destination, const uint8_t *source, const void *map,
                                     int32_t count);
KEP_EXPORT void KEP_CALL CnvMapFloat(float *destination, const float *source, const void *map,
                                     int32_t count, const void *floatRecord);
KEP_EXPORT void KEP_CALL CnvMapGray12(uint16_t *destination, const uint16_t *source,
                                      const void *map, int32_t count);
KEP_EXPORT void KEP_CALL CnvMapGray16(uint16_t *destination, const uint16_t *source,
                                      const void *map, int32_t count);
/* Fill `block` (8,192 or 131,072 bytes) with the full lookup table of the
 * map and return it, or return null when no table can be built. */
KEP_EXPORT uint16_t *KEP_CALL CnvBuildTable12(const void *map, void *block);
KEP_EXPORT uint16_t *KEP_CALL CnvBuildTable16(const void *map, void *block);
/* The same words as CnvMapGray12 / CnvMapGray16, by table lookup. */
KEP_EXPORT void KEP_CALL CnvLookupGray12(uint16_t *destination, const uint16_t *source,
                                         const uint16_t *table, int32_t count);
KEP_EXPORT void KEP_CALL CnvLookupGray16(uint16_t *destination, const uint16_t *source,
                                         const uint16_t *table, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KEPCNV_H */
