// Helpers for the format-module tests: whole-image reads and writes through
// the Ffl* calls, the independent reference decoder, and corpus paths.
//
// Contents:
//   Decoded, ReadImage, ReadMemoryImage   an image as the library delivers it
//   Picture, WriteImage, WriteMemoryImage what is handed to a writer
//   LineBytesOf, RowOfLine                line sizes and line orders
//   WriterRecord, PageCount               a record filled for writing; pages read
//   Reference, ReferenceDecode            the image as PIL decodes it
//   CorpusPath, ReadFileBytes, RunTool    files and outside programs
#ifndef KEP_TESTS_CODEC_HELPERS_H
#define KEP_TESTS_CODEC_HELPERS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kepffl.h"

namespace kep::test {

// Bytes of one line that FflReadLine / FflWriteLine moves.
size_t LineBytesOf(int32_t colorClass, int32_t bits, int32_t width);

// The image row that the k-th delivered line belongs to.
int32_t RowOfLine(int32_t lineOrder, int32_t k, int32_t height);

// A record describing an image to write in `format` (its option 1), for
// the caller to open.
FflRecord WriterRecord(const char *format, int32_t width, int32_t height, int32_t colorClass, int32_t bits);

// The pages an open full record reads, or -1 when it answers no count.
int32_t PageCount(FflRecord &record);

struct Decoded {
    int32_t openStatus = -1;  // FflOpen
    int32_t readStatus = -1;  // the first failing FflReadLine, or 0
    int32_t closeStatus = -1;
    FflRecord record{};
    std::vector<uint8_t> pixels;  // rows in image order (top first), line layout
    bool hasPalette = false;
    std::array<uint8_t, 768> palette{};
    int32_t resolution[2] = {0, 0};
    int32_t resolutionStatus[2] = {-1, -1};
    std::optional<std::string> texts[4];  // codes 4, 6, 8, 9
    size_t lineBytes = 0;
    bool ok() const { return openStatus == 0 && readStatus == 0 && closeStatus == 0; }
    const uint8_t *row(int32_t y) const { return pixels.data() + size_t(y) * lineBytes; }
};

Decoded ReadImage(const std::string &path, const char *format);
Decoded ReadMemoryImage(const std::vector<uint8_t> &bytes, const char *format);

struct Picture {
    int32_t width = 0, height = 0, colorClass = 0, bits = 8;
    std::vector<uint8_t> pixels;       // rows top first, line layout
    const uint8_t *palette = nullptr;  // 768 bytes
    int32_t resolution[2] = {0, 0};    // dots per inch; 0: not set
    std::optional<std::string> texts[4];
};

struct WriteResult {
    int32_t openStatus = -1, writeStatus = -1, closeStatus = -1;
    int32_t attributeStatus[10] = {};  // FflInfo results by code
    bool ok() const { return openStatus == 0 && writeStatus == 0 && closeStatus == 0; }
};

WriteResult WriteImage(const Picture &picture, const std::string &path, const char *format);
WriteResult WriteMemoryImage(const Picture &picture, std::vector<uint8_t> *bytes, const char *format);

// The image as PIL decodes it (first frame): `mode` is PIL's, pixels its raw
// bytes (16-bit and 32-bit gray as little-endian words, "LA" as RGBA).
struct Reference {
    std::string mode;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // 768 bytes for "P"
};
// Nothing when PIL is missing or cannot decode the file.
std::optional<Reference> ReferenceDecode(const std::string &path);
bool HaveReferenceDecoder();

// A test image under tests/data/corpus/ (test_support.cpp); a missing one fails the test.
std::string CorpusPath(const std::string &relative);
std::vector<uint8_t> ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// Runs a shell command; its standard output, and its exit status in *status.
std::string RunTool(const std::string &command, int *status);
bool HaveTool(const std::string &name);

}  // namespace kep::test

#endif
