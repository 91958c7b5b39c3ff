// The EXIF (and GPS) directories of a TIFF file as a standalone EXIF block,
// and the entries of a block's EXIF directory for a TIFF writer.
//
// Contents:
//   TypeSize              bytes of one value of a TIFF field type
//   Order                 16- and 32-bit words in a given byte order
//   ReadDirectory         a directory's entries from the file, checked
//   WriteDirectory        a directory laid out in a block
//   ExifFromDirectories   the file's directories laid out as a block
//   DirectoryAt           entries laid out as a directory of a file being written
//   EntriesOfExifBlock    a block's EXIF directory, in host order
//
// A TIFF file's EXIF directory sits among the file's own data, its values
// at offsets into the file; an EXIF block is a small TIFF structure of its
// own.  The entries are copied as stored (same byte order, same types) and
// only their offsets are laid out anew, so nothing is interpreted that
// could be misread.  A directory pointer inside the EXIF directory (the
// interoperability directory) is not followed, and is named.

#include "tiff_exif.h"

#include <bit>
#include <cstring>

namespace ffl {
namespace {

// What a block may hold at most: far beyond any camera's EXIF, far below
// what a damaged count could otherwise make the reader copy.
constexpr uint64_t kMaxBlockBytes = uint64_t{4} << 20;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint16_t kOrientation = 0x0112, kExifPointer = 0x8769, kGpsPointer = 0x8825,
                   kInteropPointer = 0xA005;

// Bytes of one value of a TIFF field type; 0 for a type classic TIFF does
// not have.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8: return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

struct Order {
    bool big;
    uint32_t get16(const uint8_t *p) const {
        return big ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    }
    uint32_t get32(const uint8_t *p) const {
        return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void put16(std::string &out, uint32_t v) const {
        uint8_t b[2] = {uint8_t(big ? v >> 8 : v), uint8_t(big ? v : v >> 8)};
        out.append(reinterpret_cast<const char *>(b), 2);
    }
    void put32(std::string &out, uint32_t v) const {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
    }
};

// Reads the directory at `offset`: its entries, each value copied from
// where it lies (in the entry for four bytes or fewer).  `budget` is what
// the block may still take.  False when the directory itself cannot be read.
bool ReadDirectory(Stream &stream, const Order &order, uint64_t offset, uint64_t &budget,
                   std::vector<ExifEntry> &entries, std::string &dropped) {
    const uint64_t size = stream.size();
    uint8_t head[2];
    if (offset < 8 || offset > size - 2 || !stream.seek(offset) || !stream.readExact(head, 2)) return false;
    uint32_t count = order.get16(head);
    if (count == 0 || count > kMaxEntries || uint64_t{count} * 12 > size - offset - 2) return false;
    std::string table(size_t{count} * 12, '\0');
    if (!stream.readExact(table.data(), table.size())) return false;
    bool skippedType = false;
    for (uint32_t i = 0; i < count; ++i) {
        const auto *e = reinterpret_cast<const uint8_t *>(table.data()) + 12 * size_t{i};
        ExifEntry entry;
        entry.tag = static_cast<uint16_t>(order.get16(e));
        entry.type = static_cast<uint16_t>(order.get16(e + 2));
        entry.count = order.get32(e + 4);
        uint64_t bytes = uint64_t{TypeSize(entry.type)} * entry.count;
        if (TypeSize(entry.type) == 0 || entry.count == 0 || bytes > budget) {
            skippedType = true;
            continue;
        }
        if (bytes <= 4) {
            entry.value.assign(reinterpret_cast<const char *>(e + 8), static_cast<size_t>(bytes));
        } else {
            uint64_t at = order.get32(e + 8);
            if (at > size || bytes > size - at) {
                skippedType = true;
                continue;
            }
            entry.value.resize(static_cast<size_t>(bytes));
            if (!stream.seek(at) || !stream.readExact(entry.value.data(), entry.value.size())) return false;
        }
        budget -= bytes;
        entries.push_back(std::move(entry));
    }
    if (skippedType) dropped += "TIFF EXIF entries not carried: damaged or of unknown types\n";
    return true;
}

// Lays out a directory at the end of `out`, values after the table, each
// offset `base` plus its place in `out`; classic TIFF entries, or BigTIFF's
// (64-bit counts and offsets).  `valueAt` gets where each entry's value or
// value offset lies.
void WriteDirectory(const Order &order, const std::vector<ExifEntry> &entries, std::string &out,
                    std::vector<size_t> &valueAt, uint64_t base = 0, bool bigTiff = false) {
    const size_t start = out.size(), word = bigTiff ? 8 : 4;
    const uint64_t data = base + start + (bigTiff ? 8 : 2) + (bigTiff ? 20 : 12) * entries.size() + word;
    auto putWord = [&](std::string &to, uint64_t v) {
        if (!bigTiff) return order.put32(to, static_cast<uint32_t>(v));
        order.put32(to, static_cast<uint32_t>(order.big ? v >> 32 : v));
        order.put32(to, static_cast<uint32_t>(order.big ? v : v >> 32));
    };
    std::string values;
    if (bigTiff) putWord(out, entries.size());
    else order.put16(out, static_cast<uint32_t>(entries.size()));
    for (const ExifEntry &entry : entries) {
        order.put16(out, entry.tag);
        order.put16(out, entry.type);
        putWord(out, entry.count);
        valueAt.push_back(out.size());
        if (entry.value.size() <= word) {
            std::string inlined = entry.value;
            inlined.resize(word, '\0');
            out += inlined;
        } else {
            putWord(out, data + values.size());
            values += entry.value;
            if (values.size() % 2) values += '\0';  // values start on word boundaries
        }
    }
    putWord(out, 0);  // no next directory
    out += values;
}

void SetWord(const Order &order, std::string &out, size_t at, uint32_t value) {
    std::string word;
    order.put32(word, value);
    out.replace(at, 4, word);
}

}  // namespace

bool ExifFromDirectories(Stream &stream, bool bigEndian, uint64_t exifOffset, uint64_t gpsOffset,
                         uint16_t orientation, std::string &block, std::string &dropped) {
    const uint64_t resume = stream.tell();
    const Order order{bigEndian};
    uint64_t budget = kMaxBlockBytes;
    std::vector<ExifEntry> exif, gps;
    bool haveExif = exifOffset && ReadDirectory(stream, order, exifOffset, budget, exif, dropped);
    bool haveGps = gpsOffset && ReadDirectory(stream, order, gpsOffset, budget, gps, dropped);
    stream.seek(resume);
    if (exifOffset && !haveExif) dropped += "TIFF EXIF directory not carried: damaged\n";
    if (gpsOffset && !haveGps) dropped += "TIFF GPS directory not carried: damaged\n";
    for (auto *list : {&exif, &gps}) {
        std::vector<ExifEntry> kept;
        for (ExifEntry &entry : *list) {
            // Pointers to further directories would point into nothing.
            if (entry.tag == kInteropPointer || entry.tag == kExifPointer || entry.tag == kGpsPointer) {
                dropped += "TIFF EXIF interoperability directory not carried\n";
                continue;
            }
            kept.push_back(std::move(entry));
        }
        list->swap(kept);
    }
    haveExif = haveExif && !exif.empty();
    haveGps = haveGps && !gps.empty();
    if (!haveExif && !haveGps) return false;

    // Header, then the first directory of one or two pointers, then the
    // directories they point to.
    block.assign(bigEndian ? "MM" : "II");
    order.put16(block, 42);
    order.put32(block, 8);
    std::vector<ExifEntry> first;
    if (orientation >= 1 && orientation <= 8) {
        std::string value;
        order.put16(value, orientation);
        value.resize(4, '\0');
        first.push_back({kOrientation, 3, 1, value.substr(0, 2)});
    }
    if (haveExif) first.push_back({kExifPointer, 4, 1, std::string(4, '\0')});
    if (haveGps) first.push_back({kGpsPointer, 4, 1, std::string(4, '\0')});
    std::vector<size_t> firstValues, ignored;
    WriteDirectory(order, first, block, firstValues);
    size_t pointer = first.size() - (haveExif ? 1 : 0) - (haveGps ? 1 : 0);
    if (haveExif) {
        SetWord(order, block, firstValues[pointer++], static_cast<uint32_t>(block.size()));
        WriteDirectory(order, exif, block, ignored);
    }
    if (haveGps) {
        SetWord(order, block, firstValues[pointer], static_cast<uint32_t>(block.size()));
        WriteDirectory(order, gps, block, ignored);
    }
    return true;
}

std::string DirectoryAt(const std::vector<ExifEntry> &entries, uint64_t at, bool bigTiff) {
    std::string out;
    std::vector<size_t> ignored;
    WriteDirectory(Order{std::endian::native == std::endian::big}, entries, out, ignored, at, bigTiff);
    return out;
}

bool EntriesOfExifBlock(const std::string &block, uint16_t pointer, std::vector<ExifEntry> &entries) {
    const auto *p = reinterpret_cast<const uint8_t *>(block.data());
    const size_t size = block.size();
    if (size < 8 || !(std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return false;
    const Order order{p[0] == 'M'};
    // The first directory, and in it the pointer to the EXIF directory.
    auto directory = [&](uint64_t at, uint32_t &count) -> const uint8_t * {
        if (at < 8 || at > size - 2) return nullptr;
        count = order.get16(p + at);
        if (count > kMaxEntries || uint64_t{count} * 12 > size - at - 2) return nullptr;
        return p + at + 2;
    };
    uint32_t count = 0;
    const uint8_t *table = directory(order.get32(p + 4), count);
    if (!table) return false;
    uint64_t exifAt = pointer == 0 ? order.get32(p + 4) : 0;
    for (uint32_t i = 0; i < count && pointer != 0; ++i)
        if (order.get16(table + 12 * size_t{i}) == pointer) exifAt = order.get32(table + 12 * size_t{i} + 8);
    table = exifAt ? directory(exifAt, count) : nullptr;
    if (!table) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = table + 12 * size_t{i};
        ExifEntry entry;
        entry.tag = static_cast<uint16_t>(order.get16(e));
        entry.type = static_cast<uint16_t>(order.get16(e + 2));
        entry.count = order.get32(e + 4);
        const uint32_t unit = TypeSize(entry.type);
        uint64_t bytes = uint64_t{unit} * entry.count;
        if (unit == 0 || entry.count == 0 || entry.tag == kInteropPointer) continue;
        const uint8_t *value = e + 8;
        if (bytes > 4) {
            uint64_t at = order.get32(e + 8);
            if (at > size || bytes > size - at) continue;
            value = p + at;
        }
        entry.value.resize(static_cast<size_t>(bytes));
        // 16- and 32-bit units (rationals as two 32-bit parts) to host order;
        // doubles as 64-bit words.
        for (uint64_t k = 0; k < bytes; k += unit) {
            uint8_t *to = reinterpret_cast<uint8_t *>(entry.value.data()) + k;
            const uint8_t *from = value + k;
            if (unit == 1) {
                *to = *from;
            } else if (unit == 2) {
                uint16_t v = static_cast<uint16_t>(order.get16(from));
                std::memcpy(to, &v, 2);
            } else if (entry.type == 12) {
                uint64_t v = uint64_t{order.get32(from + (order.big ? 0 : 4))} << 32 |
                             order.get32(from + (order.big ? 4 : 0));
                std::memcpy(to, &v, 8);
            } else {
                for (uint32_t part = 0; part < unit; part += 4) {
                    uint32_t v = order.get32(from + part);
                    std::memcpy(to + part, &v, 4);
                }
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace ffl
