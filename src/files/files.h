// Loading and saving through the file-format library: the routines the
// entry points of image_loader.cpp, image_saver.cpp and file_convert.cpp
// share, and the small unit and row helpers both directions use.
#ifndef KEPXFM_FILES_FILES_H
#define KEPXFM_FILES_FILES_H

#include <cstdint>

#include "kepbase.h"
#include "kepffl.h"
#include "kepxfm.h"

namespace kep {

// A failing status of the file-format library as this library returns it.
inline int32_t FileStatusError(int32_t status) { return status + static_cast<int32_t>(ERR_FILE_STATUS_BASE); }

// An FflRecord and whether it is open; closed (status not examined) when the
// owner goes, so that every way out of a call closes the file.
class FileRecord {
public:
    explicit FileRecord(const char *format) { record_.formatName = format; }
    ~FileRecord() { close(); }
    FileRecord(const FileRecord &) = delete;
    FileRecord &operator=(const FileRecord &) = delete;

    int32_t open(const void *nameOrDescriptor, int32_t mode) {
        int32_t status = FflOpen(&record_, nameOrDescriptor, mode);
        open_ = status == FFL_OK;
        return status;
    }
    // FflClose's status, or 0 when the record was not open.
    int32_t close() {
        if (!open_) return FFL_OK;
        open_ = false;
        return FflClose(&record_);
    }
    FflRecord *get() { return &record_; }
    FflRecord *operator->() { return &record_; }

private:
    FflRecord record_{};
    bool open_ = false;
};

// Reads a file (fileFlag nonzero: `source` is a zero-terminated path) or a
// memory image (`source` is an FflMemoryImage) through the format module
// `format` into a new store image.  The handle, or a negative code: the
// store's own when it cannot create the image, status - 500, -984, -998,
// -999, -1000.
int32_t ImageLoader(const void *source, const char *format, int32_t fileFlag, const ProgressInfo *progress);

// Writes `image` (an image handle or an access of it) to a file (fileFlag
// nonzero: `target` is a path) or a memory image through the format module
// `format`.  0, or -989, -984, -999, -998, -1000, status - 500.  A failed
// save leaves no file behind and any file that was there untouched.
int32_t ImageSaver(const void *target, int32_t image, const char *format, int32_t fileFlag,
                   const ProgressInfo *progress);

// Line orders of the file-format library.
enum : int32_t { kTopFirst = 0, kBottomFirst = 1, kInterlaced = 2 };

// Whether `order` is one of the three line orders.
inline bool KnownLineOrder(int32_t order) { return order >= kTopFirst && order <= kInterlaced; }

// The image row that the j-th line (from 0) of a file of `height` lines in
// line order `order` (one of the three) belongs to.  Interlaced files deliver
// rows 0, 8, 16, ...; then 4, 12, ...; then 2, 6, ...; then 1, 3, ....
int32_t RowOfLine(int32_t order, int32_t j, int32_t height);

// Dots per inch to the store's pixels per metre: (d * 10000 + 127) / 254,
// truncated.  Defined for the loader's clamped range 30 ... 3000.
int32_t DotsPerInchToPixelsPerMetre(int32_t dotsPerInch);
// Pixels per metre to dots per inch: (v * 254 + 5000) / 10000, truncated
// toward zero, for every 32-bit v (the product is formed in 64 bits).
int32_t PixelsPerMetreToDotsPerInch(int32_t pixelsPerMetre);

}  // namespace kep

#endif
