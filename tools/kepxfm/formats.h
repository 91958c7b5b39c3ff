// Image file formats: the format modules by short name, by file name
// extension and by the first bytes of a file.
//
//   Format: one format module and the extension its files get
//   FormatByName / FormatByExtension / FormatByContents
#ifndef KEPXFM_TOOL_FORMATS_H
#define KEPXFM_TOOL_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

struct Format {
    const char *name;       // short name, as shown to people
    const char *module;     // the format module's name for the file-format library
    const char *extension;  // given to output files named after their input
};

// By short name or alias, in any case ("png", "TIFF", "jpg"); null when none.
const Format *FormatByName(const std::string &name);

// By the extension of a path ("photo.JPG"); null when it has none we know.
const Format *FormatByExtension(const std::string &path);

// By the signature at the start of a file; null when none matches.  Reads
// only the first `size` bytes of `head`.
const Format *FormatByContents(const uint8_t *head, size_t size);

// The short names, comma-separated, for help texts.
std::string FormatNames();

}  // namespace tool

#endif
