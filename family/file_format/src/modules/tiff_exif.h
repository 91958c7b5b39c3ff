// The EXIF (and GPS) directories of a TIFF file as a standalone EXIF block,
// and back.
//
// Contents:
//   ExifEntry             one tag of a directory, its value as stored
//   ExifFromDirectories   a TIFF file's EXIF and GPS directories as a block
//   DirectoryAt           entries as a directory of a file being written
//   EntriesOfExifBlock    the tags of a block's EXIF directory
#ifndef KEPFFL_MODULES_TIFF_EXIF_H
#define KEPFFL_MODULES_TIFF_EXIF_H

#include <cstdint>
#include <string>
#include <vector>

#include "stream.h"

namespace ffl {

// One directory entry: tag, TIFF field type, count and the value's bytes
// in the byte order of the block or file it came from.
struct ExifEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::string value;
};

// Copies the directories at `exifOffset` and `gpsOffset` (0: none) of a
// classic TIFF file of the given byte order into `block`: a TIFF structure
// of the same byte order whose first directory points to them, as EXIF
// blocks are, and holds `orientation` (1 ... 8; 0 none), the image's own.  Every offset and count is checked against the file; what
// cannot be copied is named in `dropped` (one item a line).  False when
// nothing could be copied.  Leaves the stream where it found it.
bool ExifFromDirectories(Stream &stream, bool bigEndian, uint64_t exifOffset, uint64_t gpsOffset,
                         uint16_t orientation, std::string &block, std::string &dropped);

// `entries` (values in host order) as a directory of a host-order TIFF
// (BigTIFF when `bigTiff`) that starts at offset `at` (even), its values
// after it.
std::string DirectoryAt(const std::vector<ExifEntry> &entries, uint64_t at, bool bigTiff);

// The entries of the directory that the first directory of an EXIF block
// (the TIFF structure FFL_INFO_EXIF holds) points to with tag `pointer`
// (0x8769 EXIF, 0x8825 GPS; 0 the first directory itself), values in host order for 16- and 32-bit types,
// rational parts and doubles; false when the block has no such directory.
bool EntriesOfExifBlock(const std::string &block, uint16_t pointer, std::vector<ExifEntry> &entries);

}  // namespace ffl

#endif
