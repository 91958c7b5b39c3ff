// TIFF variants beyond the plain layouts: signed samples, planar gray with
// extra samples, planes gathered into pixels, float colour, palettes of more
// than 8 bits, ThunderScan, and what is refused as an unsupported variant
// rather than called damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

// A little-endian, uncompressed TIFF of the given tags (SHORT, LONG or
// DOUBLE values, arrays placed after the directory) and strips.
struct TiffTag {
    uint16_t tag, type;  // 3 SHORT, 4 LONG, 12 DOUBLE (two LONG words a value)
    std::vector<uint32_t> values;
};

std::vector<uint8_t> BuildTiff(uint32_t width, uint32_t height, std::vector<TiffTag> tags,
                               const std::vector<std::vector<uint8_t>> &strips) {
    std::vector<uint32_t> counts, offsets(strips.size(), 0);
    for (const auto &strip : strips) counts.push_back(uint32_t(strip.size()));
    tags.push_back({273, 4, offsets});
    if (std::none_of(tags.begin(), tags.end(), [](const TiffTag &t) { return t.tag == 278; }))
        tags.push_back({278, 4, {height}});
    tags.push_back({279, 4, counts});
    auto add = [&](TiffTag tag) {
        for (const TiffTag &t : tags)
            if (t.tag == tag.tag) return;
        tags.push_back(tag);
    };
    add({256, 4, {width}});
    add({257, 4, {height}});
    add({259, 3, {1}});
    std::sort(tags.begin(), tags.end(), [](const TiffTag &a, const TiffTag &b) { return a.tag < b.tag; });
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
    // Arrays first, then the strips, all after the directory.
    std::vector<uint32_t> arrayOffsets(tags.size(), 0);
    size_t arrayBytes = 0;
    for (const TiffTag &t : tags) {
        size_t bytes = t.values.size() * (t.type == 3 ? 2 : 4);
        if (bytes > 4) arrayBytes += bytes;
    }
    size_t stripOffset = directoryEnd + arrayBytes;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].tag == 273)
            for (size_t k = 0; k < strips.size(); ++k)
                tags[i].values[k] = uint32_t(
                    stripOffset + std::accumulate(counts.begin(), counts.begin() + long(k), size_t{0}));
        size_t bytes = tags[i].values.size() * (tags[i].type == 3 ? 2 : 4);
        if (bytes <= 4) continue;
        arrayOffsets[i] = uint32_t(directoryEnd + extra.size());
        for (uint32_t v : tags[i].values) tags[i].type == 3 ? put16(extra, v) : put32(extra, v);
    }
    put16(out, uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const TiffTag &t = tags[i];
        put16(out, t.tag);
        put16(out, t.type);
        put32(out, uint32_t(t.type == 12 ? t.values.size() / 2 : t.values.size()));
        if (arrayOffsets[i]) {
            put32(out, arrayOffsets[i]);
        } else if (t.type == 3) {
            put16(out, t.values.size() > 0 ? t.values[0] : 0);
            put16(out, t.values.size() > 1 ? t.values[1] : 0);
        } else {
            put32(out, t.values[0]);
        }
    }
    put32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    for (const auto &strip : strips) out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

std::vector<uint8_t> BuildTiff(uint32_t width, uint32_t height, std::vector<TiffTag> tags,
                               const std::vector<uint8_t> &strip) {
    return BuildTiff(width, height, std::move(tags), std::vector<std::vector<uint8_t>>{strip});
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

// A full record's samples (8-bit ones widened to words), its class and bits.
struct FullSamples {
    int32_t status = -1, colorClass = -1, bits = 0;
    std::vector<uint16_t> samples;
};

FullSamples ReadFullSamples(const std::string &path) {
    FullSamples out;
    FflRecord r{};
    r.formatName = "TIFF";
    out.status = FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL);
    if (out.status != FFL_OK) return out;
    out.colorClass = r.colorClass;
    out.bits = r.bitsPerSample;
    size_t channels = r.colorClass == FFL_CLASS_RGBA         ? 4
                      : r.colorClass == FFL_CLASS_GRAY_ALPHA ? 2
                      : r.colorClass == 3                    ? 3
                                                             : 1;
    size_t count = size_t(r.width) * channels;
    std::vector<uint16_t> line(count);
    for (int32_t y = 0; y < r.height && out.status == FFL_OK; ++y) {
        out.status = FflReadLine(&r, line.data(), 1);
        const auto *bytes = reinterpret_cast<const uint8_t *>(line.data());
        for (size_t i = 0; i < count; ++i) out.samples.push_back(r.bitsPerSample == 16 ? line[i] : bytes[i]);
    }
    int32_t closed = FflClose(&r);
    if (out.status == FFL_OK) out.status = closed;
    return out;
}

FullSamples ReadFullSamples(const std::vector<uint8_t> &bytes, const std::string &name) {
    std::string path = TempPath(name);
    WriteFileBytes(path, bytes);
    return ReadFullSamples(path);
}

class TiffVariantsTest : public StoreTest {};

// Signed samples map onto the unsigned range in order: the smallest value
// reads as 0, zero as the middle, the largest as the top.
TEST_F(TiffVariantsTest, SignedSamplesAreOffsetByHalfTheirRange) {
    const TiffTag signedFormat = {339, 3, {2}};
    // 8-bit gray.
    Decoded gray8 =
        ReadMemoryImage(BuildTiff(4, 1, {{258, 3, {8}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat},
                                  {0x80, 0xff, 0x00, 0x7f}),
                        "TIFF");
    ASSERT_TRUE(gray8.ok()) << gray8.openStatus << " " << gray8.readStatus;
    EXPECT_EQ(gray8.record.colorClass, 1);
    EXPECT_EQ(gray8.record.bitsPerSample, 8);
    EXPECT_EQ(gray8.pixels, (std::vector<uint8_t>{0, 127, 128, 255}));

    // 16-bit gray, and min-is-white inverts after the offset.
    Decoded gray16 =
        ReadMemoryImage(BuildTiff(3, 1, {{258, 3, {16}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat},
                                  Little16({-32768, 0, 32767})),
                        "TIFF");
    ASSERT_TRUE(gray16.ok());
    EXPECT_EQ(gray16.record.bitsPerSample, 16);
    EXPECT_EQ(Words(gray16), (std::vector<uint16_t>{0, 32768, 65535}));
    Decoded white16 =
        ReadMemoryImage(BuildTiff(3, 1, {{258, 3, {16}}, {262, 3, {0}}, {277, 3, {1}}, signedFormat},
                                  Little16({-32768, 0, 32767})),
                        "TIFF");
    ASSERT_TRUE(white16.ok());
    EXPECT_EQ(Words(white16), (std::vector<uint16_t>{65535, 32767, 0}));

    // 32-bit gray keeps its top 16 bits.
    std::vector<uint8_t> strip32 = {0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    Decoded gray32 = ReadMemoryImage(
        BuildTiff(3, 1, {{258, 3, {32}}, {262, 3, {1}}, {277, 3, {1}}, signedFormat}, strip32), "TIFF");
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
        std::string values = RunTool(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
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
    Decoded d = ReadMemoryImage(
        BuildTiff(3, 2, {{258, 3, {8, 8}}, {262, 3, {1}}, {277, 3, {2}}, {284, 3, {2}}, {338, 3, {2}}},
                  planes),
        "TIFF");
    ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
    EXPECT_EQ(d.record.colorClass, 1);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    Decoded photoshop = ReadImage(CorpusPath("libtiff-test/minisblack-2c-8b-alpha.tiff"), "TIFF");
    EXPECT_TRUE(photoshop.ok()) << photoshop.openStatus << " " << photoshop.readStatus;
}

// Full records of planar files whose planes make one pixel (gray+alpha,
// RGBA, 16-bit RGB) deliver what the same samples stored chunky deliver,
// from strips of a few rows and from tiles.
TEST_F(TiffVariantsTest, PlanarFilesGatherTheirPlanes) {
    const uint32_t width = 5, height = 6;
    const struct {
        const char *name;
        uint32_t samples, bits, photometric, extra;  // extra: 0 none, 2 unassociated alpha
        int32_t colorClass;
    } cases[] = {{"ga8", 2, 8, 1, 2, FFL_CLASS_GRAY_ALPHA},
                 {"ga16", 2, 16, 1, 2, FFL_CLASS_GRAY_ALPHA},
                 {"rgba8", 4, 8, 2, 2, FFL_CLASS_RGBA},
                 {"rgba16", 4, 16, 2, 2, FFL_CLASS_RGBA},
                 {"rgb16", 3, 16, 2, 0, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t top = (1u << c.bits) - 1, sampleBytes = c.bits / 8;
        std::vector<uint16_t> samples;
        for (uint32_t i = 0; i < width * height * c.samples; ++i)
            samples.push_back(uint16_t((i * 2654435761u >> 7) & top));
        auto put = [&](std::vector<uint8_t> &to, uint16_t v) {
            to.push_back(uint8_t(v));
            if (sampleBytes == 2) to.push_back(uint8_t(v >> 8));
        };
        std::vector<uint8_t> chunky;
        for (uint16_t v : samples) put(chunky, v);
        // Planar, three strips of two rows a plane.
        std::vector<std::vector<uint8_t>> strips;
        for (uint32_t plane = 0; plane < c.samples; ++plane)
            for (uint32_t band = 0; band < 3; ++band) {
                std::vector<uint8_t> strip;
                for (uint32_t i = band * 2 * width; i < (band + 1) * 2 * width; ++i)
                    put(strip, samples[i * c.samples + plane]);
                strips.push_back(strip);
            }
        std::vector<TiffTag> tags = {{258, 3, std::vector<uint32_t>(c.samples, c.bits)},
                                     {262, 3, {c.photometric}},
                                     {277, 3, {c.samples}}};
        if (c.extra) tags.push_back({338, 3, {c.extra}});
        std::vector<TiffTag> planarTags = tags;
        planarTags.push_back({284, 3, {2}});
        planarTags.push_back({278, 4, {2}});
        FullSamples expected = ReadFullSamples(BuildTiff(width, height, tags, chunky), "chunky.tif");
        ASSERT_EQ(expected.status, FFL_OK);
        EXPECT_EQ(expected.colorClass, c.colorClass);
        EXPECT_EQ(expected.bits, int32_t(c.bits));
        EXPECT_EQ(expected.samples, samples);
        std::vector<uint8_t> file = BuildTiff(width, height, planarTags, strips);
        FullSamples planar = ReadFullSamples(file, "planar.tif");
        ASSERT_EQ(planar.status, FFL_OK);
        EXPECT_EQ(planar.colorClass, c.colorClass);
        EXPECT_EQ(planar.samples, samples);
        // The strips end the file: every cut loses some of them.
        for (size_t cut = 0; cut < file.size(); cut += 7) {
            FullSamples cutShort = ReadFullSamples(
                std::vector<uint8_t>(file.begin(), file.begin() + long(cut)), "planar-cut.tif");
            EXPECT_NE(cutShort.status, FFL_OK) << cut;
        }
    }
    // Tiled planar RGBA as ImageMagick writes it, against its chunky twin.
    std::string chunky = TempPath("rgba16.tif"), tiled = TempPath("rgba16-planar-tiled.tif");
    int status = 0;
    std::string command =
        "convert -size 37x19 gradient:red-blue \\( -size 19x37 gradient:white-black -rotate 90 \\) ";
    command += "-alpha off -compose copy_opacity -composite -type TrueColorAlpha -depth 16 '" + chunky;
    command += "' && convert '" + chunky + "' -interlace Plane -define tiff:tile-geometry=16x16 '";
    command += tiled + "' && tiffinfo '" + tiled + "' 2>&1";
    std::string info = RunTool(command, &status);
    ASSERT_EQ(status, 0) << info;
    ASSERT_NE(info.find("separate image planes"), std::string::npos) << info;
    ASSERT_NE(info.find("Tile Width: 16"), std::string::npos) << info;
    FullSamples fromTiles = ReadFullSamples(tiled);
    ASSERT_EQ(fromTiles.status, FFL_OK);
    EXPECT_EQ(fromTiles.colorClass, FFL_CLASS_RGBA);
    EXPECT_EQ(fromTiles.samples, ReadFullSamples(chunky).samples);
}

// Float colour maps its nominal range (the file's SMinSampleValue ...
// SMaxSampleValue, else 0 ... 1) onto 16 bits in full records and 8 in
// plain ones, rounded; beyond it and NaN are clipped; full records say so.
TEST_F(TiffVariantsTest, FloatColourMapsItsNominalRange) {
    const double values[6] = {-0.5, 0, 0.25, 1, 2, std::nan("")};
    auto words = [](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        // One value a sample.
        std::vector<uint32_t> out;
        for (int sample = 0; sample < 3; ++sample)
            out.insert(out.end(), {uint32_t(bits), uint32_t(bits >> 32)});
        return out;
    };
    for (uint32_t bits : {16u, 32u, 64u})
        for (bool ranged : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (ranged ? " with SMin/SMax -1 ... 3" : ""));
            std::vector<uint8_t> strip;
            for (double v : values) {
                if (bits == 64) {
                    uint8_t b[8];
                    std::memcpy(b, &v, 8);
                    strip.insert(strip.end(), b, b + 8);
                } else if (bits == 32) {
                    float f = float(v);
                    uint8_t b[4];
                    std::memcpy(b, &f, 4);
                    strip.insert(strip.end(), b, b + 4);
                } else {
                    // Half precision of the same values: exact for these.
                    uint16_t h = std::isnan(v) ? 0x7e00
                                 : v == -0.5   ? 0xb800
                                 : v == 0      ? 0
                                 : v == 0.25   ? 0x3400
                                 : v == 1      ? 0x3c00
                                               : 0x4000;
                    strip.insert(strip.end(), {uint8_t(h), uint8_t(h >> 8)});
                }
            }
            std::vector<TiffTag> tags = {
                {258, 3, {bits, bits, bits}}, {262, 3, {2}}, {277, 3, {3}}, {339, 3, {3, 3, 3}}};
            if (ranged) {
                tags.push_back({340, 12, words(-1)});
                tags.push_back({341, 12, words(3)});
            }
            std::vector<uint8_t> file = BuildTiff(2, 1, tags, strip);
            FullSamples full = ReadFullSamples(file, "float.tif");
            ASSERT_EQ(full.status, FFL_OK);
            EXPECT_EQ(full.colorClass, 3);
            EXPECT_EQ(full.bits, 16);
            Decoded plain = ReadMemoryImage(file, "TIFF");
            ASSERT_TRUE(plain.ok()) << plain.openStatus << " " << plain.readStatus;
            EXPECT_EQ(plain.record.colorClass, 3);
            if (ranged) {
                // -0.5 -> 0.125, 0 -> 0.25, 0.25 -> 0.3125, 1 -> 0.5, 2 -> 0.75.
                EXPECT_EQ(full.samples, (std::vector<uint16_t>{8192, 16384, 20480, 32768, 49151, 0}));
                EXPECT_EQ(plain.pixels, (std::vector<uint8_t>{32, 64, 80, 128, 191, 0}));
            } else {
                EXPECT_EQ(full.samples, (std::vector<uint16_t>{0, 0, 16384, 65535, 65535, 0}));
                EXPECT_EQ(plain.pixels, (std::vector<uint8_t>{0, 0, 64, 255, 255, 0}));
            }
            std::string path = TempPath("float-notes.tif");
            WriteFileBytes(path, file);
            FflRecord r{};
            r.formatName = "TIFF";
            ASSERT_EQ(FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
            std::string dropped(512, '\0');
            ASSERT_EQ(FflInfo(&r, FFL_INFO_DROPPED, 0, int32_t(dropped.size()), dropped.data()), FFL_OK);
            FflClose(&r);
            EXPECT_NE(dropped.find(ranged ? "float colour converted to 16-bit integers: -1 ... 3"
                                          : "float colour converted to 16-bit integers: 0 ... 1"),
                      std::string::npos)
                << dropped;
        }
}

// The corpus's float colour files (predictor 3, planar doubles, SMin/SMax)
// as ImageMagick reads them at 16 bits: within one step (it rounds in
// single precision).
TEST_F(TiffVariantsTest, FloatColourAgreesWithImageMagick) {
    for (const char *file : {"image-tiff/gradient-3c-32b-float.tiff", "image-tiff/predictor-3-rgb-f32.tif",
                             "image-tiff/seq/seq-3c-64f-9fff098a.tiff", "libtiff-pics/caspian.tif"}) {
        SCOPED_TRACE(file);
        std::string path = CorpusPath(file), raw = TempPath("float-im.raw");
        int status = 0;
        RunTool("convert '" + path + "' -depth 16 -endian LSB 'rgb:" + raw + "' 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> theirs = ReadFileBytes(raw);
        FullSamples ours = ReadFullSamples(path);
        ASSERT_EQ(ours.status, FFL_OK);
        ASSERT_EQ(theirs.size(), ours.samples.size() * 2);
        int most = 0;
        for (size_t i = 0; i < ours.samples.size(); ++i)
            most =
                std::max(most, std::abs(int(ours.samples[i]) - int(theirs[2 * i] | theirs[2 * i + 1] << 8)));
        EXPECT_LE(most, 1);
    }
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
            strip = {uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed)};
        }
        Decoded d = ReadMemoryImage(
            BuildTiff(3, 1, {{258, 3, {bits}}, {262, 3, {3}}, {277, 3, {1}}, {320, 3, map}}, strip), "TIFF");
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
        BuildTiff(2, 1, {{258, 3, {8}}, {259, 3, {34000}}, {262, 3, {1}}, {277, 3, {1}}}, {1, 2}), "TIFF");
    EXPECT_EQ(unknown.openStatus, FFL_ERR_UNSUPPORTED);
    // Float colour of 24 bits: no such floats.
    Decoded floatRgb = ReadMemoryImage(
        BuildTiff(1, 1, {{258, 3, {24, 24, 24}}, {262, 3, {2}}, {277, 3, {3}}, {339, 3, {3, 3, 3}}},
                  std::vector<uint8_t>(9, 0)),
        "TIFF");
    EXPECT_EQ(floatRgb.openStatus, FFL_ERR_UNSUPPORTED);
}

}  // namespace
