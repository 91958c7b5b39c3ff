// Damaged, truncated and hostile files through each format module, and
// allocation failures: a failing status every time, never a crash, and
// nothing left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

// Appends bytes one at a time.  GCC 12's optimised builds misread
// vector::insert of a brace list at the end of a vector that has to grow and
// report copies outside its storage (-Warray-bounds, -Wstringop-overread),
// although the vector grows first; push_back builds the same bytes without
// the false report, and without silencing the warning for real faults.
void Append(std::vector<uint8_t> &out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}

bool IsFailure(int32_t status) {
    return status == FFL_ERR_DAMAGED || status == FFL_ERR_UNSUPPORTED || status == FFL_ERR_TOO_LARGE ||
           status == FFL_ERR_MEMORY;
}

// The status a read ends with: the open's, else the first failing line's.
int32_t Outcome(const Decoded &d) { return d.openStatus != FFL_OK ? d.openStatus : d.readStatus; }

uint32_t Crc32(const uint8_t *data, size_t n) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PngChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    PutBig32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A PNG file of the given header and a few bytes of image data.
std::vector<uint8_t> CraftPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                              uint8_t interlace) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    Append(header, {depth, colorType, 0, 0, interlace});
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

// A little-endian, uncompressed 8-bit gray TIFF header claiming the size.
std::vector<uint8_t> CraftTiff(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { Append(out, {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 200},   {277, 3, 1},      {278, 4, 1}, {279, 4, 16}};
    put16(9);
    for (const auto &e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(1);
        if (e[1] == 3) {
            put16(e[2]);
            put16(0);
        } else {
            put32(e[2]);
        }
    }
    put32(0);
    out.resize(216, 0x55);
    return out;
}

// A GIF whose screen is 65,535 pixels square and whose interlaced first frame
// starts one row down, so that it would have to be held in memory.
std::vector<uint8_t> CraftHugeGif() {
    std::vector<uint8_t> out = {'G',  'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff,
                                0x80, 0,   0,   0,   0,   0,   255,  255,  255};
    Append(out, {0x2c, 0, 0, 1, 0, 0xff, 0xff, 0xfe, 0xff, 0x40, 2, 4, 0x84, 0x8f, 0xa9, 0xcb, 0, 0x3b});
    return out;
}

// Seed files: one written by each module for every layout, and corpus
// files with interlacing, tiles and progressive coding.
struct Seed {
    std::string name;
    const char *format;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    std::vector<uint8_t> palette(768, 7);
    const struct {
        const char *format;
        int32_t colorClass, bits;
    } layouts[] = {{"PNG", 0, 1},  {"PNG", 1, 16},  {"PNG", 2, 8},   {"PNG", 3, 8},
                   {"TIFF", 0, 1}, {"TIFF", 1, 12}, {"TIFF", 1, 32}, {"TIFF", 3, 8},
                   {"GIF", 2, 8},  {"JPEG", 3, 8},  {"WEBP", 2, 8},  {"WEBP", 3, 8}};
    for (const auto &layout : layouts) {
        Picture p;
        p.width = 19;
        p.height = 11;
        p.colorClass = layout.colorClass;
        p.bits = layout.bits;
        p.palette = palette.data();
        p.pixels.resize(LineBytesOf(p.colorClass, p.bits, p.width) * size_t(p.height));
        for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 37 / 5);
        if (p.bits == 12)
            for (size_t i = 1; i < p.pixels.size(); i += 2) p.pixels[i] &= 15;
        Seed seed{std::string(layout.format) + std::to_string(layout.colorClass) + "-" +
                      std::to_string(layout.bits),
                  layout.format,
                  {}};
        if (WriteMemoryImage(p, &seed.bytes, layout.format).ok()) seeds.push_back(seed);
    }
    const struct {
        const char *file, *format;
    } corpus[] = {{"pngsuite/basi0g08.png", "PNG"},
                  {"pngsuite/basi6a16.png", "PNG"},
                  {"libtiff-pics/quad-tile.tif", "TIFF"},
                  {"libtiff-pics/fax2d.tif", "TIFF"},
                  {"libtiff-pics/oxford.tif", "TIFF"},
                  {"image-tiff/cmyk-4c-8b.tiff", "TIFF"},
                  {"gif-pygif/interlace.gif", "GIF"},
                  {"gif-pygif/image-inside-bg.gif", "GIF"},
                  {"pillow/jpeg/hopper_gray.jpg", "JPEG"},
                  {"pillow/jpeg/pil_sample_cmyk.jpg", "JPEG"},
                  {"libtiff-pics/depth/flower-separated-contig-16.tif", "TIFF"},
                  {"libtiff-pics/depth/flower-separated-planar-16.tif", "TIFF"},
                  {"image-tiff/predictor-3-rgb-f32.tif", "TIFF"},
                  {"webp/animated-lossy.webp", "WEBP"},
                  {"webp/metadata.webp", "WEBP"},
                  {"webp/lossless-alpha.webp", "WEBP"}};
    for (const auto &c : corpus) {
#if defined(_WIN32)
        // The Windows build has no WebP module.
        if (std::string(c.format) == "WEBP") continue;
#endif
        std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(c.file));
        if (!bytes.empty()) seeds.push_back({c.file, c.format, bytes});
    }
    for (const auto &file : {"image-rs/jpg/progressive/3.jpg"}) {
        std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(file));
        if (!bytes.empty()) seeds.push_back({file, "JPEG", bytes});
    }
    return seeds;
}

class DamageTest : public StoreTest {};

// Every cut of every seed either still holds a whole image (a cut in the
// trailer) or fails with a damage status; cuts inside the image data fail.
TEST_F(DamageTest, TruncatedFilesFail) {
    for (const Seed &seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        ASSERT_TRUE(ReadMemoryImage(seed.bytes, seed.format).ok());
        size_t step = seed.bytes.size() / 150 + 1;
        for (size_t cut = 0; cut < seed.bytes.size(); cut += step) {
            SCOPED_TRACE(cut);
            std::vector<uint8_t> bytes(seed.bytes.begin(), seed.bytes.begin() + long(cut));
            Decoded d = ReadMemoryImage(bytes, seed.format);
            if (!d.ok()) {
                EXPECT_TRUE(IsFailure(Outcome(d))) << Outcome(d);
            }
            // Half a file never passes for a whole one.
            if (cut < seed.bytes.size() / 2) {
                EXPECT_FALSE(d.ok());
            }
        }
    }
}

// Seeded random corruption: any status but success or failure is a fault,
// and so is anything the address sanitizer sees.
TEST_F(DamageTest, CorruptedFilesAreHandled) {
    std::mt19937 random(20240611);
    for (const Seed &seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        for (int round = 0; round < 120; ++round) {
            std::vector<uint8_t> bytes = seed.bytes;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            Decoded d = ReadMemoryImage(bytes, seed.format);
            if (!d.ok()) {
                EXPECT_TRUE(IsFailure(Outcome(d))) << "round " << round << ": " << Outcome(d);
            }
        }
    }
}

// Opens bytes and reads their first line only (without holding the image,
// which for these headers would be gigabytes): the open's status, then the
// line's.
std::pair<int32_t, int32_t> OpenAndReadFirstLine(const std::vector<uint8_t> &bytes, const char *format) {
    FflMemoryImage memory{};
    memory.data = const_cast<uint8_t *>(bytes.data());
    memory.size = bytes.size();
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord record{};
    record.formatName = format;
    int32_t open = FflOpen(&record, &descriptor, FFL_READ_MEMORY);
    if (open != FFL_OK) return {open, -1};
    std::vector<uint8_t> line(size_t(record.width) * 8);
    int32_t read = FflReadLine(&record, line.data(), 1);
    FflClose(&record);
    return {open, read};
}

TEST_F(DamageTest, SizesBeyondTheLimitAreTooLarge) {
    EXPECT_EQ(ReadMemoryImage(CraftPng(65536, 4, 8, 0, 0), "PNG").openStatus, FFL_ERR_TOO_LARGE);
    EXPECT_EQ(ReadMemoryImage(CraftPng(4, 70000, 8, 2, 0), "PNG").openStatus, FFL_ERR_TOO_LARGE);
    EXPECT_EQ(ReadMemoryImage(CraftTiff(70000, 1), "TIFF").openStatus, FFL_ERR_TOO_LARGE);
    EXPECT_EQ(ReadMemoryImage(CraftTiff(1, 65536), "TIFF").openStatus, FFL_ERR_TOO_LARGE);
    // Zero sizes are damage, not size.
    EXPECT_EQ(ReadMemoryImage(CraftTiff(0, 5), "TIFF").openStatus, FFL_ERR_DAMAGED);
    // The largest allowed size opens; its missing data is damage.
    auto [open, read] = OpenAndReadFirstLine(CraftTiff(65535, 1), "TIFF");
    EXPECT_EQ(open, FFL_OK);
    EXPECT_EQ(read, FFL_ERR_DAMAGED);
}

// Headers that ask for a whole-image buffer of gigabytes from a few bytes
// of file are refused at open, before anything is allocated: no file of
// that size can fill such an image.
TEST_F(DamageTest, TinyFilesCannotAskForHugeBuffers) {
    auto [open, read] = OpenAndReadFirstLine(CraftPng(65535, 65535, 16, 6, 1), "PNG");
    EXPECT_EQ(open, FFL_ERR_DAMAGED);
    EXPECT_EQ(read, -1);
}

TEST_F(DamageTest, TinyGifCannotAskForHugeBuffers) {
    auto [open, read] = OpenAndReadFirstLine(CraftHugeGif(), "GIF");
    EXPECT_EQ(open, FFL_ERR_DAMAGED);
    EXPECT_EQ(read, -1);
}

// Every heap allocation of the modules may fail: the read or write then
// fails with the memory status (or succeeds when the failure hit nothing of
// theirs), and nothing is left behind.
TEST_F(DamageTest, AllocationFailuresAreReported) {
    std::vector<Seed> seeds = Seeds();
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed.name);
        for (int32_t nth = 1; nth <= 6; ++nth) {
            KrnFaultArm(KRN_FAULT_HEAP, nth);
            Decoded d = ReadMemoryImage(seed.bytes, seed.format);
            bool fired = KrnFaultFired(KRN_FAULT_HEAP) != 0;
            KrnFaultReset();
            if (fired) {
                EXPECT_EQ(Outcome(d), FFL_ERR_MEMORY) << "allocation " << nth;
            } else {
                EXPECT_TRUE(d.ok());
            }
        }
    }
    const struct {
        const char *format;
        int32_t colorClass, bits;
    } layouts[] = {{"PNG", 1, 16}, {"TIFF", 1, 12}, {"TIFF", 3, 8}, {"GIF", 2, 8}, {"WEBP", 3, 8}};
    std::vector<uint8_t> palette(768, 1);
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.format);
#if defined(_WIN32)
        // The Windows build has no WebP module.
        if (std::string(layout.format) == "WEBP") continue;
#endif
        Picture p;
        p.width = 9;
        p.height = 4;
        p.colorClass = layout.colorClass;
        p.bits = layout.bits;
        p.palette = palette.data();
        p.pixels.assign(LineBytesOf(p.colorClass, p.bits, p.width) * 4, 3);
        KrnFaultArm(KRN_FAULT_HEAP, 1);
        std::vector<uint8_t> bytes;
        WriteResult result = WriteMemoryImage(p, &bytes, layout.format);
        KrnFaultReset();
        EXPECT_EQ(result.writeStatus, FFL_ERR_MEMORY);
        EXPECT_NE(result.closeStatus, FFL_OK);
    }
}

// A file cut short reading lines one by one: the lines before the damage
// arrive, then every later call repeats the failure.
TEST_F(DamageTest, FailureIsFinal) {
    for (const Seed &seed : Seeds()) {
        if (seed.name.find("basi") != std::string::npos) continue;  // decoded whole at once
        SCOPED_TRACE(seed.name);
        std::vector<uint8_t> bytes(seed.bytes.begin(), seed.bytes.begin() + long(seed.bytes.size() * 3 / 4));
        FflMemoryImage memory{};
        memory.data = bytes.data();
        memory.size = bytes.size();
        FflMemoryDescriptor descriptor{};
        descriptor.memory = &memory;
        FflRecord record{};
        record.formatName = seed.format;
        if (FflOpen(&record, &descriptor, FFL_READ_MEMORY) != FFL_OK) continue;
        std::vector<uint8_t> line(size_t(record.width) * 8 + 8);
        int32_t status = FFL_OK, lines = record.height * 3;
        for (int32_t k = 0; k < lines && status == FFL_OK; ++k) status = FflReadLine(&record, line.data(), 1);
        if (IsFailure(status)) {
            EXPECT_EQ(FflReadLine(&record, line.data(), 1), status);
        }
        FflClose(&record);
    }
}

}  // namespace
