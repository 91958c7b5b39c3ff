// Helpers for the file-format tests: whole files read into memory, images
// written from rows, and an outside tool's view of a file.
#ifndef KEP_TESTS_FFL_HELPERS_H
#define KEP_TESTS_FFL_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "kepffl.h"

namespace kep::test {

// Bytes of one line of a colour class and sample size.
size_t FflLineBytes(int32_t colorClass, int32_t bits, int32_t width);

// Everything a read gives, rows top line first whatever the file's order.
struct Decoded {
    int32_t openStatus = -1;
    int32_t readStatus = -1;  // the first failing line status, or 0
    int32_t width = 0, height = 0, colorClass = -1, bits = 0, lineOrder = -1;
    std::vector<std::vector<uint8_t>> rows;
    bool hasPalette = false;
    std::vector<uint8_t> palette;  // 768 bytes when held
    int32_t dpiStatus[2] = {-1, -1};
    int32_t dpi[2] = {0, 0};
    bool ok() const { return openStatus == 0 && readStatus == 0; }
    // Rows as red, green, blue bytes (classes 0 to 3, 8-bit gray only).
    std::vector<uint8_t> Rgb() const;
};

// Reads a file (or, with memory, a memory image) through the named module.
Decoded ReadFfl(const std::string &format, const std::string &path);
Decoded ReadFflMemory(const std::string &format, const FflMemoryImage &memory);

// What to write: rows top line first.
struct ToWrite {
    int32_t width = 0, height = 0, colorClass = 0, bits = 8;
    std::vector<std::vector<uint8_t>> rows;
    const uint8_t *palette = nullptr;
    int32_t dpi[2] = {0, 0};  // 0: not set
    bool bmpOption = false;
};

// Writes to a file or, when memory is given, to memory; the status of the
// first failing call (open, attribute, line, close) or 0.  A resolution the
// format has no place for is not a failure.
int32_t WriteFfl(const std::string &format, const ToWrite &image, const std::string &path,
                 FflMemoryImage *memory = nullptr);

// A file's bytes, and writing bytes to a file.
std::vector<uint8_t> FileBytes(const std::string &path);
void PutFile(const std::string &path, const std::vector<uint8_t> &bytes);

// Whether a program is on the PATH (or an absolute path exists).
bool HaveTool(const std::string &program);
// Runs a shell command; its standard output, and the exit status.
std::string RunCommand(const std::string &command, int *status = nullptr);

// A test image under tests/data/corpus/ (test_support.cpp); a missing one fails the test.
std::string CorpusPath(const std::string &relative);

}  // namespace kep::test

#endif
