// Inputs the fuzz targets found faults with, kept in tests/data/fuzz/, each
// run through the entry point that failed on it: it must give the answer
// written beside it and leave nothing behind.  Some faults were allocations
// of gigabytes that failed or succeeded quietly; under AddressSanitizer this
// program refuses any single allocation above 1 GiB, as the fuzz targets'
// memory limit does, so that those come back as crashes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kepffl.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "max_allocation_size_mb=1024";
}
#endif

namespace kep::test {
namespace {

std::vector<uint8_t> ReadData(const std::string &name) {
    std::ifstream in(std::string(KEP_SOURCE_DIR) + "/tests/data/fuzz/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int32_t Status(int32_t status) { return ERR_FILE_STATUS_BASE + status; }

struct LoadCase {
    const char *file;
    const char *format;
    int32_t expected;  // the load's result, or 0 for any image
    const char *fault;
};

void PrintTo(const LoadCase &c, std::ostream *out) { *out << c.file; }

class FuzzRegression : public StoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FuzzRegression, LoadsAsWrittenAndLeavesNothingBehind) {
    const LoadCase &c = GetParam();
    SCOPED_TRACE(c.fault);
    std::vector<uint8_t> bytes = ReadData(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    // A memory image of exactly the file's bytes, as the fuzz target hands over.
    FflMemoryImage memory{};
    memory.data = bytes.data();
    memory.size = bytes.size();
    // The store refuses what the fuzz targets refuse.
    const uint64_t limit = ImgSetMemoryLimit(64u << 20);
    int32_t result = KepLoadMemoryImage(&memory, c.format, nullptr);
    ImgSetMemoryLimit(limit);
    if (result == Status(FFL_ERR_FORMAT)) GTEST_SKIP() << c.format << " is not built here";
    if (c.expected == 0) {
        EXPECT_GE(result, 0);
    } else {
        EXPECT_EQ(result, c.expected);
    }
    if (result >= 0) ImgDestroy(result);
}

const LoadCase kLoadCases[] = {
    {"tiff-thousands-of-extra-samples.tif", "FLTTIF32.DLL", Status(FFL_ERR_TOO_LARGE),
     "65,535 samples a pixel in a 167-byte file asked for a 4 GiB line buffer"},
    {"png-text-chunk-claims-gigabytes.png", "FLTPNG32.DLL", Status(FFL_ERR_DAMAGED),
     "a text chunk claiming 1.8 GB in a 716-byte file was allocated and cleared by libpng"},
};

INSTANTIATE_TEST_SUITE_P(, FuzzRegression, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase> &info) {
                             std::string name;
                             for (const char *p = info.param.file; *p && *p != '.'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
}  // namespace kep::test
