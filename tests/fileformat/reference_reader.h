// An independent decoder's view of a file, through tests/fileformat/pil_rgb.py.
#ifndef KEP_TESTS_REFERENCE_READER_H
#define KEP_TESTS_REFERENCE_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace kep::test {

struct Reference {
    bool available = false;  // the reader is installed
    bool read = false;       // and could read the file
    int32_t width = 0, height = 0;
    std::string mode;  // "RGB", "I16" (16-bit host words) or "F" (floats)
    std::vector<uint8_t> pixels;
};

Reference ReadReference(const std::string &path);

}  // namespace kep::test

#endif
