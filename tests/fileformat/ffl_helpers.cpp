/*
 * Moves whole images between memory and the FFL calls so that tests can compare them. ReadFfl and
 * ReadFflMemory prepare a record, open it and pass it with the open status to ReadOpened, which
 * collects the attributes, reads line by line and closes. WriteFfl goes the other way: open,
 * attributes, lines, close. Both directions map file order through RowOf, so callers only see rows
 * with the top line first, and the read side sizes its rows with FflLineBytes. The remaining
 * functions handle raw files and outside programs.
 */
#include "ffl_helpers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kep::test {

size_t FflLineBytes(int32_t colorClass, int32_t bits, int32_t width) {
    size_t w = static_cast<size_t>(width);
    switch (colorClass) {
    // Eight pixels share a byte and a partly used last byte counts whole: width 13 gives (13 + 7)
    // / 8 = 2.
    case 0: return (w + 7) / 8;
    // Samples of 12 and 16 bits both take a two-byte word; 32-bit samples take four bytes.
    case 1: return bits == 8 ? w : bits == 32 ? 4 * w : 2 * w;
    case 3: return 3 * w;
    case 5: return 4 * w;
    default: return w;
    }
}

std::vector<uint8_t> Decoded::Rgb() const {
    std::vector<uint8_t> rgb;
    for (const auto &row : rows) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t r, g, b;
            switch (colorClass) {
            // The leftmost pixel is the highest bit: x = 10 looks at byte 1 with mask 0x80 >> 2 =
            // 0x20.
            case 0: r = g = b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
            case 1: r = g = b = row[x]; break;
            case 2: {
                // Palette entries are three bytes each, so index 5 starts at byte 15. Without a
                // palette the index itself serves as a gray value.
                const uint8_t *entry = hasPalette ? &palette[3 * row[x]] : nullptr;
                r = entry ? entry[0] : row[x];
                g = entry ? entry[1] : row[x];
                b = entry ? entry[2] : row[x];
                break;
            }
            default: r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2]; break;
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return rgb;
}

namespace {

// Turns the k-th line in file order into a row counted from the top. Order 1 is bottom line first;
// order 2 is interlaced in four passes; other orders leave k as it is.
int32_t RowOf(int32_t k, int32_t height, int32_t order) {
    if (order == 1) return height - 1 - k;
    if (order == 2) {
        static const int32_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            if (first[pass] >= height) continue;
            // Rounds up the number of rows in this pass. With height 10 the first pass holds rows
            // 0 and 8, so k = 2 leaves k = 0 for the second pass, which is row 4.
            int32_t rows = (height - first[pass] + step[pass] - 1) / step[pass];
            if (k < rows) return first[pass] + k * step[pass];
            k -= rows;
        }
    }
    return k;
}

Decoded ReadOpened(FflRecord &record, int32_t openStatus) {
    Decoded d;
    d.openStatus = openStatus;
    // A failed open leaves nothing to read or close; readStatus keeps its -1, so ok() is false.
    if (openStatus != 0) return d;
    d.width = record.width;
    d.height = record.height;
    d.colorClass = record.colorClass;
    d.bits = record.bitsPerSample;
    d.lineOrder = record.lineOrder;
    d.palette.assign(768, 0);
    // The query also decides whether a palette is held, so the buffer must already have its full
    // 768 bytes; it is emptied again if the answer is no.
    d.hasPalette = FflInfo(&record, FFL_INFO_PALETTE, 0, 0, d.palette.data()) == 0;
    if (!d.hasPalette) d.palette.clear();
    // The statuses are stored and not judged, so a format without a resolution can still be read
    // in full.
    for (int i = 0; i < 2; ++i) d.dpiStatus[i] = FflInfo(&record, FFL_INFO_RESOLUTION, i + 1, 0, &d.dpi[i]);
    size_t bytes = FflLineBytes(d.colorClass, d.bits, d.width);
    d.rows.assign(static_cast<size_t>(d.height), std::vector<uint8_t>(bytes, 0));
    d.readStatus = 0;
    // The 16 extra bytes hold a known pattern, which shows when a module writes past the end of
    // its line.
    std::vector<uint8_t> line(bytes + 16, 0xCD);
    for (int32_t k = 0; k < d.height; ++k) {
        int32_t status = FflReadLine(&record, line.data(), 1);
        if (status != 0) {
            d.readStatus = status;
            break;
        }
        // A module writes exactly one line.
        for (size_t i = bytes; i < line.size(); ++i)
            if (line[i] != 0xCD) {
                d.readStatus = -2;
                break;
            }
        // Lines arrive in file order and are stored by their place in the image. After a failed
        // line the rows not yet reached stay zero.
        std::memcpy(d.rows[static_cast<size_t>(RowOf(k, d.height, d.lineOrder))].data(), line.data(), bytes);
    }
    FflClose(&record);
    return d;
}

}  // namespace

Decoded ReadFfl(const std::string &format, const std::string &path) {
    FflRecord record{};
    record.formatName = format.c_str();
    return ReadOpened(record, FflOpen(&record, path.c_str(), FFL_READ_FILE));
}

Decoded ReadFflMemory(const std::string &format, const FflMemoryImage &memory) {
    // The module works on a copy of the structure, so the caller's position and status stay
    // unchanged. The position starts at 0 because a just written image may stand at its end. The
    // data bytes are shared, not copied, and still belong to the caller.
    FflMemoryImage copy = memory;
    copy.position = copy.status = 0;
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &copy;
    FflRecord record{};
    record.formatName = format.c_str();
    return ReadOpened(record, FflOpen(&record, &descriptor, FFL_READ_MEMORY));
}

int32_t WriteFfl(const std::string &format, const ToWrite &image, const std::string &path,
                 FflMemoryImage *memory) {
    FflRecord record{};
    record.formatName = format.c_str();
    record.width = image.width;
    record.height = image.height;
    record.colorClass = image.colorClass;
    record.bitsPerSample = image.bits;
    record.option = 1;
    FflMemoryDescriptor descriptor{};
    int32_t status;
    if (memory) {
        std::memset(memory, 0, 16);
        descriptor.memory = memory;
        status = FflOpen(&record, &descriptor, FFL_WRITE_MEMORY);
    } else {
        status = FflOpen(&record, path.c_str(), FFL_WRITE_FILE);
    }
    if (status != 0) return status;
    int32_t first = 0;
    // Keeps the first failure; later ones don't replace it.
    auto note = [&](int32_t s) {
        if (first == 0 && s != 0) first = s;
    };
    if (image.bmpOption) note(FflInfo(&record, FFL_INFO_BMP_OPTION, 16, 0, nullptr));
    // The same call serves to get and to set a palette and takes a writable pointer, hence the
    // cast.
    if (image.palette) note(FflInfo(&record, FFL_INFO_PALETTE, 0, 0, const_cast<uint8_t *>(image.palette)));
    for (int i = 0; i < 2; ++i) {
        if (!image.dpi[i]) continue;
        int32_t dpi = image.dpi[i];
        // As for the family's saver, a format without a place for it is fine.
        int32_t status = FflInfo(&record, FFL_INFO_RESOLUTION, i + 1, 0, &dpi);
        if (status != FFL_NOT_HELD && status != FFL_NOT_SUPPORTED) note(status);
    }
    // After a failed attribute or line no more lines are sent, but the close below still runs. The
    // order is taken from the record after the open: with order 1 and height 4 the rows go out as
    // 3, 2, 1, 0.
    for (int32_t k = 0; k < image.height && first == 0; ++k)
        note(FflWriteLine(
            &record, image.rows[static_cast<size_t>(RowOf(k, image.height, record.lineOrder))].data(), 1));
    int32_t closed = FflClose(&record);
    return first ? first : closed;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An absolute path is only tested for existence; other names are looked up by the shell. Where
// RunCommand starts no shell the status is -1, so the tool counts as absent.
bool HaveTool(const std::string &program) {
    if (!program.empty() && program[0] == '/') return std::filesystem::exists(program);
    int status = 0;
    RunCommand("command -v " + program + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string RunCommand(const std::string &command, int *status) {
    std::string output;
#ifdef _WIN32
    // The outside readers are programs of the Linux host; the Windows build
    // runs under Wine, where starting a shell finds none of them and, on a
    // loaded machine, has crashed the test process as it exited.
    (void)command;
    if (status) *status = -1;
    return output;
#else
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // This is the raw wait status, not the exit code: on Linux an exit code of 1 appears as 256.
    // Compare it only with 0. For a pipeline the shell reports its last command.
    int rc = pclose(pipe);
    if (status) *status = rc;
    return output;
#endif
}

}  // namespace kep::test
