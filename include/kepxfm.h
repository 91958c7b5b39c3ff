/*
 * kepxfm.h - image geometry: orientation, resizing, rotation, distortion,
 * line resampling, image files and device-independent bitmaps.
 *
 * Images live in the family's image store (kepimg.h) and are named by
 * signed 32-bit handles.  Every image-level operation leaves its source
 * untouched and returns the handle of a new image (>= 0), which the caller
 * owns and frees with ImgDestroy, or one of the negative codes below.  The
 * save and convert operations return 0 or a negative code.
 *
 * Results are the same to the last bit on every compiler and CPU: the
 * library is built without floating-point contraction or fast-math, with
 * SSE arithmetic, and every fast path is tested against the plain one.
 *
 * Memory: the image-level operations read and write one line at a time and
 * hold a few lines beyond the two images; the line routines allocate
 * nothing.  Calls on different images may run on different threads at once.
 *
 * Progress (kepbase.h): an operation given a ProgressInfo whose callback is
 * set reports start (0, 0, 0, userValue), range (2, 0, last step, 0), a step
 * (4, index, 0, 0) before each unit of work, and end (1, 0, 0, 0), the end
 * always following a start.  A step result of exactly 1 cancels a geometry
 * operation or a load; any nonzero result cancels a save.  A cancelled
 * operation returns ERR_CANCELLED and leaves no image behind.
 *
 * Pixel types (image attribute 1):
 *   0 bilevel, 8 pixels a byte, first pixel in the top bit, a set bit white
 *   1 8-bit gray          2 8-bit palette index (256-entry palette)
 *   3 red, green, blue    4 12-bit gray in 16-bit units
 *   5 32-bit float        6 16-bit gray        7 four bytes, moved as such
 */
#ifndef KEPXFM_H
#define KEPXFM_H

#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KEPXFM_API
#define KEPXFM_API KEP_EXPORT
#endif

enum {
    KEP_TYPE_BILEVEL = 0,
    KEP_TYPE_GRAY8 = 1,
    KEP_TYPE_PALETTE = 2,
    KEP_TYPE_RGB = 3,
    KEP_TYPE_GRAY12 = 4,
    KEP_TYPE_FLOAT = 5,
    KEP_TYPE_GRAY16 = 6,
    KEP_TYPE_QUAD = 7
};

/* Error codes, returned in place of a handle (or of 0).  A failing status s
 * of the file-format library comes back as s - 500. */
enum {
    ERR_UNSUPPORTED = -984,   /* colour class, pixel type or bitmap format not handled */
    ERR_BAD_PARAMETER = -985, /* an argument outside its range                      */
    ERR_BAD_IMAGE = -989,     /* the source handle (or bitmap handle) is not valid   */
    ERR_NO_MAPPING = -993,    /* the warp's corner mapping cannot be solved          */
    ERR_CANNOT_ROTATE = -995, /* rotation source 1 pixel wide or high, or no destination */
    ERR_NO_ACCESS = -998,     /* the store gave no access or no line                 */
    ERR_NO_MEMORY = -999,     /* memory or a destination image cannot be had         */
    ERR_CANCELLED = -1000,    /* the progress callback asked to stop                 */
    ERR_FILE_STATUS_BASE = -500
};

/* Orientation codes of KepOrient. */
enum {
    KEP_ORIENT_MIRROR = 1,     /* left to right                     */
    KEP_ORIENT_FLIP = 2,       /* top to bottom                     */
    KEP_ORIENT_TRANSPOSE = 3,  /* about the main diagonal           */
    KEP_ORIENT_TURN_LEFT = 4,  /* quarter turn counter-clockwise    */
    KEP_ORIENT_TURN_RIGHT = 5, /* quarter turn clockwise            */
    KEP_ORIENT_HALF_TURN = 6,
    KEP_ORIENT_COPY = 21 /* copy through the resize path      */
};

/* ---- Image-level operations -------------------------------------------- */

/* Mirror, flip, transpose or turn `image` (orientation codes above).
 * -989 bad handle, -985 unknown code, -999, -998, -1000. */
KEPXFM_API int32_t KEP_CALL KepOrient(int32_t image, int32_t orientation, const ProgressInfo *progress);
/* Resize to width x height (low 16 bits each; 0 gives -985).  method 0:
 * nearest neighbour; any other: smooth (interpolating when the height grows,
 * area-averaging otherwise).  Palette images are always resized by nearest
 * neighbour.  -989, -985, -999, -998, -1000. */
KEPXFM_API int32_t KEP_CALL KepScale(int32_t image, int32_t width, int32_t height, int32_t method,
                                     const ProgressInfo *progress);
/* Turn counter-clockwise by `angle` tenths of a degree (low 16 bits, signed)
 * about pivot 1 ... 9 (1 top-left, 2 top-middle, 3 top-right, 4 middle-left,
 * 5 centre, 6 middle-right, 7 bottom-left, 8 bottom-middle, 9 bottom-right).
 * pivotPosition, when not null, receives the pivot's x and y in the new
 * image (not for angles 0, 900, 1800, 2700).  -989, -985, -995, -993, -999,
 * -998, -1000. */
KEPXFM_API int32_t KEP_CALL KepRotate(int32_t image, int32_t angle, int32_t pivot, int32_t *pivotPosition,
                                      const ProgressInfo *progress);
/* Map the source's pixel rectangle onto the convex quadrilateral `corners`:
 * eight values x0 y0 (top-left goes here), x1 y1 (bottom-left), x2 y2
 * (bottom-right), x3 y3 (top-right).  -989, -985, -993, -999, -998, -1000. */
KEPXFM_API int32_t KEP_CALL KepDistort(int32_t image, const int32_t *corners, const ProgressInfo *progress);

/* ---- Nearest-neighbour line routines (counts: low 16 bits) ----------------
 * (destination, source, destination count, source count).  8-bit, bilevel
 * and 3-byte lines take source pixel ceil((k + 1) * S / D) - 1 for output k;
 * 16-bit and float lines take floor(k * S / D).  Either count 0 writes and
 * reads nothing. */
KEPXFM_API void KEP_CALL KepScaleGray(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                                      int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleBilevel(uint8_t *destination, const uint8_t *source,
                                         int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleChunks(uint8_t *destination, const uint8_t *source, int32_t destinationCount,
                                        int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleGray12(uint16_t *destination, const uint16_t *source,
                                        int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleGray16(uint16_t *destination, const uint16_t *source,
                                        int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleFloat(float *destination, const float *source, int32_t destinationCount,
                                       int32_t sourceCount);

/* ---- Two-line blends: destination = a + (b - a) * fraction / 256 ----------
 * (destination, first line, second line, count (low 16 bits), fraction (low
 * 8 bits)); integer layouts round toward minus infinity. */
KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                                          int32_t count, int32_t fraction);
KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction);
KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction);
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *destination, const float *first, const float *second,
                                               int32_t count, int32_t fraction);

/* ---- Smooth line resamplers ------------------------------------------------
 * (destination, source, destination count, source count; low 16 bits each):
 * interpolate when the line grows, area-average when it shrinks, copy at
 * equal counts.  They write exactly destination count pixels and read only
 * the first source count; a source count of 0 leaves the destination
 * untouched.  16-bit and float lines are aligned to their samples. */
KEPXFM_API void KEP_CALL KepScaleBilinearGray(uint8_t *destination, const uint8_t *source,
                                              int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleBilinearChunks(uint8_t *destination, const uint8_t *source,
                                                int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleBilinearLineGray12(uint16_t *destination, const uint16_t *source,
                                                    int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleBilinearLineGray16(uint16_t *destination, const uint16_t *source,
                                                    int32_t destinationCount, int32_t sourceCount);
KEPXFM_API void KEP_CALL KepScaleBilinearLineFloat(float *destination, const float *source,
                                                   int32_t destinationCount, int32_t sourceCount);

/* ---- Whole-factor line routines ---------------------------------------------
 * (destination, source, destination count (low 16 bits), factor (low 16
 * bits, signed)): factor n >= 2 repeats each pixel n times, -n keeps every
 * n-th pixel, 1 and -1 copy; 0 and -32,768 write nothing. */
KEPXFM_API void KEP_CALL KepScaleFactorBilevel(uint8_t *destination, const uint8_t *source, int32_t count,
                                               int32_t factor);
KEPXFM_API void KEP_CALL KepScaleFactorGray(uint8_t *destination, const uint8_t *source, int32_t count,
                                            int32_t factor);
KEPXFM_API void KEP_CALL KepScaleFactorChunks(uint8_t *destination, const uint8_t *source, int32_t count,
                                              int32_t factor);
KEPXFM_API void KEP_CALL KepScaleFactorGray12(uint16_t *destination, const uint16_t *source, int32_t count,
                                              int32_t factor);
KEPXFM_API void KEP_CALL KepScaleFactorGray16(uint16_t *destination, const uint16_t *source, int32_t count,
                                              int32_t factor);
KEPXFM_API void KEP_CALL KepScaleFactorFloat(float *destination, const float *source, int32_t count,
                                             int32_t factor);

/* ---- Image files ------------------------------------------------------------
 * format names a format module of the file-format library (kepffl.h).
 * A memory record is an FflMemoryImage.
 * Loading returns a new image: resolution clamped to 30 ... 3000 dots per
 * inch (75 when the file has none), palette, file name (files only) and four
 * texts carried over; a step result of 1 cancels.  Codes: status - 500, the
 * store's own code when it cannot create the image, -984 (colour class or
 * line order not handled), -999, -998, -1000.
 * Saving returns 0 or: -989 (not an image or access), -984 (pixel type 7,
 * or a line order the module names that is not one of the three), -999,
 * -998, -1000 (any nonzero step result), status - 500.  A file is written
 * under a temporary name beside the target and replaces it in one step only
 * when complete: a failed save leaves no file and any earlier file as it
 * was. */
KEPXFM_API int32_t KEP_CALL KepLoadImage(const char *fileName, const char *format,
                                         const ProgressInfo *progress);
KEPXFM_API int32_t KEP_CALL KepLoadMemoryImage(void *memoryRecord, const char *format,
                                               const ProgressInfo *progress);
KEPXFM_API int32_t KEP_CALL KepSaveImage(const char *fileName, int32_t image, const char *format,
                                         const ProgressInfo *progress);
KEPXFM_API int32_t KEP_CALL KepSaveMemoryImage(void *memoryRecord, int32_t image, const char *format,
                                               const ProgressInfo *progress);
/* target and source are file names when their flag is nonzero, memory
 * records otherwise. */
KEPXFM_API int32_t KEP_CALL KepFileConvert(const void *target, const char *targetFormat, int32_t targetFlag,
                                           const void *source, const char *sourceFormat, int32_t sourceFlag,
                                           const ProgressInfo *progress);

/* ---- Device-independent bitmaps ---------------------------------------------
 * A packed bitmap (header, colour table or masks, rows) in a global memory
 * block (kepkrn.h KrnGlobalAlloc on this platform, HGLOBAL on Windows).
 * 1, 4, 8, 16, 24 and 32 bits, uncompressed or with channel masks; headers
 * of 40 bytes or longer; top-down bitmaps the right way up.  Makes bilevel
 * (a set bit the brighter colour), gray (8 bits with an all-gray table),
 * palette or RGB images.  The bitmap is read only and unlocked again.
 * Codes: -989 (null or unlockable handle), -984 (compression or depth not
 * handled), -985 (size 0 or above 65,535, or header, table, masks or rows
 * not inside the block), the store's own code, -998. */
KEPXFM_API int32_t KEP_CALL KepCreateImageFromDib(void *bitmapHandle);

#ifdef __cplusplus
}
#endif

#endif /* KEPXFM_H */
