// Whole-image reads and writes through the Ffl* calls, and the outside
// reference decoder.

#include "codec_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kep::test {

namespace {

// Slot i of `texts` means code kTextCodes[i] in both Decoded and Picture, so tests that name a
// slot depend on this order: texts[2] is FFL_INFO_TEXT8. The codes also index attributeStatus when
// writing.
const int32_t kTextCodes[4] = {FFL_INFO_TEXT4, FFL_INFO_TEXT6, FFL_INFO_TEXT8, FFL_INFO_TEXT9};

// Reads an opened record into `out` and closes it.
void ReadOpened(FflRecord &record, Decoded &out) {
    // Copied before any further call, so out.record shows the record as FflOpen left it, while `r`
    // follows the live one.
    out.record = record;
    const FflRecord &r = record;
    out.lineBytes = LineBytesOf(r.colorClass, r.bitsPerSample, r.width);
    // Planar classes deliver three planes of one byte a pixel; keep them
    // interleaved as RGB rows.
    bool planar = r.colorClass == 4 || r.colorClass == 6;
    // LineBytesOf gives one plane's line for these classes; the stored row is three times that.
    if (planar) out.lineBytes = size_t(r.width) * 3;
    out.hasPalette = FflInfo(&record, FFL_INFO_PALETTE, 0, 0, out.palette.data()) == FFL_OK;
    for (int i = 0; i < 2; ++i)
        out.resolutionStatus[i] = FflInfo(&record, FFL_INFO_RESOLUTION, i + 1, 0, &out.resolution[i]);
    for (int i = 0; i < 4; ++i) {
        int32_t length = 0;
        // Each text takes two calls, length first and then characters. A text that is not held
        // leaves its slot empty, which differs from a held text of no characters.
        if (FflInfo(&record, kTextCodes[i] | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) continue;
        // Only the low 16 bits of the answer are the length. A text of 8 characters gets a 9-byte
        // buffer with room for a terminator, which the resize below drops.
        std::string text(size_t(length & 0xffff) + 1, '\0');
        FflInfo(&record, kTextCodes[i], 0, 0, text.data());
        text.resize(size_t(length & 0xffff));
        out.texts[i] = text;
    }
    // Zeroed at full size, so after a failed read the rows not reached are zero and two decodes
    // that stop at the same line can still be compared.
    out.pixels.assign(out.lineBytes * size_t(r.height), 0);
    std::vector<uint8_t> line(size_t(r.width) * 8 + 16);
    int32_t passes = planar ? 3 : 1;
    out.readStatus = FFL_OK;
    // A planar image arrives as all lines of one plane, then the next, so k starts again for each.
    // The break below leaves only the inner loop; the status test here stops the remaining planes.
    for (int32_t p = 0; p < passes && out.readStatus == FFL_OK; ++p) {
        for (int32_t k = 0; k < r.height; ++k) {
            int32_t status = FflReadLine(&record, line.data(), 1);
            if (status != FFL_OK) {
                out.readStatus = status;
                break;
            }
            int32_t y = RowOfLine(r.lineOrder, k, r.height);
            uint8_t *row = out.pixels.data() + size_t(y) * out.lineBytes;
            if (planar) {
                // Sample x of plane p lands at byte 3 * x + p: x = 2 in plane 1 goes to byte 7.
                for (int32_t x = 0; x < r.width; ++x) row[3 * x + p] = line[size_t(x)];
            } else {
                std::memcpy(row, line.data(), out.lineBytes);
            }
        }
    }
    out.closeStatus = FflClose(&record);
}

// Expects a record that is already open. Attributes go in before the first line, and the record is
// closed even when a line fails.
WriteResult WriteOpened(FflRecord &record, const Picture &picture, const void *target) {
    WriteResult result;
    result.openStatus = FFL_OK;
    if (picture.palette)
        result.attributeStatus[2] =
            FflInfo(&record, FFL_INFO_PALETTE, 0, 0, const_cast<uint8_t *>(picture.palette));
    for (int i = 0; i < 2; ++i) {
        int32_t dpi = picture.resolution[i];
        // Both directions share one slot by OR, so it stays 0 only if each call made returned 0; a
        // nonzero value may be a mix of two codes.
        if (dpi) result.attributeStatus[7] |= FflInfo(&record, FFL_INFO_RESOLUTION, i + 1, 0, &dpi);
    }
    FflInfo(&record, FFL_INFO_TARGET, 0, 0, const_cast<void *>(target));
    for (int i = 0; i < 4; ++i)
        if (picture.texts[i])
            result.attributeStatus[kTextCodes[i]] =
                FflInfo(&record, kTextCodes[i], 0, 0, const_cast<char *>(picture.texts[i]->c_str()));
    size_t lineBytes = LineBytesOf(picture.colorClass, picture.bits, picture.width);
    result.writeStatus = FFL_OK;
    for (int32_t k = 0; k < picture.height; ++k) {
        // Picture rows are top first, but the opened record sets the order in which the writer
        // takes them: with order 1 and height 3, rows 2, 1, 0 are sent.
        int32_t y = RowOfLine(record.lineOrder, k, picture.height);
        int32_t status = FflWriteLine(&record, picture.pixels.data() + size_t(y) * lineBytes, 1);
        if (status != FFL_OK) {
            result.writeStatus = status;
            break;
        }
    }
    result.closeStatus = FflClose(&record);
    return result;
}

FflRecord WriteRecord(const Picture &picture, const char *format) {
    FflRecord record = WriterRecord(format, picture.width, picture.height, picture.colorClass, picture.bits);
    return record;
}

}  // namespace

// Bilevel lines round up to whole bytes, so 10 pixels take 2. Gray of 12 or 16 bits takes two
// bytes a pixel. The default covers palette indices and a single plane of a planar image.
size_t LineBytesOf(int32_t colorClass, int32_t bits, int32_t width) {
    size_t w = size_t(width);
    switch (colorClass) {
    case 0: return (w + 7) / 8;
    case 1: return bits == 8 ? w : bits == 32 ? 4 * w : 2 * w;
    case 3: return 3 * w;
    case 5: return 4 * w;
    default: return w;
    }
}

FflRecord WriterRecord(const char *format, int32_t width, int32_t height, int32_t colorClass, int32_t bits) {
    FflRecord record{};
    record.formatName = format;
    record.width = width;
    record.height = height;
    record.colorClass = colorClass;
    record.bitsPerSample = bits;
    record.option = 1;
    return record;
}

int32_t PageCount(FflRecord &record) {
    int32_t pages = 0;
    return FflInfo(&record, FFL_INFO_PAGE_COUNT, 0, 0, &pages) == FFL_OK ? pages : -1;
}

// Order 1 is bottom-up, order 2 the four-pass GIF interlace, and any other value top-down.
int32_t RowOfLine(int32_t lineOrder, int32_t k, int32_t height) {
    if (lineOrder == 1) return height - 1 - k;
    if (lineOrder != 2) return k;
    static const int32_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        if (kFirst[pass] >= height) continue;
        int32_t rows = (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass];
        if (k < rows) return kFirst[pass] + k * kStep[pass];
        k -= rows;
    }
    // Reached only when k is at or past the height, since the passes together cover each row once.
    return -1;
}

Decoded ReadImage(const std::string &path, const char *format) {
    Decoded out;
    FflRecord record{};
    record.formatName = format;
    out.openStatus = FflOpen(&record, path.c_str(), FFL_READ_FILE);
    // After a failed open the read and close statuses keep their -1, so ok() is false.
    if (out.openStatus == FFL_OK) ReadOpened(record, out);
    return out;
}

Decoded ReadMemoryImage(const std::vector<uint8_t> &bytes, const char *format) {
    Decoded out;
    FflMemoryImage memory{};
    memory.data = const_cast<uint8_t *>(bytes.data());
    memory.size = bytes.size();
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = format;
    out.openStatus = FflOpen(&record, &descriptor, FFL_READ_MEMORY);
    if (out.openStatus == FFL_OK) ReadOpened(record, out);
    return out;
}

WriteResult WriteImage(const Picture &picture, const std::string &path, const char *format) {
    FflRecord record = WriteRecord(picture, format);
    WriteResult result;
    result.openStatus = FflOpen(&record, path.c_str(), FFL_WRITE_FILE);
    if (result.openStatus != FFL_OK) return result;
    return WriteOpened(record, picture, path.c_str());
}

WriteResult WriteMemoryImage(const Picture &picture, std::vector<uint8_t> *bytes, const char *format) {
    FflRecord record = WriteRecord(picture, format);
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    WriteResult result;
    result.openStatus = FflOpen(&record, &descriptor, FFL_WRITE_MEMORY);
    if (result.openStatus != FFL_OK) return result;
    result = WriteOpened(record, picture, &memory);
    // The record is closed by now, and the copy must come before FflFreeMemory. It is made even if
    // a line failed; only a failed open leaves `bytes` untouched.
    bytes->assign(memory.data, memory.data + memory.size);
    FflFreeMemory(&memory);
    return result;
}

std::string RunTool(const std::string &command, int *status) {
    std::string output;
#ifdef _WIN32
    // The outside readers are programs of the Linux host, out of reach of the
    // Windows build under Wine: tests that need them skip there.  What they
    // check of the decoders, scripts/compare-builds.sh checks against the
    // native build.
    (void)command;
    *status = -1;
    return output;
#else
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    // The output is drained to its end first, so the command is not cut off while writing. A
    // command that did not exit normally, such as one killed by a signal, reports -1.
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
#endif
}

bool HaveTool(const std::string &name) {
    int status = 0;
    RunTool("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

bool HaveReferenceDecoder() {
    // A function-local static, so Python is started once per process however many files are
    // compared.
    static const bool have = [] {
        int status = 0;
        RunTool("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1", &status);
        return status == 0;
    }();
    return have;
}

std::optional<Reference> ReferenceDecode(const std::string &path) {
    if (!HaveReferenceDecoder()) return std::nullopt;
    int status = 0;
    std::string output = RunTool(std::string("/usr/bin/python3 ") + KEP_SOURCE_DIR +
                                     "/tests/codecs/reference_decode.py '" + path + "' 2>/dev/null",
                                 &status);
    if (status != 0) return std::nullopt;
    // The script's output is one text line with mode, width and height, then raw bytes that may
    // themselves contain newlines; only the first newline separates them.
    size_t newline = output.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    Reference ref;
    char mode[16] = {};
    if (std::sscanf(output.substr(0, newline).c_str(), "%15s %d %d", mode, &ref.width, &ref.height) != 3)
        return std::nullopt;
    ref.mode = mode;
    ref.pixels.assign(output.begin() + long(newline) + 1, output.end());
    // For mode "P" the last 768 bytes are the palette: a 100 by 10 image gives 1768 bytes, with
    // the palette starting at 1000.
    if (ref.mode == "P" && ref.pixels.size() >= 768) {
        ref.palette.assign(ref.pixels.end() - 768, ref.pixels.end());
        ref.pixels.resize(ref.pixels.size() - 768);
    }
    return ref;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators take each byte as it is, without skipping whitespace. A file that
    // cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace kep::test
