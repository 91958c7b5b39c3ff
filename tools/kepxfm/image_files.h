// Reading inputs and writing outputs: files, standard input and standard
// output ("-"), always through the library's loader, saver and converter.
//
// An output file appears whole or not at all (output_file.h says how each
// kind of target is written); a failed or cancelled save leaves the old
// file and no temporary.  Standard output receives the bytes only once the
// whole image is in memory.
//
//   OwnedImage: a store image destroyed with its owner
//   Source / OpenSource / LoadSource
//   SaveOutput / ConvertSource
#ifndef KEPXFM_TOOL_IMAGE_FILES_H
#define KEPXFM_TOOL_IMAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"
#include "kepbase.h"

namespace tool {

class OwnedImage {
public:
    OwnedImage() = default;
    explicit OwnedImage(int32_t handle) : handle_(handle) {}
    ~OwnedImage();
    OwnedImage(const OwnedImage &) = delete;
    OwnedImage &operator=(const OwnedImage &) = delete;
    int32_t get() const { return handle_; }

private:
    int32_t handle_ = -1;
};

// One input: its name ("-" for standard input), its format, and for
// standard input, pipes, FIFOs and devices the bytes read from it.
struct Source {
    std::string path;
    const Format *format = nullptr;
    std::vector<uint8_t> bytes;
    bool inMemory = false;  // bytes holds the input
    bool fromStdin() const { return path == "-"; }
};

// Fills `source` for `path`: reads standard input (or any input that is no
// regular file) whole, within the memory limit, then takes the
// format from `forced`, else the first bytes, else the name's extension.
// Returns 0, kUnknownFormat, kReadFailed, kOverMemoryLimit, ERR_CANCELLED, or the loader's
// code for a file that cannot be opened (-499) when no format can be had
// for it.  An unreadable file still gets a format from its extension, so
// that the loader reports why it cannot be opened.
int32_t OpenSource(const std::string &path, const Format *forced, Source &source);

// A new image from the source, or a negative code.
int32_t LoadSource(Source &source, const ProgressInfo *progress);

// Saves `image` to `path` ("-": standard output) in `format`.  0 or a
// negative code.
int32_t SaveOutput(const std::string &path, int32_t image, const Format &format,
                   const ProgressInfo *progress);

// Converts the source straight into `path` in `format`, without a store
// image of the caller's.  0 or a negative code.
int32_t ConvertSource(Source &source, const std::string &path, const Format &format,
                      const ProgressInfo *progress);

}  // namespace tool

#endif
