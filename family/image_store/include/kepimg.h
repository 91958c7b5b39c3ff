/*
 * kepimg.h - the imaging family's in-memory image store.
 *
 * Images are named by signed 32-bit handles (>= 0).  An image has a frame of
 * frameWidth x frameHeight pixels and, inside it, a pixel rectangle: the part
 * that operations see as the image (by default the whole frame).  Pixels of
 * a new image are all zero bytes.
 *
 * Accesses are opened on an image with ImgOpen and named by handles of their
 * own (never 0; 0 means "no access").  ImgLine and ImgGetInfo take an image
 * or an access:
 *   - an image handle addresses the pixel rectangle: line y is line y of the
 *     rectangle, the pointer at the byte holding its pixel `left`;
 *   - an access opened with a rectangle addresses that rectangle, given
 *     relative to the pixel rectangle ({0, 0, width - 1, height - 1} is the
 *     pixel rectangle itself);
 *   - an access opened with a null rectangle addresses the whole frame (line
 *     y and column 0 of the frame).
 * For an access, attributes 20 and 21 describe what it addresses; every other
 * attribute is its image's.
 *
 * Pixel types (attribute 1): 0 bilevel (8 pixels a byte, first pixel in the
 * top bit; a set bit is white), 1 8-bit gray, 2 8-bit palette index, 3 RGB
 * bytes, 4 12-bit gray in 16-bit units, 5 32-bit float, 6 16-bit gray,
 * 7 four bytes a pixel.
 *
 * Thread safety: calls on different images may run on different threads at
 * once.  Two calls on one image may run at once as long as neither destroys
 * it (or an access being used) meanwhile.  ImgLine takes no lock.
 */
#ifndef KEPIMG_H
#define KEPIMG_H

#include <stddef.h>
#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation flag: lines start on 64-byte boundaries and their length is a
 * multiple of 64 bytes.  ImgQueryMode reports it, so that images derived from
 * such an image keep the layout. */
enum { IMG_FLAG_ALIGNED = 0x4000 };

/* Access modes of ImgOpen. */
enum { IMG_READ = 1, IMG_READ_WRITE = 2 };

/* The store's own negative results. */
enum {
    IMG_ERR_BAD_ARGUMENT = -901, /* zero or negative size, unknown type    */
    IMG_ERR_NO_MEMORY = -902,    /* the pixels cannot be allocated         */
    IMG_ERR_TOO_MANY = -903,     /* the handle table is full               */
    IMG_ERR_BAD_HANDLE = -904    /* not a live image (or access)           */
};

/* Attribute codes (ImgGetInfo / ImgSetInfo).  index and value are 0 unless
 * shown.  "get" codes fill `data`; "set" codes take `data` or `value`. */
enum {
    IMG_INFO_TYPE = 1,      /* get: int32 pixel type                      */
    IMG_INFO_TEXT3 = 3,     /* get: text set under code 4                 */
    IMG_INFO_SET_TEXT3 = 4, /* set: zero-terminated text                  */
    IMG_INFO_TEXT5 = 5,     /* get / set under code 6                     */
    IMG_INFO_SET_TEXT5 = 6,
    IMG_INFO_TEXT7 = 7, /* get / set under code 8                     */
    IMG_INFO_SET_TEXT7 = 8,
    IMG_INFO_RESOLUTION = 9,      /* get: int32 pixels per metre; index 1 x, 2 y */
    IMG_INFO_SET_RESOLUTION = 10, /* set: `value`, index 1 x, 2 y             */
    IMG_INFO_FILE_NAME = 13,      /* get: text set under code 14                */
    IMG_INFO_SET_FILE_NAME = 14,  /* set: zero-terminated file name             */
    IMG_INFO_TEXT15 = 15,         /* get / set under code 16                    */
    IMG_INFO_SET_TEXT15 = 16,
    IMG_INFO_FRAME = 17,             /* get (set fills it too): uint16 width, height */
    IMG_INFO_VALID_RECT = 18,        /* get: int32 left, top, right, bottom (frame) */
    IMG_INFO_SET_VALID_RECT = 19,    /* set: a rectangle inside the frame        */
    IMG_INFO_SIZE = 20,              /* get: uint16 width, height                  */
    IMG_INFO_RECT = 21,              /* get: int32 left, top, right, bottom        */
    IMG_INFO_SET_RECT = 22,          /* set: the pixel rectangle, inside the frame;
                                   the valid rectangle becomes the same      */
    IMG_INFO_TRANSFORMED = 24,       /* set (data null): marks an image made by a
                                   whole-image transform; get: int32 0 or 1   */
    IMG_INFO_PALETTE = 27,           /* get, index 0 or 1 (set fills it too): 768 bytes */
    IMG_INFO_SET_PALETTE = 28,       /* set: 768 bytes, 256 x red, green, blue     */
    IMG_INFO_MAP = 33,               /* get: the 768-byte conversion map record     */
    IMG_INFO_SET_MAP = 34,           /* set: the same record                       */
    IMG_INFO_SET_FLOAT_RECORD = 41,  /* set: 16 bytes kept for float images    */
    IMG_INFO_FLOAT_RECORD = 42,      /* get: those 16 bytes (zero until set)       */
    IMG_INFO_LINE_BYTES = 46,        /* set fills it too: int32 bytes in one line  */
    IMG_INFO_ACCESS_LINE_BYTES = 47, /* get: int32 bytes in one line          */
    IMG_INFO_LENGTH = 0x8000         /* OR'ed with a text code: int32 length       */
};

enum { IMG_PALETTE_BYTES = 768, IMG_MAP_BYTES = 768, IMG_FLOAT_RECORD_BYTES = 16 };

/* A new image of width x height pixels (1 ... 65,535 each) of the pixel type
 * in the low byte of typeAndFlags, OR'ed with IMG_FLAG_ALIGNED or 0.
 * Returns the handle (>= 0) or IMG_ERR_*.  `reserved` must be 0. */
KEP_EXPORT int32_t KEP_CALL ImgCreate(int32_t width, int32_t height, int32_t typeAndFlags, int32_t reserved);
/* Frees an image and closes its accesses.  0, or IMG_ERR_BAD_HANDLE. */
KEP_EXPORT int32_t KEP_CALL ImgDestroy(int32_t image);
/* An access of mode IMG_READ or IMG_READ_WRITE; rect may be null (see top).
 * Returns 0 for a bad handle, mode or rectangle. */
KEP_EXPORT int32_t KEP_CALL ImgOpen(int32_t image, int32_t mode, const int32_t *rect);
/* Ends an access.  0, or IMG_ERR_BAD_HANDLE. */
KEP_EXPORT int32_t KEP_CALL ImgClose(int32_t access);
/* The image handle itself when it names a live image, else IMG_ERR_BAD_HANDLE. */
KEP_EXPORT int32_t KEP_CALL ImgValidate(int32_t image);
/* Set or get an attribute (codes above).  0, or a negative code. */
KEP_EXPORT int32_t KEP_CALL ImgSetInfo(int32_t object, int32_t code, int32_t index, int32_t value,
                                       void *data);
/* Get an attribute (codes above) into `data`.  0, or a negative code. */
KEP_EXPORT int32_t KEP_CALL ImgGetInfo(int32_t object, int32_t code, int32_t index, int32_t value,
                                       void *data);
/* Pointer to line `line` of an image or access, or null (bad handle, line
 * outside, or an injected fault).  Cheap enough to call per pixel. */
KEP_EXPORT uint8_t *KEP_CALL ImgLine(int32_t object, int32_t line);
/* Nonzero when the image was created with IMG_FLAG_ALIGNED. */
KEP_EXPORT int32_t KEP_CALL ImgQueryMode(int32_t image);

/* Memory blocks for large per-call tables.  Flags: 0x40 clears the block;
 * 2 (movable) is accepted and changes nothing here. */
enum { IMG_MEM_MOVABLE = 2, IMG_MEM_ZEROINIT = 0x40 };
/* A block of `bytes` bytes, or null. */
KEP_EXPORT void *KEP_CALL ImgMemAlloc(int32_t flags, uint32_t bytes);
/* Frees a block of ImgMemAlloc; null is ignored. */
KEP_EXPORT void KEP_CALL ImgMemFree(void *block);

/* ---- For tests and tools ----------------------------------------------- */

/* Live images in the store. */
KEP_EXPORT int32_t KEP_CALL ImgImagesAlive(void);
/* Open accesses in the store. */
KEP_EXPORT int32_t KEP_CALL ImgAccessesAlive(void);
/* Memory blocks of ImgMemAlloc not yet freed. */
KEP_EXPORT int32_t KEP_CALL ImgMemBlocksAlive(void);
/* Largest pixel buffer one image may have, in bytes (default 16 GiB);
 * larger requests fail with IMG_ERR_NO_MEMORY.  Returns the old limit. */
KEP_EXPORT uint64_t KEP_CALL ImgSetMemoryLimit(uint64_t bytes);
/* The most bytes of pixels that live images held at once since the last
 * reset (or the start); a nonzero `reset` returns it and starts a new count
 * from what is held now. */
KEP_EXPORT uint64_t KEP_CALL ImgPeakPixelBytes(int32_t reset);

#ifdef __cplusplus
}
#endif

#endif /* KEPIMG_H */
