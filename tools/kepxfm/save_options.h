// How outputs are written: quality, compression, level, interlacing.
//
// The options reach the format library as its write options for every
// record the worker thread opens (the saver's and the converter's records
// are opened inside the library).  Each format takes only the options that
// mean something to it; the table of save_options.cpp says which, so that a
// format module added later names its own options in one row.
//
//   SaveOptions / ParseCompression / CompressionNames
//   OptionsMisfit: an option the output format does not take
//   ApplySaveOptions: the options for this thread's writes
#ifndef KEPXFM_TOOL_SAVE_OPTIONS_H
#define KEPXFM_TOOL_SAVE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "formats.h"

namespace tool {

struct SaveOptions {
    int32_t quality = -1;      // 1 ... 100; -1: the format's default
    int32_t compression = -1;  // an FFL_COMPRESSION_*; -1: the format's default
    int32_t level = -1;        // 0 ... 9 (zlib); -1: the format's default
    bool interlace = false;    // progressive JPEG, Adam7 PNG, interlaced GIF
    bool lossless = false;     // formats with a lossless mode
};

// none, lzw, deflate (or zip), packbits, jpeg, g4.
std::optional<int32_t> ParseCompression(const std::string &word);
std::string CompressionNames();

// " with --compression WORD" when a compression is chosen, else empty: what
// limits the pixel types an output can hold, for messages.
std::string WrittenWith(const SaveOptions &options);

// Why `options` do not fit `format` ("--quality does not apply to png"),
// or an empty string when they do.
std::string OptionsMisfit(const SaveOptions &options, const Format &format);

// Gives the options to the format library for the writes of this thread.
void ApplySaveOptions(const SaveOptions &options);

}  // namespace tool

#endif
