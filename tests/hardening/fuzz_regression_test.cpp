// Inputs the fuzz targets found faults with, kept in tests/data/fuzz/, each
// run through the entry point that failed on it: it must give the answer
// written beside it and leave nothing behind.  Some faults were allocations
// of gigabytes that failed or succeeded quietly; under AddressSanitizer this
// program refuses any single allocation above 1 GiB, as the fuzz targets'
// memory limit does, so that those come back as crashes.
#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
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

// ---- Below the loader ----------------------------------------------------------

// A reading record over a memory image of `bytes`.
struct Reader {
    explicit Reader(std::vector<uint8_t> file, const char *format) : bytes(std::move(file)) {
        memory.data = bytes.data();
        memory.size = bytes.size();
        descriptor.memory = &memory;
        record.formatName = format;
        status = FflOpen(&record, &descriptor, FFL_READ_MEMORY);
    }
    ~Reader() {
        if (status == FFL_OK) FflClose(&record);
    }
    std::vector<uint8_t> line() {
        std::vector<uint8_t> out(static_cast<size_t>(record.width));
        lineStatus = FflReadLine(&record, out.data(), 1);
        return out;
    }
    std::vector<uint8_t> bytes;
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    FflRecord record{};
    int32_t status = 0, lineStatus = 0;
};

// A GIF whose one frame lies inside the screen, interlaced and shorter than
// it, with every pixel stored as a literal 9-bit code.
std::vector<uint8_t> SmallFrameGif(int32_t screenW, int32_t screenH, int32_t left, int32_t top, int32_t w,
                                   int32_t h, uint8_t background, const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int32_t v) { g.push_back(uint8_t(v)), g.push_back(uint8_t(v >> 8)); };
    put16(screenW), put16(screenH);
    g.push_back(0xF7), g.push_back(background), g.push_back(0);  // 256-entry global table
    for (int i = 0; i < 256; ++i) g.push_back(uint8_t(i)), g.push_back(uint8_t(i)), g.push_back(uint8_t(i));
    g.push_back(0x2C);
    put16(left), put16(top), put16(w), put16(h);
    g.push_back(0x40);  // interlaced
    g.push_back(8);     // minimum code size
    // Clear, the pixels, end: 9 bits each, least significant first.  Fewer
    // than 253 pixels keep the decoder's table below 512 entries.
    std::vector<uint8_t> codes;
    uint32_t acc = 0, bits = 0;
    auto code = [&](uint32_t c) {
        acc |= c << bits, bits += 9;
        while (bits >= 8) codes.push_back(uint8_t(acc)), acc >>= 8, bits -= 8;
    };
    code(256);
    for (uint8_t p : pixels) code(p);
    code(257);
    if (bits) codes.push_back(uint8_t(acc));
    for (size_t at = 0; at < codes.size(); at += 255) {
        size_t n = std::min<size_t>(255, codes.size() - at);
        g.push_back(uint8_t(n));
        g.insert(g.end(), codes.begin() + at, codes.begin() + at + n);
    }
    g.push_back(0), g.push_back(0x3B);
    return g;
}

TEST(FuzzRegressionGif, AnInterlacedFrameShorterThanTheScreenLandsWhereItSays) {
    // Frame 3 x 5 at (2, 1) on a 7 x 8 screen; stored rows in interlaced
    // order 0, 4, 2, 1, 3; frame row r holds 10 r + column.
    const int32_t order[] = {0, 4, 2, 1, 3};
    std::vector<uint8_t> pixels;
    for (int32_t row : order)
        for (int32_t x = 0; x < 3; ++x) pixels.push_back(uint8_t(10 * row + x + 1));
    Reader reader(SmallFrameGif(7, 8, 2, 1, 3, 5, 200, pixels), "FLTGIF32.DLL");
    if (reader.status == FFL_ERR_FORMAT) GTEST_SKIP() << "the GIF module is not built here";
    ASSERT_EQ(reader.status, FFL_OK);
    ASSERT_EQ(reader.record.lineOrder, 0);
    for (int32_t y = 0; y < 8; ++y) {
        std::vector<uint8_t> expected(7, 200);
        if (y >= 1 && y < 6)
            for (int32_t x = 0; x < 3; ++x) expected[2 + x] = uint8_t(10 * (y - 1) + x + 1);
        EXPECT_EQ(reader.line(), expected) << "screen line " << y;
        EXPECT_EQ(reader.lineStatus, FFL_OK);
    }
}

TEST(FuzzRegressionGif, AOnePixelFrameOnAVastScreenIsKeptAtItsOwnWidth) {
    // 135 bytes: a 53,761 x 62,078 screen and a 1 x 32,767 interlaced frame,
    // whose rows were kept as wide as the screen, 1.7 GB.
    // Such a screen is now refused at open: 135 bytes cannot fill it.
    Reader reader(ReadData("gif-small-frame-on-a-vast-screen.gif"), "FLTGIF32.DLL");
    if (reader.status == FFL_ERR_FORMAT) GTEST_SKIP() << "the GIF module is not built here";
    EXPECT_EQ(reader.status, FFL_ERR_DAMAGED);
}

}  // namespace
}  // namespace kep::test
