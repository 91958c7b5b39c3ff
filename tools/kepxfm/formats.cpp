// The format table and the three ways of choosing a format.
//
//   kFormats / kAliases
//   FormatByName / FormatByExtension / FormatByContents / FormatNames

#include "formats.h"

#include <cstring>
#include <strings.h>

namespace tool {

namespace {

constexpr Format kFormats[] = {
    {"bmp", "FLTBMP32.DLL", "bmp"},   {"png", "FLTPNG32.DLL", "png"},   {"tiff", "FLTTIF32.DLL", "tif"},
    {"gif", "FLTGIF32.DLL", "gif"},   {"jpeg", "FLTJPG32.DLL", "jpg"},  {"pnm", "FLTPNM32.DLL", "pnm"},
    {"webp", "FLTWEB32.DLL", "webp"}, {"heif", "FLTHEI32.DLL", "heic"}, {"avif", "FLTAVI32.DLL", "avif"},
};

struct Alias {
    const char *word;  // a short name or an extension
    int format;        // index into kFormats
};

constexpr Alias kAliases[] = {
    {"bmp", 0}, {"dib", 0},  {"png", 1},  {"tiff", 2}, {"tif", 2}, {"gif", 3},  {"jpeg", 4},
    {"jpg", 4}, {"jpe", 4},  {"jfif", 4}, {"pnm", 5},  {"pbm", 5}, {"pgm", 5},  {"ppm", 5},
    {"pfm", 5}, {"webp", 6}, {"heif", 7}, {"heic", 7}, {"hif", 7}, {"avif", 8},
};

bool StartsWith(const uint8_t *head, size_t size, const char *signature, size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
}

// An ISO media file's type box: its major brand, then its compatible
// brands, name AVIF ("avif", "avis") or HEIF ("heic", "heix", "mif1", ...).
const Format *HeifByBrands(const uint8_t *head, size_t size) {
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return nullptr;
    size_t box = size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
    if (box < 16) return nullptr;
    size_t end = box < size ? box : size;
    const Format *found = nullptr;
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        const uint8_t *brand = head + at;
        if (!std::memcmp(brand, "avif", 4) || !std::memcmp(brand, "avis", 4)) return &kFormats[8];
        if (!std::memcmp(brand, "heic", 4) || !std::memcmp(brand, "heix", 4) ||
            !std::memcmp(brand, "heim", 4) || !std::memcmp(brand, "heis", 4) ||
            !std::memcmp(brand, "hevc", 4) || !std::memcmp(brand, "hevx", 4) ||
            !std::memcmp(brand, "mif1", 4) || !std::memcmp(brand, "msf1", 4))
            if (!found) found = &kFormats[7];
    }
    return found;
}

}  // namespace

const Format *FormatByName(const std::string &name) {
    for (const Alias &alias : kAliases)
        if (strcasecmp(alias.word, name.c_str()) == 0) return &kFormats[alias.format];
    return nullptr;
}

const Format *FormatByExtension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    return FormatByName(path.substr(dot + 1));
}

const Format *FormatByContents(const uint8_t *head, size_t size) {
    if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return &kFormats[1];
    if (StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6)) return &kFormats[3];
    if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4)) return &kFormats[2];
    if (StartsWith(head, size, "\xFF\xD8\xFF", 3)) return &kFormats[4];
    if (StartsWith(head, size, "BM", 2)) return &kFormats[0];
    if (size >= 12 && StartsWith(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0)
        return &kFormats[6];
    if (const Format *heif = HeifByBrands(head, size)) return heif;
    // P1 ... P6 are the portable bit, gray and pix maps, PF and Pf the float maps;
    // the next byte must be white space, so that a text file starting "P5x" is not taken.
    if (size >= 3 && head[0] == 'P' &&
        ((head[1] >= '1' && head[1] <= '6') || head[1] == 'F' || head[1] == 'f') &&
        std::strchr(" \t\r\n", head[2]) != nullptr && head[2] != '\0')
        return &kFormats[5];
    return nullptr;
}

std::string FormatNames() {
    std::string names;
    for (const Format &format : kFormats) {
        if (!names.empty()) names += ", ";
        names += format.name;
    }
    return names;
}

}  // namespace tool
