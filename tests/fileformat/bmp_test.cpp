// The BMP module: round trips for every class it writes, the BMP suite and
// other real files, crafted run-length data, and damaged files.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ffl_helpers.h"
#include "reference_reader.h"
#include "test_support.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

class BmpTest : public StoreTest {};

// Builds a reproducible image: the same seed gives the same rows, because the output of
// std::mt19937 is fixed by the standard. Each row holds random bytes, so swapped lines, shifted
// pixels or mixed-up channels show as a mismatch. rows[0] is the top line.
ToWrite Pattern(int32_t width, int32_t height, int32_t colorClass, uint32_t seed) {
    ToWrite image;
    image.width = width;
    image.height = height;
    image.colorClass = colorClass;
    image.bits = colorClass == 0 ? 1 : 8;
    std::mt19937 random(seed);
    // The row length comes from the library's own FflLineBytes, so the rows carry no file padding
    // and can be compared with decoded rows byte for byte.
    size_t bytes = FflLineBytes(colorClass, image.bits, width);
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(bytes);
        for (auto &b : row) b = static_cast<uint8_t>(random());
        // The bits beyond the width are not pixels: a reader gives them clear.
        if (colorClass == 0 && (width & 7)) row.back() &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
        // For a 33-pixel bilevel line the mask keeps 33 & 7 = 1 bit of the last byte, 0x80. A
        // width of 64 leaves no spare bits and is not masked.
        image.rows.push_back(row);
    }
    return image;
}

// Fills 256 RGB triples with bytes that wrap modulo 256. Entry 0 is (0, 7, 14) and entry 1 is (22,
// 29, 36), so the three channels of an entry differ and swapping red and blue on either the way
// out or the way in would be noticed.
std::vector<uint8_t> TestPalette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7 + i / 3);
    return palette;
}

// One combination of pixel class, size and route. memory selects a memory image instead of a file,
// and v5 sets bmpOption, which asks for the 124-byte header in place of the 40-byte one.
struct RoundTrip {
    int32_t colorClass, width, height;
    bool memory, v5;
};

class BmpRoundTrip : public BmpTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(BmpRoundTrip, PixelsPaletteAndResolutionComeBack) {
    const RoundTrip c = GetParam();
    ToWrite image = Pattern(c.width, c.height, c.colorClass, 17u + c.width);
    std::vector<uint8_t> palette = TestPalette();
    // Only a class 2 image gets a palette. The image keeps a bare pointer, so the palette vector
    // has to outlive the write; it is also the yardstick for the comparison at the end.
    if (c.colorClass == 2) image.palette = palette.data();
    // Two different values, so a writer or reader that exchanged the horizontal and vertical
    // resolution would fail.
    image.dpi[0] = 300;
    image.dpi[1] = 72;
    image.bmpOption = c.v5;
    std::string path = TempPath("bmp_round_trip.bmp");
    FflMemoryImage memory{};
    // A null memory pointer sends the image to path, otherwise it goes into the memory image.
    // Reading below has to take the same route.
    ASSERT_EQ(WriteFfl("FLTBMP32.DLL", image, path, c.memory ? &memory : nullptr), 0);
    Decoded d = c.memory ? ReadFflMemory("BMP", memory) : ReadFfl("BMP", path);
    // Freed before the assertions, so a failing one cannot leak the image. In the file case the
    // record is still all zero and freeing it does nothing.
    FflFreeMemory(&memory);
    ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    // Line order 1 means that the file stores its bottom line first. The decoded rows are
    // nevertheless top line first, which is why they can be compared with image.rows directly.
    EXPECT_EQ(d.lineOrder, 1);
    EXPECT_EQ(d.dpi[0], 300);
    EXPECT_EQ(d.dpi[1], 72);
    switch (c.colorClass) {
    case 0:
        // A black and white palette is absorbed into the bits, so the image comes back as plain
        // bilevel with no palette to report.
        EXPECT_EQ(d.colorClass, 0);
        EXPECT_EQ(d.bits, 1);
        EXPECT_FALSE(d.hasPalette);
        break;
    case 1: {
        // Gray is written as indices into a gray ramp.
        EXPECT_EQ(d.colorClass, 2);
        ASSERT_TRUE(d.hasPalette);
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(d.palette[3 * i + k], i);
        break;
    }
    case 2:
        EXPECT_EQ(d.colorClass, 2);
        ASSERT_TRUE(d.hasPalette);
        EXPECT_EQ(d.palette, palette);
        break;
    case 3: EXPECT_EQ(d.colorClass, 3); break;
    }
    // This holds for gray too, although its class changed: entry i of the ramp is gray level i, so
    // the indices equal the gray values that were written.
    EXPECT_EQ(d.rows, image.rows);
}

// The sizes cover different amounts of line padding. A 24-bit line of 5 pixels has 15 bytes and
// needs 1 more to reach a multiple of four, one of 99 pixels has 297 and needs 3, and a bilevel
// line of 64 pixels fills its 8 bytes exactly.
INSTANTIATE_TEST_SUITE_P(Classes, BmpRoundTrip,
                         ::testing::Values(RoundTrip{0, 1, 1, false, false}, RoundTrip{0, 7, 3, true, false},
                                           RoundTrip{0, 33, 5, false, true}, RoundTrip{0, 64, 2, true, true},
                                           RoundTrip{1, 1, 1, false, false}, RoundTrip{1, 13, 4, true, true},
                                           RoundTrip{2, 3, 7, false, false}, RoundTrip{2, 130, 3, true, true},
                                           RoundTrip{3, 1, 1, true, false}, RoundTrip{3, 5, 6, false, false},
                                           RoundTrip{3, 99, 4, true, true}));

// The header stores whole pixels per metre, so both directions must round to the nearest. 1 dpi is
// 39.37 per metre and is stored as 39; reading gives 39 * 0.0254 = 0.99, which truncation would
// turn into 0.
TEST_F(BmpTest, ResolutionSurvivesEveryDpiOfTheLoadersRange) {
    ToWrite image = Pattern(1, 1, 3, 1);
    for (int32_t dpi = 1; dpi <= 3000; ++dpi) {
        image.dpi[0] = dpi;
        // The vertical value runs from 3000 down to 1 while the horizontal one climbs. Their sum
        // is odd, so the two are never equal and an exchange of the axes is caught at each step.
        image.dpi[1] = 3001 - dpi;
        FflMemoryImage memory{};
        ASSERT_EQ(WriteFfl("BMP", image, "", &memory), 0);
        Decoded d = ReadFflMemory("BMP", memory);
        FflFreeMemory(&memory);
        ASSERT_EQ(d.dpi[0], dpi);
        ASSERT_EQ(d.dpi[1], 3001 - dpi);
    }
}

// Checks the bytes themselves, because a round trip would also pass if writer and reader shared
// the same wrong offset or byte order.
TEST_F(BmpTest, FileFieldsAreWhatTheHeaderDescribes) {
    ToWrite image = Pattern(3, 2, 3, 5);
    image.dpi[0] = 75;  // 2953 pixels per metre
    FflMemoryImage memory{};
    ASSERT_EQ(WriteFfl("BMP", image, "", &memory), 0);
    ASSERT_GE(memory.size, 54u);
    const uint8_t *p = memory.data;
    // Reads a little-endian 32-bit field. The lambda captures p by reference, so after p is
    // pointed at the second image further down, the same lambda reads that one. The top byte is
    // widened to unsigned before its shift, since 255 << 24 does not fit a signed int.
    auto le32 = [&](size_t at) {
        return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
    };
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    EXPECT_EQ(le32(2), memory.size);
    // Pixel data start after the 14-byte file header and the 40-byte info header; a 24-bit image
    // has no palette between them.
    EXPECT_EQ(le32(10), 54u);
    EXPECT_EQ(le32(14), 40u);  // no 0x4401: the 40-byte header
    // The horizontal resolution lies 24 bytes into the info header, the vertical one 28. 75 dpi is
    // 75 / 0.0254 = 2952.76 pixels per metre, which rounds up to 2953.
    EXPECT_EQ(le32(14 + 24), 2953u);
    EXPECT_EQ(le32(14 + 28), 0u);  // not given
    // Three pixels take 9 bytes, padded to 12, and there are two lines, so the file has 78 bytes.
    EXPECT_EQ(memory.size, 54u + 2 * 12);
    // Bottom line first, blue first.
    EXPECT_EQ(p[54], image.rows[1][2]);
    EXPECT_EQ(p[56], image.rows[1][0]);
    FflFreeMemory(&memory);

    image.bmpOption = true;
    // The memory record was freed and so is empty again, and can take the second image.
    ASSERT_EQ(WriteFfl("FLTBMP32.DLL", image, "", &memory), 0);
    p = memory.data;
    EXPECT_EQ(le32(14), 124u);
    EXPECT_EQ(le32(14 + 56), 0x73524742u);  // sRGB
    // 14 + 124 = 138: the longer header moves the pixels, so readers must go by this field and not
    // assume 54.
    EXPECT_EQ(le32(10), 138u);
    FflFreeMemory(&memory);
}

// Entry 0 must be black and entry 1 white, each stored as blue, green, red and a zero byte. The 8
// table bytes put the pixels at 54 + 8 = 62, where the bits appear unchanged, because a set bit
// already means white.
TEST_F(BmpTest, BilevelIsWrittenWithBlackThenWhite) {
    ToWrite image = Pattern(10, 1, 0, 3);
    FflMemoryImage memory{};
    ASSERT_EQ(WriteFfl("BMP", image, "", &memory), 0);
    const uint8_t *palette = memory.data + 54;
    EXPECT_EQ(std::vector<uint8_t>(palette, palette + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(memory.data[62], image.rows[0][0]);
    FflFreeMemory(&memory);
}

// Covers gray deeper than 8 bits, bilevel at the wrong depth and colour classes the writer does
// not take. The images carry no rows, as the refusal depends on their description alone.
TEST_F(BmpTest, WriterRefusesWhatBmpCannotHold) {
    struct Case {
        int32_t colorClass, bits, status;
    } cases[] = {{1, 12, FFL_ERR_UNSUPPORTED}, {1, 16, FFL_ERR_UNSUPPORTED}, {1, 32, FFL_ERR_UNSUPPORTED},
                 {0, 8, FFL_ERR_UNSUPPORTED},  {4, 8, FFL_ERR_UNSUPPORTED},  {5, 8, FFL_ERR_UNSUPPORTED}};
    for (const Case &c : cases) {
        ToWrite image;
        image.width = image.height = 2;
        image.colorClass = c.colorClass;
        image.bits = c.bits;
        std::string path = TempPath("bmp_refused.bmp");
        EXPECT_EQ(WriteFfl("BMP", image, path), c.status) << c.colorClass << "/" << c.bits;
        // The path is shared by the cases, so a file left by one of them would also be found by
        // the next.
        EXPECT_FALSE(fs::exists(path)) << "a refused file is not left behind";
    }
    // 65535 x 65535 at 24 bits is beyond the 32-bit sizes of the header.
    ToWrite huge;
    // A line of 65535 pixels has 196605 bytes, padded to 196608. Times 65535 lines that is about
    // 12.9 billion bytes, while a 32-bit field ends near 4.29 billion. No rows are allocated, so
    // the test itself stays cheap.
    huge.width = huge.height = 65535;
    huge.colorClass = 3;
    FflMemoryImage memory{};
    EXPECT_EQ(WriteFfl("BMP", huge, "", &memory), FFL_ERR_TOO_LARGE);
    EXPECT_EQ(memory.data, nullptr);
}

// Calls the library directly instead of through the helpers, because the answers to single FflInfo
// calls are what matters. Writing answers FFL_NOT_SUPPORTED and reading FFL_NOT_HELD, and neither
// answer spoils the image: the line is still written and the record still closes with 0.
TEST_F(BmpTest, TextsHaveNoPlace) {
    FflRecord record{};
    record.formatName = "BMP";
    record.width = record.height = 1;
    record.colorClass = 3;
    record.bitsPerSample = 8;
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_WRITE_MEMORY), 0);
    char text[] = "hello";
    for (int32_t code : {4, 6, 8, 9}) EXPECT_EQ(FflInfo(&record, code, 0, 0, text), FFL_NOT_SUPPORTED);
    uint8_t pixel[3] = {1, 2, 3};
    ASSERT_EQ(FflWriteLine(&record, pixel, 1), 0);
    ASSERT_EQ(FflClose(&record), 0);
    // The same record and descriptor are opened again, now for reading what the first pass left in
    // memory.
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_READ_MEMORY), 0);
    int32_t length = 0;
    for (int32_t code : {4, 6, 8, 9}) {
        // Asking for the length must give the same answer as asking for the text, so a caller that
        // sizes its buffer first learns at once that there is nothing to fetch.
        EXPECT_EQ(FflInfo(&record, code | FFL_INFO_LENGTH, 0, 0, &length), FFL_NOT_HELD);
        EXPECT_EQ(FflInfo(&record, code, 0, 0, text), FFL_NOT_HELD);
    }
    EXPECT_EQ(FflClose(&record), 0);
    FflFreeMemory(&memory);
}

// ---- The BMP suite and other real files ------------------------------------

struct SuiteFile {
    const char *name;
    // lineOrder is 1 when the file stores the bottom line first and 0 when it stores the top line
    // first.
    int32_t colorClass, lineOrder;
};

// Fixes how each header maps to a pixel class. One-bit files become bilevel (0) except pal1bg,
// whose colours are not grays, while 4- and 8-bit files stay palette images (2) and the deeper
// ones become true colour (3).
TEST_F(BmpTest, SuiteGoodFilesReadAsTheirHeadersSay) {
    const SuiteFile files[] = {
        {"pal1.bmp", 0, 1},          {"pal1bg.bmp", 2, 1},       {"pal1wb.bmp", 0, 1},
        {"pal4.bmp", 2, 1},          {"pal4gs.bmp", 2, 1},       {"pal4rle.bmp", 2, 1},
        {"pal8-0.bmp", 2, 1},        {"pal8.bmp", 2, 1},         {"pal8gs.bmp", 2, 1},
        {"pal8nonsquare.bmp", 2, 1}, {"pal8os2.bmp", 2, 1},      {"pal8rle.bmp", 2, 1},
        {"pal8topdown.bmp", 2, 0},   {"pal8v4.bmp", 2, 1},       {"pal8v5.bmp", 2, 1},
        {"pal8w124.bmp", 2, 1},      {"pal8w125.bmp", 2, 1},     {"pal8w126.bmp", 2, 1},
        {"rgb16-565.bmp", 3, 1},     {"rgb16-565pal.bmp", 3, 1}, {"rgb16.bmp", 3, 1},
        {"rgb16bfdef.bmp", 3, 1},    {"rgb24.bmp", 3, 1},        {"rgb24pal.bmp", 3, 1},
        {"rgb32.bmp", 3, 1},         {"rgb32bf.bmp", 3, 1},      {"rgb32bfdef.bmp", 3, 1},
    };
    for (const SuiteFile &f : files) {
        Decoded d = ReadFfl("BMP", CorpusPath(std::string("bmpsuite/g/") + f.name));
        ASSERT_TRUE(d.ok()) << f.name << ": " << d.openStatus << " " << d.readStatus;
        EXPECT_EQ(d.colorClass, f.colorClass) << f.name;
        EXPECT_EQ(d.lineOrder, f.lineOrder) << f.name;
        // A palette is reported for class 2 only. True-colour files that carry a colour table,
        // such as rgb24pal, must still read as having none.
        EXPECT_EQ(d.hasPalette, f.colorClass == 2) << f.name;
    }
}

// Files the suite says look alike decode to the same pixels.
TEST_F(BmpTest, SuiteFilesThatShouldLookAlikeDecodeAlike) {
    const std::vector<std::vector<std::string>> groups = {
        {"g/pal8.bmp", "g/pal8-0.bmp", "g/pal8os2.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp",
         "g/pal8v5.bmp", "q/pal8offs.bmp", "q/pal8os2-hs.bmp", "q/pal8os2-sz.bmp", "q/pal8os2sp.bmp",
         "q/pal8os2v2-16.bmp", "q/pal8os2v2-40sz.bmp", "q/pal8os2v2.bmp", "q/pal8os2v2-sz.bmp",
         "q/pal8oversizepal.bmp"},
        {"g/pal4.bmp", "g/pal4rle.bmp"},
        {"g/pal1.bmp", "g/pal1wb.bmp"},
        {"g/rgb16.bmp", "g/rgb16bfdef.bmp", "q/rgb16faketrns.bmp"},
        {"g/rgb16-565.bmp", "g/rgb16-565pal.bmp"},
        {"g/rgb24.bmp", "g/rgb24pal.bmp", "g/rgb32.bmp", "g/rgb32bf.bmp", "g/rgb32bfdef.bmp",
         "q/rgb24largepal.bmp", "q/rgb32-xbgr.bmp", "q/rgb32h52.bmp", "q/rgb32fakealpha.bmp",
         "q/rgb24prof.bmp", "q/rgb24lprof.bmp"},
        // Alpha is not delivered, so these agree on their colour channels.
        {"q/rgba32-1.bmp", "q/rgba32-2.bmp", "q/rgba32h56.bmp", "q/rgba32abf.bmp"},
    };
    // The first file of a group is the yardstick for the others. The comparison uses Rgb() and not
    // the raw rows, since the members may reach the same colours by way of different depths,
    // palettes or masks.
    for (const auto &group : groups) {
        Decoded first = ReadFfl("BMP", CorpusPath("bmpsuite/" + group[0]));
        ASSERT_TRUE(first.ok()) << group[0];
        for (size_t i = 1; i < group.size(); ++i) {
            Decoded d = ReadFfl("BMP", CorpusPath("bmpsuite/" + group[i]));
            ASSERT_TRUE(d.ok()) << group[i] << ": " << d.openStatus << " " << d.readStatus;
            EXPECT_TRUE(d.Rgb() == first.Rgb()) << group[i] << " differs from " << group[0];
        }
    }
    // Bilevel files keep their meaning, not their bits: pal1wb stores the
    // inverse bits of pal1 with the inverse palette.
    EXPECT_EQ(ReadFfl("BMP", CorpusPath("bmpsuite/g/pal1wb.bmp")).rows,
              ReadFfl("BMP", CorpusPath("bmpsuite/g/pal1.bmp")).rows);
}

// The suite's own reference renderings, decoded by an independent reader.
TEST_F(BmpTest, SuiteFilesMatchTheirReferenceRenderings) {
    const std::pair<const char *, const char *> pairs[] = {
        {"g/pal1.bmp", "pal1.png"},           {"g/pal1bg.bmp", "pal1bg.png"},
        {"g/pal4.bmp", "pal4.png"},           {"g/pal4gs.bmp", "pal4gs.png"},
        {"g/pal8.bmp", "pal8.png"},           {"g/pal8gs.bmp", "pal8gs.png"},
        {"g/pal8w124.bmp", "pal8w124.png"},   {"g/pal8w125.bmp", "pal8w125.png"},
        {"g/pal8w126.bmp", "pal8w126.png"},   {"g/rgb24.bmp", "rgb24.png"},
        {"g/rgb16.bmp", "rgb16.png"},         {"g/rgb16-565.bmp", "rgb16-565.png"},
        {"q/pal2.bmp", "pal2.png"},           {"q/pal2color.bmp", "pal2color.png"},
        {"q/rgb16-231.bmp", "rgb16-231.png"}, {"q/rgb16-3103.bmp", "rgb16-3103.png"},
    };
    // (rgb32-7187's 18-bit channel is rounded to the nearest here, and
    // truncated by the rendering, so the two differ by one in places.)
    for (const auto &[bmp, png] : pairs) {
        Reference ref = ReadReference(CorpusPath(std::string("bmpsuite/html/") + png));
        // A missing reader skips the whole test, which is different from a reader that is present
        // but cannot read the picture; the latter fails on the next line.
        if (!ref.available) GTEST_SKIP() << "no independent reader installed";
        ASSERT_TRUE(ref.read) << png;
        Decoded d = ReadFfl("BMP", CorpusPath(std::string("bmpsuite/") + bmp));
        ASSERT_TRUE(d.ok()) << bmp;
        ASSERT_EQ(d.width, ref.width);
        ASSERT_EQ(d.height, ref.height);
        EXPECT_TRUE(d.Rgb() == ref.pixels) << bmp;
    }
}

// Here the reference is optional: where the independent reader gives nothing, the file only has to
// open and decode without an error.
TEST_F(BmpTest, RealFilesOfOtherSuitesRead) {
    const char *files[] = {"libtiff-test/rgb-3c-8b.bmp", "libtiff-test/palette-1c-8b.bmp",
                           "libjpeg-turbo/shira_bird8.bmp", "libjpeg-turbo/vgl_6434_0018a.bmp",
                           "libjpeg-turbo/vgl_6548_0026a.bmp"};
    for (const char *file : files) {
        Decoded d = ReadFfl("BMP", CorpusPath(file));
        ASSERT_TRUE(d.ok()) << file << ": " << d.openStatus << " " << d.readStatus;
        Reference ref = ReadReference(CorpusPath(file));
        if (ref.read) {
            EXPECT_TRUE(d.Rgb() == ref.pixels) << file;
        }
    }
    // The same picture as a PPM, through the other module.
    EXPECT_EQ(ReadFfl("BMP", CorpusPath("libtiff-test/rgb-3c-8b.bmp")).Rgb(),
              ReadFfl("PNM", CorpusPath("libtiff-test/rgb-3c-8b.ppm")).Rgb());
}

TEST_F(BmpTest, HeaderMatrixOfImageRsReadsAndTopDownTwinsAgree) {
    for (const auto &entry : fs::directory_iterator(CorpusPath("image-rs/bmp"))) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".bmp") continue;
        // Decoding comes before the check for "invalid" in the name, so those files are run
        // through the reader as well, though no particular status is asked of them.
        Decoded d = ReadFfl("BMP", entry.path().string());
        if (name.find("invalid") != std::string::npos) continue;  // read or refused, safely
        ASSERT_TRUE(d.ok()) << name << ": " << d.openStatus << " " << d.readStatus;
        Reference ref = ReadReference(entry.path().string());
        // Readers differ on alpha, and on how 4-, 5- and 6-bit channels become
        // bytes (this library rounds, as the BMP suite's renderings do).
        bool comparable = name.find("A") == std::string::npos && name.find("_R5") == std::string::npos &&
                          name.find("_R4") == std::string::npos;
        // Files left out of the pixel comparison have still been decoded, and still go on to the
        // twin check below.
        if (ref.read && comparable) {
            EXPECT_TRUE(d.Rgb() == ref.pixels) << name;
        }
        size_t twin = name.find("_Top_Down");
        if (twin == std::string::npos) continue;
        // Cuts the name at the marker to find the partner: "X_Top_Down.bmp" is compared with
        // "X.bmp". The files store their lines in opposite order, and equal rows show that both
        // are delivered top line first.
        Decoded bottomUp = ReadFfl("BMP", CorpusPath("image-rs/bmp/" + name.substr(0, twin) + ".bmp"));
        EXPECT_EQ(d.lineOrder, 0) << name;
        EXPECT_EQ(bottomUp.lineOrder, 1) << name;
        EXPECT_TRUE(d.rows == bottomUp.rows) << name;
    }
}

TEST_F(BmpTest, BadFilesAreRefusedOrReadSafely) {
    const std::pair<const char *, int32_t> refused[] = {
        {"badbitcount.bmp", FFL_ERR_DAMAGED},    {"badheadersize.bmp", FFL_ERR_DAMAGED},
        {"badpalettesize.bmp", FFL_ERR_DAMAGED}, {"badplanes.bmp", FFL_ERR_DAMAGED},
        {"badwidth.bmp", FFL_ERR_DAMAGED},       {"reallybig.bmp", FFL_ERR_TOO_LARGE},
        {"shortfile.bmp", FFL_ERR_DAMAGED},      {"rletopdown.bmp", FFL_ERR_UNSUPPORTED},
    };
    // The open itself must refuse these files, with the exact status, so that a caller can tell a
    // damaged file from one that is too large or of an unsupported kind.
    for (const auto &[name, status] : refused)
        EXPECT_EQ(ReadFfl("BMP", CorpusPath(std::string("bmpsuite/b/") + name)).openStatus, status) << name;
    // The rest: whatever they give, nothing is read or written out of bounds
    // (the sanitizer build watches) and the answer is a status.
    for (const auto &entry : fs::directory_iterator(CorpusPath("bmpsuite/b"))) {
        // Goes through the whole folder, including the files refused above. The read status -2 is
        // the mark for a line that was written beyond its buffer.
        Decoded d = ReadFfl("BMP", entry.path().string());
        EXPECT_NE(d.readStatus, -2) << "wrote past the line: " << entry.path();
    }
    EXPECT_NE(ReadFfl("BMP", CorpusPath("bmpsuite/x/ba-bm.bmp")).openStatus, 0);
    // Read by its own path because the loop over image-rs/bmp does not descend into subfolders.
    EXPECT_NE(ReadFfl("BMP", CorpusPath("image-rs/bmp/lenient/rle_overflow.bmp")).readStatus, -2);
}

// Valid files that use a compression or depth the module does not handle must be reported as
// unsupported, not as damaged. For the remaining ones either answer is accepted when opening, but
// a file that opens must then deliver all its lines.
TEST_F(BmpTest, QuestionableFilesReadOrAreRefusedWithAStatus) {
    const std::pair<const char *, int32_t> refused[] = {
        {"pal1huffmsb.bmp", FFL_ERR_UNSUPPORTED}, {"rgb24jpeg.bmp", FFL_ERR_UNSUPPORTED},
        {"rgb24png.bmp", FFL_ERR_UNSUPPORTED},    {"rgb24rle24.bmp", FFL_ERR_UNSUPPORTED},
        {"rgba64.bmp", FFL_ERR_UNSUPPORTED},
    };
    for (const auto &[name, status] : refused)
        EXPECT_EQ(ReadFfl("BMP", CorpusPath(std::string("bmpsuite/q/") + name)).openStatus, status) << name;
    for (const auto &entry : fs::directory_iterator(CorpusPath("bmpsuite/q"))) {
        Decoded d = ReadFfl("BMP", entry.path().string());
        if (d.openStatus == 0) {
            EXPECT_EQ(d.readStatus, 0) << entry.path();
        }
    }
}

// ---- Crafted files ------------------------------------------------------

// A BMP with a 40-byte header, the given palette and pixel bytes.
std::vector<uint8_t> CraftBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                              const std::vector<uint32_t> &palette, const std::vector<uint8_t> &pixels) {
    // The buffer starts as zeros, and the fields not set below stay zero, among them the file size
    // at offset 2 and the resolution. The tests that expect such a file to read thus also show
    // that a zero file size is accepted.
    std::vector<uint8_t> f(54);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    // The pixels follow the table directly. With compression 3 the same table carries the channel
    // masks, which stand right after a 40-byte header.
    put32(10, static_cast<uint32_t>(54 + 4 * palette.size()));
    put32(14, 40);
    // The cast keeps the bit pattern, so a negative height such as -65536 arrives in the file as
    // 0xFFFF0000, the mark of a top-down image.
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    f[26] = 1;
    f[28] = static_cast<uint8_t>(bits);
    put32(30, compression);
    put32(46, static_cast<uint32_t>(palette.size()));
    // Little-endian output puts the lowest byte first, which is blue in a BMP table: 0x0000FF
    // becomes FF 00 00 00 and is pure blue.
    for (uint32_t bgr : palette)
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(bgr >> (8 * i)));
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// Wraps the vector's own bytes in a memory image without copying them. The const_cast only
// satisfies the pointer type. The record does not own the data, so it is not passed to
// FflFreeMemory, and the vector must live until the read returns.
Decoded ReadBytes(const std::vector<uint8_t> &bytes) {
    FflMemoryImage memory{};
    memory.data = const_cast<uint8_t *>(bytes.data());
    memory.size = bytes.size();
    return ReadFflMemory("BMP", memory);
}

TEST_F(BmpTest, OneBitFilesAreBilevelWhenTheirColoursAreGrays) {
    // 0xA5 is 1010 0101 and the image is 4 pixels wide, so only 1010 counts. As stored it gives
    // 0xA0, inverted 0x50. As a palette image it takes one byte per pixel, and the first index is
    // 1.
    const std::vector<uint8_t> pixels = {0xA5, 0, 0, 0};
    struct Case {
        std::vector<uint32_t> palette;
        int32_t colorClass;
        uint8_t firstByte;
    } cases[] = {
        {{0x000000, 0xFFFFFF}, 0, 0xA0},  // index 1 is white: bits as stored
        {{0xFFFFFF, 0x000000}, 0, 0x50},  // index 1 is black: inverted
        {{0xC0C0C0, 0x404040}, 0, 0x50},  // two grays, the first brighter
        {{0x0000FF, 0x00FF00}, 2, 1},     // colours stay a palette image
    };
    for (const Case &c : cases) {
        Decoded d = ReadBytes(CraftBmp(4, 1, 1, 0, c.palette, pixels));
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.colorClass, c.colorClass);
        EXPECT_EQ(d.rows[0][0], c.firstByte);  // padding bits beyond the 4 pixels are clear
    }
}

TEST_F(BmpTest, RunLengthDataNeverLeaveTheLine) {
    // The colours do not matter, as the rows are compared as indices. Some cases use 5 or 7,
    // beyond this 4-entry table, and expect them back unchanged.
    const std::vector<uint32_t> palette(4, 0);
    struct Case {
        const char *what;
        int32_t width, height;
        bool fourBit;
        // Pairs of count and value. A count of 0 starts an escape: 0 ends the line, 1 ends the
        // image, 2 moves right and up by the next two bytes, and a larger number announces that
        // many literal pixels. In the second case all 5 literals and their padding byte must be
        // consumed although only 3 fit, or the next pair would be read from the wrong place.
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> rows;  // top line first
        // Data that stop inside a line are damage, but data that stop after the last complete line
        // are accepted even without an end marker.
        int32_t status;
    } cases[] = {
        {"run past the end of the line is cut",
         4,
         2,
         false,
         {10, 1, 0, 0, 2, 2, 0, 1},
         {{2, 2, 0, 0}, {1, 1, 1, 1}},
         0},
        {"literal past the end is cut, its bytes consumed",
         3,
         2,
         false,
         {0, 5, 1, 2, 3, 3, 3, 0, 0, 0, 1, 2, 0, 1},
         {{2, 0, 0}, {1, 2, 3}},
         0},
        {"delta below the image ends it", 2, 2, false, {1, 3, 0, 2, 5, 200, 1, 1}, {{0, 0}, {3, 0}}, 0},
        {"delta right and down",
         4,
         3,
         false,
         {1, 5, 0, 2, 1, 1, 1, 7, 0, 1},
         {{0, 0, 0, 0}, {0, 0, 7, 0}, {5, 0, 0, 0}},
         0},
        {"delta far right drops the rest of the line",
         4,
         2,
         false,
         {0, 2, 250, 1, 3, 7, 0, 1},
         {{0, 0, 0, 0}, {0, 0, 0, 0}},
         0},
        {"four-bit runs alternate nibbles", 5, 1, true, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}, 0},
        {"four-bit literal with padding", 3, 1, true, {0, 3, 0x31, 0x20, 0, 1}, {{3, 1, 2}}, 0},
        {"data that stop inside a line", 4, 2, false, {2, 1}, {}, FFL_ERR_DAMAGED},
        {"data that stop after complete lines", 2, 1, false, {2, 1}, {{1, 1}}, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> pal = c.fourBit ? std::vector<uint32_t>(16, 0) : palette;
        // Compression 2 is the run-length form for 4 bits and 1 the form for 8 bits; a mismatch of
        // depth and compression would be refused at opening.
        Decoded d = ReadBytes(CraftBmp(c.width, c.height, c.fourBit ? 4 : 8, c.fourBit ? 2 : 1, pal, c.data));
        // Opening succeeds even for data that stop too early, because the shortage shows only when
        // the lines are decoded.
        ASSERT_EQ(d.openStatus, 0) << c.what;
        EXPECT_EQ(d.readStatus, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(d.rows, c.rows) << c.what;
        }
    }
}

TEST_F(BmpTest, CraftedDelta) {
    // Row 0 (bottom): index 1 at x 0; delta (2, 1) to x 3 of row 1 (the top).
    Decoded d = ReadBytes(CraftBmp(5, 2, 8, 1, {0, 0}, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}));
    ASSERT_TRUE(d.ok());
    // rows[0] is the top line although it comes second in the file. Pixels passed over by the
    // delta read as index 0.
    EXPECT_EQ(d.rows[0], (std::vector<uint8_t>{0, 0, 0, 2, 0}));
    EXPECT_EQ(d.rows[1], (std::vector<uint8_t>{1, 0, 0, 0, 0}));
}

TEST_F(BmpTest, CraftedHeadersAreChecked) {
    // Enough pixel bytes for the small images. The 65536-pixel cases get the same 64 bytes and
    // must still answer "too large", so the limit on the dimensions has to be tested before the
    // amount of data.
    const std::vector<uint8_t> pixels(64, 0);
    struct Case {
        // A few cases sit on an edge: INT32_MIN has no positive counterpart in 32 bits, so its
        // height cannot simply be negated, and the mask 0x5 is binary 101, whose set bits are not
        // adjacent. A 16 x 4 image with 63 bytes lacks a real pixel, not just padding.
        const char *what;
        std::vector<uint8_t> file;
        int32_t status;
    } cases[] = {
        {"zero width", CraftBmp(0, 1, 8, 0, {0}, pixels), FFL_ERR_DAMAGED},
        {"zero height", CraftBmp(1, 0, 8, 0, {0}, pixels), FFL_ERR_DAMAGED},
        {"width beyond 65535", CraftBmp(65536, 1, 8, 0, {0}, pixels), FFL_ERR_TOO_LARGE},
        {"height beyond 65535 top-down", CraftBmp(1, -65536, 8, 0, {0}, pixels), FFL_ERR_TOO_LARGE},
        {"most negative height", CraftBmp(1, INT32_MIN, 8, 0, {0}, pixels), FFL_ERR_TOO_LARGE},
        {"pixels missing", CraftBmp(16, 4, 8, 0, {0}, std::vector<uint8_t>(63)), FFL_ERR_DAMAGED},
        {"RLE8 on 4 bits", CraftBmp(1, 1, 4, 1, {0}, pixels), FFL_ERR_DAMAGED},
        {"bitfields on 24 bits", CraftBmp(1, 1, 24, 3, {}, pixels), FFL_ERR_DAMAGED},
        {"scattered masks", CraftBmp(1, 1, 16, 3, {0x5, 0x30, 0xC0}, pixels), FFL_ERR_DAMAGED},
        {"no masks at all", CraftBmp(1, 1, 32, 3, {0, 0, 0}, pixels), FFL_ERR_DAMAGED},
        {"not a bitmap", std::vector<uint8_t>{'B', 'A', 0, 0}, FFL_ERR_DAMAGED},
        {"empty", std::vector<uint8_t>{}, FFL_ERR_DAMAGED},
    };
    // Only the open status is looked at: a bad header has to be refused before a line is asked
    // for.
    for (const Case &c : cases) EXPECT_EQ(ReadBytes(c.file).openStatus, c.status) << c.what;
    // The last line may lack its padding; a 16 x 4 8-bit file needs exactly 64.
    EXPECT_TRUE(ReadBytes(CraftBmp(15, 4, 8, 0, {0}, std::vector<uint8_t>(63))).ok());
}

// Every prefix and many random corruptions of real files give a status and
// stay inside their buffers (the sanitizer build makes that a hard check).
TEST_F(BmpTest, TruncatedAndCorruptedFilesAreSafe) {
    const char *files[] = {"g/pal1.bmp",  "g/pal4rle.bmp", "g/pal8rle.bmp", "g/rgb16-565.bmp",
                           "g/rgb24.bmp", "g/rgb32bf.bmp", "g/pal8os2.bmp", "g/pal8v5.bmp"};
    // A fixed seed, so a failing trial comes back with the same bytes on the next run.
    std::mt19937 random(2024);
    for (const char *file : files) {
        std::vector<uint8_t> original = FileBytes(CorpusPath(std::string("bmpsuite/") + file));
        ASSERT_FALSE(original.empty());
        // Cuts at each length up to 16, then in steps that grow with the position (18, 20 and so
        // on, later about a sixteenth more each time). The headers are covered densely and large
        // files stay affordable.
        for (size_t cut = 0; cut < original.size(); cut += 1 + cut / 16) {
            std::vector<uint8_t> shorter(original.begin(),
                                         original.begin() + static_cast<std::ptrdiff_t>(cut));
            Decoded d = ReadBytes(shorter);
            // With fewer than 54 bytes the two headers or the table after them are incomplete, so
            // success is ruled out. Longer prefixes may succeed, for example when only padding is
            // cut off.
            EXPECT_FALSE(d.ok() && cut < 54) << file << " cut at " << cut;
            EXPECT_NE(d.readStatus, -2);
        }
        for (int trial = 0; trial < 150; ++trial) {
            // Starts from a fresh copy, so the damage does not pile up from trial to trial.
            std::vector<uint8_t> damaged = original;
            int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // Mostly the headers and the table, where the counts live.
                size_t at = random() % 2 ? random() % 128 : random() % damaged.size();
                // The new byte may equal the old one, or a spot may be hit twice, so a trial can
                // change fewer bytes than planned. For this reason no failure is demanded, only
                // that no line is overrun.
                damaged[at] = static_cast<uint8_t>(random());
            }
            EXPECT_NE(ReadBytes(damaged).readStatus, -2);
        }
    }
}

}  // namespace
}  // namespace kep::test
