// A file's whole content as the tool carries it: every page or frame, each
// as a store image or as planes, and what the file says beside its pixels.
//
// Files are read and written through full records of the file-format
// library (FFL_MODE_FULL), so that alpha, 16-bit colour, profiles, EXIF,
// XMP, keyed texts, pages and the resolution as stored come through.
// Pixels of the classes the loader knows go into the store image the loader
// would make (the same pixel type and line bytes); alpha and 16-bit colour
// become planes of 16-bit gray (pixel type 6), one a channel, which the
// geometry moves one by one.
//
//   Metadata / Page / Document
//   ReadDocument / WriteDocument
#ifndef KEPXFM_TOOL_PICTURE_H
#define KEPXFM_TOOL_PICTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "held_image.h"
#include "image_files.h"
#include "kepbase.h"
#include "kepffl.h"

namespace tool {

// What one page of a file says beside its pixels.
struct Metadata {
    bool hasIcc = false, hasExif = false, hasXmp = false;
    std::string icc, exif, xmp;
    std::vector<std::pair<std::string, std::string>> texts;  // key, value
    std::string legacyTexts[4];                              // codes 4, 6, 8, 9, for formats without keys
    bool hasResolution = false;
    FflResolution resolution{};
    int32_t orientation = 0;          // the format's own tag (TIFF), 0 none
    bool orientationApplied = false;  // the picture was turned upright as tagged
    int32_t alphaAssociated = -1;     // as the file stored it; -1 no alpha
    std::string dropped;              // what the reader did not deliver, a line each
    bool hasFrame = false;
    FflFrame frame{};
};

struct Page {
    // Plain pages: one store image.  Deep pages: `colours` planes (1 gray or
    // 3 red, green, blue) and, with alpha, one more, all of pixel type 6.
    std::vector<StoreImage> planes;
    bool deep = false;
    int32_t colours = 0;
    bool alpha = false;
    int32_t bits = 8;  // bits a sample in the file (deep pages: 8 or 16)
    Metadata metadata;
    // Read without pixels (info): no planes; the size and the store type
    // the loader would make (plain pages) from the header.
    int32_t headerWidth = 0, headerHeight = 0, storeType = -1;
    int32_t width() const;
    int32_t height() const;
};

struct Document {
    std::vector<Page> pages;
    int32_t pageCount = 1;   // in the file, whether read or not
    int32_t firstPage = 0;   // the file's number of pages[0]
    int32_t loopCount = -1;  // animations: plays, 0 for ever; -1 none
};

// A progress record that only lets a stop request through: for the work
// of later pages and planes, which the bar does not show.
const ProgressInfo *QuietProgress();

// Reads `source`: page `page` only, or every page when `page` is -1.
// 0 or a negative code (the loader's codes for the same failures).
// With `pixels` false, only what the headers say (info): no line is decoded.
int32_t ReadDocument(Source &source, int32_t page, const ProgressInfo *progress, Document &document,
                     bool pixels = true);

struct WriteOptions {
    bool strip = false;   // no ICC, EXIF, XMP or texts
    std::string output;   // the output as the user named it, for messages
    std::string written;  // how the format is written (" with --compression g4")
};

// Writes `document` to `target` (a file name for FFL_WRITE_FILE, a memory
// descriptor for FFL_WRITE_MEMORY) in `format`.  Each thing the format
// cannot hold is named, with the reason, in a line added to `dropped`.
int32_t WriteDocument(const void *target, int32_t mode, const Format &format, const Document &document,
                      const WriteOptions &options, const ProgressInfo *progress,
                      std::vector<std::string> &dropped);

}  // namespace tool

#endif
