// TIFF variants beyond the plain layouts: signed samples, planar gray with
// extra samples, palettes of more than 8 bits, ThunderScan, and what is
// refused as an unsupported variant rather than called damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

// A little-endian, uncompressed, single-strip TIFF of the given tags
// (SHORT or LONG values, arrays placed after the directory) and strip data.
struct TiffTag {
    uint16_t tag, type;  // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

std::vector<uint8_t> BuildTiff(uint32_t width, uint32_t height, std::vector<TiffTag> tags,
                               const std::vector<uint8_t> &strip) {
    auto add = [&](TiffTag tag) {
        for (const TiffTag &t : tags)
            if (t.tag == tag.tag) return;
        tags.push_back(tag);
    };
    add({256, 4, {width}});
    add({257, 4, {height}});
    add({259, 3, {1}});
    add({273, 4, {0}});  // the strip's offset, filled in below
    add({278, 4, {height}});
    add({279, 4, {uint32_t(strip.size())}});
    std::sort(tags.begin(), tags.end(),
              [](const TiffTag &a, const TiffTag &b) { return a.tag < b.tag; });
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [](std::vector<uint8_t> &v, uint32_t x) {
        v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    };
    auto put32 = [&](std::vector<uint8_t> &v, uint32_t x) {
        put16(v, x & 0xffff);
        put16(v, x >> 16);
    };
    size_t directoryEnd = 8 + 2 + 12 * tags.size() + 4;
    std::vector<uint8_t> extra;
    size_t stripOffset = 0;
    // Arrays first, then the strip, all after the directory.
    std::vector<uint32_t> arrayOffsets(tags.size(), 0);
    for (size_t i = 0; i < tags.size(); ++i) {
        size_t bytes = tags[i].values.size() * (tags[i].type == 3 ? 2 : 4);
        if (bytes <= 4) continue;
        arrayOffsets[i] = uint32_t(directoryEnd + extra.size());
        for (uint32_t v : tags[i].values) tags[i].type == 3 ? put16(extra, v) : put32(extra, v);
    }
    stripOffset = directoryEnd + extra.size();
    put16(out, uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const TiffTag &t = tags[i];
        put16(out, t.tag);
        put16(out, t.type);
        put32(out, uint32_t(t.values.size()));
        if (arrayOffsets[i]) {
            put32(out, arrayOffsets[i]);
        } else if (t.tag == 273) {
            put32(out, uint32_t(stripOffset));
        } else if (t.type == 3) {
            put16(out, t.values.size() > 0 ? t.values[0] : 0);
            put16(out, t.values.size() > 1 ? t.values[1] : 0);
        } else {
            put32(out, t.values[0]);
        }
    }
    put32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

std::vector<uint8_t> Little16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.insert(out.end(), {uint8_t(v), uint8_t(unsigned(v) >> 8)});
    return out;
}

std::vector<uint16_t> Words(const Decoded &d) {
    std::vector<uint16_t> words(d.pixels.size() / 2);
    std::memcpy(words.data(), d.pixels.data(), words.size() * 2);
    return words;
}

class TiffVariantsTest : public StoreTest {};

// Signed samples map onto the unsigned range in order: the smallest value
// reads as 0, zero as the middle, the largest as the top.
TEST_F(TiffVariantsTest, SignedSamplesAreOffsetByHalfTheirRange) {
    const TiffTag signedFormat = {339, 3, {2}};
    // 8-bit gray.
    Decoded gray8 = ReadMemoryImage(
        BuildTiff(4, 1, {{258, 3, {8}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat},
                  {0x80, 0xff, 0x00, 0x7f}),
        "TIFF");
    ASSERT_TRUE(gray8.ok()) << gray8.openStatus << " " << gray8.readStatus;
    EXPECT_EQ(gray8.record.colorClass, 1);
    EXPECT_EQ(gray8.record.bitsPerSample, 8);
    EXPECT_EQ(gray8.pixels, (std::vector<uint8_t>{0, 127, 128, 255}));

    // 16-bit gray, and min-is-white inverts after the offset.
    Decoded gray16 = ReadMemoryImage(
        BuildTiff(3, 1, {{258, 3, {16}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat},
                  Little16({-32768, 0, 32767})),
        "TIFF");
    ASSERT_TRUE(gray16.ok());
    EXPECT_EQ(gray16.record.bitsPerSample, 16);
    EXPECT_EQ(Words(gray16), (std::vector<uint16_t>{0, 32768, 65535}));
    Decoded white16 = ReadMemoryImage(
        BuildTiff(3, 1, {{258, 3, {16}}, {262, 3, {0}}, {277, 3, {1}}, signedFormat},
                  Little16({-32768, 0, 32767})),
        "TIFF");
    ASSERT_TRUE(white16.ok());
    EXPECT_EQ(Words(white16), (std::vector<uint16_t>{65535, 32767, 0}));

    // 32-bit gray keeps its top 16 bits.
    std::vector<uint8_t> strip32 = {0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    Decoded gray32 = ReadMemoryImage(
        BuildTiff(3, 1, {{258, 3, {32}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat}, strip32),
        "TIFF");
    ASSERT_TRUE(gray32.ok());
    EXPECT_EQ(Words(gray32), (std::vector<uint16_t>{0, 32767, 65535}));

    // 16-bit RGB becomes bytes like unsigned RGB does.
    Decoded rgb = ReadMemoryImage(
        BuildTiff(1, 1, {{258, 3, {16, 16, 16}}, {262, 3, {2}}, {277, 3, {3}}, {339, 3, {2, 2, 2}}},
                  Little16({-32768, 0, 32767})),
        "TIFF");
    ASSERT_TRUE(rgb.ok());
    EXPECT_EQ(rgb.record.colorClass, 3);
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{0, 128, 255}));
}

// Signed files written by other programs read as PIL reads them, offset.
TEST_F(TiffVariantsTest, SignedCorpusFilesAgreeWithPil) {
    ASSERT_TRUE(HaveReferenceDecoder()) << "Pillow (python3-pil) is missing";
    const struct {
        const char *file;
        int bits;
    } files[] = {{"image-tiff/int16.tif", 16},
                 {"image-tiff/minisblack-1c-i16b.tiff", 16},
                 {"image-tiff/seq/seq-1c-i16-63af2488.tiff", 16},
                 {"image-tiff/seq/seq-1c-i32-99fddec2.tiff", 32}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        std::string path = CorpusPath(f.file);
        Decoded ours = ReadImage(path, "TIFF");
        ASSERT_TRUE(ours.ok()) << ours.openStatus << " " << ours.readStatus;
        ASSERT_EQ(ours.record.bitsPerSample, 16);
        int status = 0;
        std::string values = RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                     "print(*Image.open(sys.argv[1]).getdata())\" '" +
                                         path + "'",
                                     &status);
        ASSERT_EQ(status, 0);
        std::istringstream in(values);
        std::vector<uint16_t> expected;
        for (long long v; in >> v;) {
            long long offset = v + (1ll << (f.bits - 1));
            expected.push_back(uint16_t(offset >> (f.bits - 16)));
        }
        EXPECT_EQ(Words(ours), expected);
    }
}

// Gray with an alpha plane stored separately delivers the gray plane (it
// was refused as damaged: the line size was taken for both samples).
TEST_F(TiffVariantsTest, PlanarGrayWithExtraSamples) {
    std::vector<uint8_t> planes = {10, 20, 30, 40, 50, 60, 200, 201, 202, 203, 204, 205};
    Decoded d = ReadMemoryImage(BuildTiff(3, 2,
                                          {{258, 3, {8, 8}},
                                           {262, 3, {1}},
                                           {277, 3, {2}},
                                           {284, 3, {2}},
                                           {338, 3, {2}}},
                                          planes),
                                "TIFF");
    ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
    EXPECT_EQ(d.record.colorClass, 1);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    Decoded photoshop = ReadImage(CorpusPath("libtiff-test/minisblack-2c-8b-alpha.tiff"), "TIFF");
    EXPECT_TRUE(photoshop.ok()) << photoshop.openStatus << " " << photoshop.readStatus;
}

// More than 256 palette entries: each index is looked up and delivered as
// RGB, cut to the colormap's high bytes as 8-bit palettes are.
TEST_F(TiffVariantsTest, WidePalettesDeliverTheirColours) {
    for (uint32_t bits : {10u, 16u}) {
        SCOPED_TRACE(bits);
        uint32_t count = 1u << bits;
        std::vector<uint32_t> map(3 * count, 0);
        auto set = [&](uint32_t index, uint32_t r, uint32_t g, uint32_t b) {
            map[index] = r;
            map[count + index] = g;
            map[2 * count + index] = b;
        };
        set(0, 0xffff, 0, 0);
        set(count - 1, 0x1234, 0xabcd, 0x00ff);
        set(300, 0x0100, 0x0200, 0x0300);
        // Indices 0, count - 1 and 300: 16-bit ones as words, 10-bit ones
        // as a big-endian bit stream (30 bits, left aligned in 4 bytes).
        std::vector<uint8_t> strip = Little16({0, int(count - 1), 300});
        if (bits == 10) {
            uint32_t packed = ((count - 1) << 10 | 300u) << 2;
            strip = {uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8),
                     uint8_t(packed)};
        }
        Decoded d = ReadMemoryImage(
            BuildTiff(3, 1, {{258, 3, {bits}}, {262, 3, {3}}, {277, 3, {1}}, {320, 3, map}}, strip),
            "TIFF");
        ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
        EXPECT_EQ(d.record.colorClass, 3);
        EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0xff, 0, 0, 0x12, 0xab, 0x00, 1, 2, 3}));
    }
    Decoded flower = ReadImage(CorpusPath("libtiff-pics/depth/flower-palette-16.tif"), "TIFF");
    EXPECT_TRUE(flower.ok());
    EXPECT_EQ(flower.record.colorClass, 3);
}

// ThunderScan is read.  The corpus's one sample holds data for 356 of its
// 359 rows (libtiff and PIL both stop there), so it is damaged as it
// stands; with its height set to what it holds it decodes whole.  (libtiff
// leaves the pixels of a run that ends a row unwritten; they read as the
// zero the line buffer is cleared to, white paper, the same every time.)
TEST_F(TiffVariantsTest, ThunderScan) {
    std::string path = CorpusPath("libtiff-pics/text.tif");
    Decoded asStored = ReadImage(path, "TIFF");
    EXPECT_EQ(asStored.openStatus, FFL_OK);
    EXPECT_EQ(asStored.readStatus, FFL_ERR_DAMAGED);

    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Big-endian file; ImageLength is the third entry of the first
    // directory, a SHORT at offset 8 + 2 + 2 × 12 + 8.
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(bytes[8 + 2 + 24], 0x01);
    ASSERT_EQ(bytes[8 + 2 + 24 + 1], 0x01);
    bytes[8 + 2 + 24 + 8] = 356 >> 8;
    bytes[8 + 2 + 24 + 9] = 356 & 0xff;
    Decoded ours = ReadMemoryImage(bytes, "TIFF");
    ASSERT_TRUE(ours.ok()) << ours.openStatus << " " << ours.readStatus;
    EXPECT_EQ(ours.record.colorClass, 1);
    EXPECT_EQ(ours.record.height, 356);
    EXPECT_EQ(ours.pixels, ReadMemoryImage(bytes, "TIFF").pixels);
    // Mostly white paper with dark text.
    size_t white = std::count(ours.pixels.begin(), ours.pixels.end(), uint8_t{255});
    EXPECT_GT(white, ours.pixels.size() / 2);
    EXPECT_LT(white, ours.pixels.size());
}

// Valid files that are not read answer "unsupported variant", never
// "damaged".
TEST_F(TiffVariantsTest, ValidButUnreadFilesAreUnsupported) {
    // A compression scheme no codec knows.
    Decoded unknown = ReadMemoryImage(
        BuildTiff(2, 1, {{258, 3, {8}}, {259, 3, {34000}}, {262, 3, {1}}, {277, 3, {1}}}, {1, 2}),
        "TIFF");
    EXPECT_EQ(unknown.openStatus, FFL_ERR_UNSUPPORTED);
    // Float colour samples: no colour class holds them.
    std::vector<uint8_t> floats(12, 0);
    Decoded floatRgb = ReadMemoryImage(
        BuildTiff(1, 1, {{258, 3, {32, 32, 32}}, {262, 3, {2}}, {277, 3, {3}}, {339, 3, {3, 3, 3}}},
                  floats),
        "TIFF");
    EXPECT_EQ(floatRgb.openStatus, FFL_ERR_UNSUPPORTED);
    for (const char *file : {"libtiff-pics/caspian.tif", "image-tiff/gradient-3c-32b-float.tiff"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ReadImage(CorpusPath(file), "TIFF").openStatus, FFL_ERR_UNSUPPORTED);
    }
}

}  // namespace
