// The PNM module: round trips for every class and sample size it writes,
// real files of several suites, crafted headers, and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ffl_helpers.h"
#include "reference_reader.h"
#include "test_support.h"

namespace kep::test {
namespace {

class PnmTest : public StoreTest {};

// Builds an image whose rows should survive writing and reading byte for byte. Plain noise won't
// do for some classes, so the steps below bring the samples into the range the format can hold.
ToWrite Pattern(int32_t width, int32_t height, int32_t colorClass, int32_t bits, uint32_t seed) {
    ToWrite image;
    image.width = width;
    image.height = height;
    image.colorClass = colorClass;
    image.bits = bits;
    std::mt19937 random(seed);
    size_t bytes = FflLineBytes(colorClass, bits, width);
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(bytes);
        for (auto &b : row) b = static_cast<uint8_t>(random());
        // The reader clears the bits after the last pixel, so the source must have them clear too,
        // or whole rows would differ. Width 13 uses 5 bits of its second byte: mask 0xF8.
        if (colorClass == 0 && (width & 7)) row.back() &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
        if (colorClass == 1 && bits == 12)
            for (size_t i = 0; i < row.size(); i += 2) {
                // The writer limits 12-bit words to 4095; a larger one would come back changed.
                uint16_t word = static_cast<uint16_t>(random() % 4096);
                std::memcpy(&row[i], &word, 2);
            }
        if (colorClass == 1 && bits == 32)
            for (size_t i = 0; i < row.size(); i += 4) {
                // Gives finite values from -2000 to about 2295, where random bytes could also form
                // infinities or NaNs.
                float value = static_cast<float>(random()) / 1e6f - 2000.0f;
                std::memcpy(&row[i], &value, 4);
            }
        image.rows.push_back(row);
    }
    return image;
}

// One case of the round trip: what is written, whether it goes through memory or a file, and the
// magic and line order expected back.
struct RoundTrip {
    int32_t colorClass, bits, width, height;
    bool memory;
    const char *magic;
    int32_t lineOrder;
};

class PnmRoundTrip : public PnmTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PnmRoundTrip, PixelsComeBackExactly) {
    const RoundTrip c = GetParam();
    // The seed differs by width and sample size: width 9 with 8 bits gives 7 * 9 + 8 = 71.
    ToWrite image = Pattern(c.width, c.height, c.colorClass, c.bits, 7u * c.width + c.bits);
    std::string path = TempPath("pnm_round_trip.pnm");
    FflMemoryImage memory{};
    // Written under one module name and read back below under another, so both names must lead to
    // compatible handling.
    ASSERT_EQ(WriteFfl("FLTPNM32.DLL", image, path, c.memory ? &memory : nullptr), 0);
    std::vector<uint8_t> bytes = c.memory ? std::vector<uint8_t>(memory.data, memory.data + memory.size)
                                          : FileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
    Decoded d = c.memory ? ReadFflMemory("PNM", memory) : ReadFfl("PNM", path);
    // Must come after both uses of the buffer: bytes and d hold their own copies by now. For the
    // file cases the structure is still all zero.
    FflFreeMemory(&memory);
    ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
    EXPECT_EQ(d.colorClass, c.colorClass);
    EXPECT_EQ(d.bits, c.bits);
    EXPECT_EQ(d.lineOrder, c.lineOrder);
    EXPECT_FALSE(d.hasPalette);
    // The format has no place for a resolution, so the query must report that instead of inventing
    // a value.
    EXPECT_EQ(d.dpiStatus[0], FFL_NOT_HELD);
    // Rows are compared top line first in all cases; for the float files, stored bottom line
    // first, this also checks the mapping in both directions.
    EXPECT_EQ(d.rows, image.rows);
}

// Widths 1 and 13 leave one-bit rows with a partly used byte. The 32-bit cases expect line order 1
// because PFM stores the bottom line first.
INSTANTIATE_TEST_SUITE_P(
    Classes, PnmRoundTrip,
    ::testing::Values(RoundTrip{0, 1, 1, 1, false, "P4", 0}, RoundTrip{0, 1, 13, 5, true, "P4", 0},
                      RoundTrip{1, 8, 9, 4, false, "P5", 0}, RoundTrip{1, 12, 7, 3, true, "P5", 0},
                      RoundTrip{1, 16, 5, 6, false, "P5", 0}, RoundTrip{1, 16, 1, 1, true, "P5", 0},
                      RoundTrip{1, 32, 6, 4, false, "Pf", 1}, RoundTrip{1, 32, 3, 2, true, "Pf", 1},
                      RoundTrip{3, 8, 11, 3, false, "P6", 0}, RoundTrip{3, 8, 2, 9, true, "P6", 0}));

// Compares the complete output with literal bytes. A round trip alone would miss an error that the
// writer and the reader share, such as swapped bytes or inverted bits.
TEST_F(PnmTest, WrittenHeadersAndSamplesAreTheFormats) {
    struct Case {
        int32_t colorClass, bits;
        // One row as handed to the writer, with 16-bit words low byte first: 0x34, 0x12 is the
        // word 0x1234 and goes out as 12 34.
        std::vector<uint8_t> line;
        // For PBM the bits are inverted and the padding cleared: 0x50 becomes 0xAF, and with only
        // four pixels in use 0xA0. Samples with zero bytes are built with an explicit length,
        // since a plain literal would end at the first zero.
        std::string expected;
    } cases[] = {
        // Set bits are white, and a 1 in PBM is black.
        {0, 1, {0xF0}, std::string("P4\n4 1\n") + char(0x00)},
        {0, 1, {0x50}, std::string("P4\n4 1\n") + char(0xA0)},
        {1, 8, {0, 128, 255, 7}, std::string("P5\n4 1\n255\n") + std::string("\x00\x80\xff\x07", 4)},
        // 12-bit words big-endian, maxval 4095; a word above it is the brightest.
        {1,
         12,
         {0x01, 0x02, 0xFF, 0x0F, 0x00, 0x10, 0xFF, 0xFF},
         std::string("P5\n4 1\n4095\n") + std::string("\x02\x01\x0f\xff\x0f\xff\x0f\xff", 8)},
        {1,
         16,
         {0x34, 0x12, 0xFF, 0xFF, 0, 0, 1, 0},
         std::string("P5\n4 1\n65535\n") + std::string("\x12\x34\xff\xff\x00\x00\x00\x01", 8)},
    };
    for (const Case &c : cases) {
        ToWrite image;
        image.width = 4;
        image.height = 1;
        image.colorClass = c.colorClass;
        image.bits = c.bits;
        image.rows = {c.line};
        FflMemoryImage memory{};
        // The path is empty because it isn't used when memory is given.
        ASSERT_EQ(WriteFfl("PNM", image, "", &memory), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(memory.data), memory.size), c.expected);
        FflFreeMemory(&memory);
    }
}

TEST_F(PnmTest, PaletteImagesAreWrittenAsColour) {
    std::vector<uint8_t> palette(768);
    // Entry n starts at byte 3n, so index 1 is 252, 251, 250 and index 255, from byte 765 on, is
    // 2, 1, 0. All three components differ, which exposes a swapped order.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i % 256);
    ToWrite image;
    image.width = 3;
    image.height = 1;
    image.colorClass = 2;
    image.rows = {{0, 1, 255}};
    image.palette = palette.data();
    FflMemoryImage memory{};
    ASSERT_EQ(WriteFfl("PPM", image, "", &memory), 0);
    Decoded d = ReadFflMemory("PPM", memory);
    FflFreeMemory(&memory);
    ASSERT_TRUE(d.ok());
    // The palette is resolved on writing, so the file reads back as class 3 with no trace of the
    // indices.
    EXPECT_EQ(d.colorClass, 3);
    EXPECT_EQ(d.rows[0], (std::vector<uint8_t>{255, 254, 253, 252, 251, 250, 2, 1, 0}));
}

TEST_F(PnmTest, WriterRefusesWhatPnmCannotHold) {
    struct Case {
        int32_t colorClass, bits;
    } cases[] = {{0, 8}, {1, 1}, {1, 24}, {2, 4}, {3, 16}, {4, 8}, {5, 8}, {6, 8}};
    for (const Case &c : cases) {
        // The rows stay empty on purpose: the open itself must refuse, because WriteFfl would
        // otherwise go on to take a row that isn't there.
        ToWrite image;
        image.width = image.height = 1;
        image.colorClass = c.colorClass;
        image.bits = c.bits;
        FflMemoryImage memory{};
        EXPECT_EQ(WriteFfl("PNM", image, "", &memory), FFL_ERR_UNSUPPORTED) << c.colorClass << "/" << c.bits;
    }
    // Here the image itself is acceptable and only the attributes are refused. The calls are made
    // directly because WriteFfl hides a refused resolution.
    FflRecord record{};
    record.formatName = "PGM";
    record.width = record.height = 1;
    record.colorClass = 1;
    record.bitsPerSample = 8;
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    ASSERT_EQ(FflOpen(&record, &descriptor, FFL_WRITE_MEMORY), 0);
    int32_t dpi = 300;
    char text[] = "x";
    EXPECT_EQ(FflInfo(&record, FFL_INFO_RESOLUTION, 1, 0, &dpi), FFL_NOT_SUPPORTED);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_TEXT4, 0, 0, text), FFL_NOT_SUPPORTED);
    EXPECT_EQ(FflInfo(&record, FFL_INFO_BMP_OPTION, 16, 0, nullptr), FFL_NOT_SUPPORTED);
    // Closed without a line written; the result isn't checked, as only the attribute answers
    // matter here.
    FflClose(&record);
    FflFreeMemory(&memory);
}

// ---- Reading crafted files --------------------------------------------------

Decoded ReadText(const std::string &text) {
    FflMemoryImage memory{};
    // Points at the string's own bytes, so the text must live until the read is done and the image
    // must not be given to FflFreeMemory. The cast only fits the field's type.
    memory.data = reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()));
    memory.size = text.size();
    return ReadFflMemory("PNM", memory);
}

// Gives the words as bytes in the machine's own order, which is how 16-bit rows are delivered.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes(2 * words.size());
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// A maxval of 255, 4095 or 65535 leaves samples as stored; others are scaled to the next sample
// size and rounded to nearest. Maxval 15 turns 8 into 8 * 255 / 15 = 136, maxval 2 turns 1 into
// 127.5 and so 128, and maxval 1000 turns 1 into 65.5 and so 66.
TEST_F(PnmTest, SamplesAreDeliveredOnTheScaleOfTheirSampleSize) {
    struct Case {
        const char *what;
        std::string file;
        int32_t colorClass, bits;
        // One-bit rows are inverted against the file: the digits 1001 become 0110, or 0x60. The
        // raw byte 0xA0 of three pixels becomes 010 followed by cleared padding, or 0x40.
        std::vector<uint8_t> row;
    } cases[] = {
        {"plain PBM, digits run together", "P1\n# comment\n4 1\n1001", 0, 1, {0x60}},
        {"plain PBM with spaces", "P1 3 1 0 1 1", 0, 1, {0x80}},
        {"plain PGM maxval 255 as stored", "P2 3 1 255 0 17 255", 1, 8, {0, 17, 255}},
        {"plain PGM maxval 15 scaled, halves up", "P2 4 1 15 0 1 8 15", 1, 8, {0, 17, 136, 255}},
        {"maxval 2 rounds to the nearest", "P2 3 1 2 0 1 2", 1, 8, {0, 128, 255}},
        {"maxval 4095 is 12 bits as stored", "P2 3 1 4095 0 4095 1234", 1, 12, Words({0, 4095, 1234})},
        {"maxval 1000 scales to 16 bits", "P2 3 1 1000 0 1 1000", 1, 16, Words({0, 66, 65535})},
        {"raw 16-bit is big-endian", std::string("P5 2 1 65535\n\x12\x34\xab\xcd", 17), 1, 16,
         Words({0x1234, 0xABCD})},
        {"16-bit PPM is reduced to bytes",
         std::string("P6 1 1 65535\n\xff\xff\x80\x00\x00\x00", 19),
         3,
         8,
         {255, 128, 0}},
        {"plain PPM maxval 1", "P3 2 1 1 1 0 1 0 1 0", 3, 8, {255, 0, 255, 0, 255, 0}},
        {"comment right after the magic", "P5#x\n2 1 255\nAB", 1, 8, {'A', 'B'}},
        {"raw PBM inverts and clears padding", std::string("P4 3 1\n\xA0", 8), 0, 1, {0x40}},
    };
    for (const Case &c : cases) {
        Decoded d = ReadText(c.file);
        // Must stop the test on failure, because a failed open leaves no row 0 to look at below.
        ASSERT_TRUE(d.ok()) << c.what << ": " << d.openStatus << " " << d.readStatus;
        EXPECT_EQ(d.colorClass, c.colorClass) << c.what;
        EXPECT_EQ(d.bits, c.bits) << c.what;
        EXPECT_EQ(d.rows[0], c.row) << c.what;
    }
}

TEST_F(PnmTest, FloatFilesGiveTheirByteOrderByTheScaleSign) {
    // Negative zero equals zero as a number, so only a comparison of the bits shows that its sign
    // was kept.
    float a = 1.5f, b = -0.0f;
    uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    // Both spell out the bytes by shifting, whatever the machine's order: 1.5 is 0x3FC00000, so le
    // gives 00 00 C0 3F and be gives 3F C0 00 00.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // Bottom line first: the file's first line is the image's last.
    for (const std::string &file :
         {"Pf\n1 2\n-1.0\n" + le(ua) + le(ub), "Pf\n1 2\n2.5\n" + be(ua) + be(ub)}) {
        Decoded d = ReadText(file);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.colorClass, 1);
        EXPECT_EQ(d.bits, 32);
        EXPECT_EQ(d.lineOrder, 1);
        uint32_t top, bottom;
        std::memcpy(&top, d.rows[0].data(), 4);
        std::memcpy(&bottom, d.rows[1].data(), 4);
        // A negative scale means little-endian and a positive one big-endian. The size of the
        // scale isn't applied: with 2.5 the stored 1.5 still comes back as 1.5.
        EXPECT_EQ(bottom, ua);
        EXPECT_EQ(top, ub);
    }
}

// Separates what the open must find from what only shows line by line. Header errors and raw data
// that is too short fail the open; a bad or missing plain sample, or a raw sample above maxval,
// fails the read.
TEST_F(PnmTest, DamagedFilesAreRefused) {
    struct Case {
        const char *what;
        std::string file;
        // Where the open is expected to fail, the read status is just the -1 that Decoded starts
        // with and isn't compared.
        int32_t open, read;
    } cases[] = {
        {"not a PNM", "GIF89a", FFL_ERR_DAMAGED, -1},
        {"empty", "", FFL_ERR_DAMAGED, -1},
        {"P7 is not handled", "P7\nWIDTH 1\n", FFL_ERR_DAMAGED, -1},
        {"colour PFM", "PF\n1 1\n-1\n", FFL_ERR_UNSUPPORTED, -1},
        {"zero width", "P5 0 1 255\n", FFL_ERR_DAMAGED, -1},
        {"width beyond 65535", "P5 65536 1 255\n", FFL_ERR_TOO_LARGE, -1},
        {"a width of many digits", "P5 99999999999999999999999 1 255\n", FFL_ERR_TOO_LARGE, -1},
        {"negative size", "P6 -3 2 255\n", FFL_ERR_DAMAGED, -1},
        {"maxval 0", "P5 1 1 0\n\x00", FFL_ERR_DAMAGED, -1},
        {"maxval beyond 65535", "P5 1 1 65536\n\x00\x00", FFL_ERR_DAMAGED, -1},
        {"no white space after the header", "P5 1 1 255", FFL_ERR_DAMAGED, -1},
        {"raw data short", "P5 2 2 255\nabc", FFL_ERR_DAMAGED, -1},
        {"float scale zero", "Pf 1 1 0\n\x00\x00\x00\x00", FFL_ERR_DAMAGED, -1},
        {"float scale not a number", "Pf 1 1 abc\n\x00\x00\x00\x00", FFL_ERR_DAMAGED, -1},
        {"plain data short", "P2 2 2 255 1 2 3", 0, FFL_ERR_DAMAGED},
        {"plain sample above maxval", "P2 2 1 100 1 101", 0, FFL_ERR_DAMAGED},
        {"raw sample above maxval", "P5 2 1 100\n\x01\x65", 0, FFL_ERR_DAMAGED},
        {"plain PBM with a stray digit", "P1 2 1 0 2", 0, FFL_ERR_DAMAGED},
    };
    for (const Case &c : cases) {
        Decoded d = ReadText(c.file);
        EXPECT_EQ(d.openStatus, c.open) << c.what;
        if (c.open == 0) {
            EXPECT_EQ(d.readStatus, c.read) << c.what;
        }
    }
}

// ---- Real files ---------------------------------------------------------

TEST_F(PnmTest, RealFilesReadAsTheirHeadersSay) {
    // What each header promises. The list includes raw and plain forms and floats in both byte
    // orders, and each file of the pairs compared further down.
    struct File {
        const char *path;
        int32_t colorClass, bits, width, height;
    } files[] = {
        {"libtiff-test/minisblack-1c-8b.pgm", 1, 8, 157, 151},
        {"libtiff-test/miniswhite-1c-1b.pbm", 0, 1, 157, 151},
        {"libtiff-test/rgb-3c-8b.ppm", 3, 8, 157, 151},
        {"pillow/pnm/16_bit_binary.pgm", 1, 16, 20, 100},
        {"pillow/pnm/hopper.pfm", 1, 32, 128, 128},
        {"pillow/pnm/hopper_be.pfm", 1, 32, 128, 128},
        {"pillow/pnm/hopper.pnm", 3, 8, 128, 128},
        {"pillow/pnm/hopper.ppm", 3, 8, 128, 128},
        {"pillow/pnm/hopper_16bit.pgm", 1, 16, 128, 128},
        {"pillow/pnm/hopper_16bit_plain.pgm", 1, 16, 128, 128},
        {"pillow/pnm/hopper_1bit.pbm", 0, 1, 128, 128},
        {"pillow/pnm/hopper_1bit_plain.pbm", 0, 1, 128, 128},
        {"pillow/pnm/hopper_8bit.pgm", 1, 8, 128, 128},
        {"pillow/pnm/hopper_8bit.ppm", 3, 8, 128, 128},
        {"pillow/pnm/hopper_8bit_plain.pgm", 1, 8, 128, 128},
        {"pillow/pnm/hopper_8bit_plain.ppm", 3, 8, 128, 128},
        {"libjpeg-turbo/testorig.ppm", 3, 8, 227, 149},
        {"libjpeg-turbo/monkey16.pgm", 1, 16, 149, 227},
        {"image-rs/pbm/images/issue-794.pbm", 0, 1, 10, 10},
        {"image-rs/pbm/images/narrow.pbm", 0, 1, 1, 9},
    };
    for (const File &f : files) {
        Decoded d = ReadFfl("PNM", CorpusPath(f.path));
        // Stops at the first unreadable file. The pair comparison below relies on this: two failed
        // opens would both give empty rows and so compare equal.
        ASSERT_TRUE(d.ok()) << f.path << ": " << d.openStatus << " " << d.readStatus;
        EXPECT_EQ(d.colorClass, f.colorClass) << f.path;
        EXPECT_EQ(d.bits, f.bits) << f.path;
        EXPECT_EQ(d.width, f.width) << f.path;
        EXPECT_EQ(d.height, f.height) << f.path;
    }
    // Plain and raw forms of one picture agree; so do the two byte orders
    // of the float file (whose scales differ, and are not applied).
    const std::pair<const char *, const char *> twins[] = {
        {"hopper_16bit.pgm", "hopper_16bit_plain.pgm"},
        {"hopper_1bit.pbm", "hopper_1bit_plain.pbm"},
        {"hopper_8bit.pgm", "hopper_8bit_plain.pgm"},
        {"hopper_8bit.ppm", "hopper_8bit_plain.ppm"},
        {"hopper.pfm", "hopper_be.pfm"},
    };
    for (const auto &[a, b] : twins)
        EXPECT_TRUE(ReadFfl("PNM", CorpusPath(std::string("pillow/pnm/") + a)).rows ==
                    ReadFfl("PNM", CorpusPath(std::string("pillow/pnm/") + b)).rows)
            << a << " and " << b;
    // A PNG under a PNM name, and an absurd size, are refused.
    EXPECT_EQ(ReadFfl("PNM", CorpusPath("pillow/pnm/courB08.pbm")).openStatus, FFL_ERR_DAMAGED);
    // Any refusal will do here; which status it is isn't fixed.
    EXPECT_NE(ReadFfl("PNM", CorpusPath("pillow/pnm/negative_size.ppm")).openStatus, 0);
}

TEST_F(PnmTest, RealFilesMatchAnIndependentReader) {
    // Limited to one-bit, 8-bit gray and colour files, the classes that Rgb() can bring to the
    // reference's three bytes per pixel.
    const char *files[] = {"libtiff-test/minisblack-1c-8b.pgm", "libtiff-test/miniswhite-1c-1b.pbm",
                           "libtiff-test/rgb-3c-8b.ppm",        "pillow/pnm/hopper_8bit_plain.ppm",
                           "pillow/pnm/hopper_1bit_plain.pbm",  "libjpeg-turbo/testorig.ppm",
                           "image-rs/pbm/images/narrow.pbm"};
    for (const char *file : files) {
        Reference ref = ReadReference(CorpusPath(file));
        if (!ref.available) GTEST_SKIP() << "no independent reader installed";
        ASSERT_TRUE(ref.read) << file;
        Decoded d = ReadFfl("PNM", CorpusPath(file));
        ASSERT_TRUE(d.ok()) << file;
        EXPECT_TRUE(d.Rgb() == ref.pixels) << file;
    }
    // 16-bit gray, word for word.
    Reference ref = ReadReference(CorpusPath("pillow/pnm/hopper_16bit.pgm"));
    // If the reader can't read the file, or gives it in another mode, this comparison is left out
    // without failing the test.
    if (ref.read && ref.mode == "I16") {
        Decoded d = ReadFfl("PNM", CorpusPath("pillow/pnm/hopper_16bit.pgm"));
        std::vector<uint8_t> all;
        // Joins the rows without gaps to match the reference's single block of words.
        for (const auto &row : d.rows) all.insert(all.end(), row.begin(), row.end());
        EXPECT_TRUE(all == ref.pixels);
    }
}

// Damages real files in two ways, by cutting them and by changing their first bytes. Status -2 is
// the mark ReadOpened sets when a module writes beyond its line, so it must not appear however bad
// the input is.
TEST_F(PnmTest, TruncatedAndCorruptedFilesAreSafe) {
    const char *files[] = {"pillow/pnm/hopper_8bit_plain.pgm", "pillow/pnm/hopper_1bit_plain.pbm",
                           "pillow/pnm/hopper_16bit.pgm", "pillow/pnm/hopper.pfm",
                           "libtiff-test/rgb-3c-8b.ppm"};
    std::mt19937 random(99);
    for (const char *file : files) {
        std::vector<uint8_t> original = FileBytes(CorpusPath(file));
        // An empty file would make the cutting loop do nothing and the index below divide by zero.
        ASSERT_FALSE(original.empty());
        std::string text(original.begin(), original.end());
        // The step grows with the position: each length from 0 to 8 is tried, then 10, 12, 14, 16,
        // 19 and so on. Headers are cut finely, while long files still need few reads.
        for (size_t cut = 0; cut < text.size(); cut += 1 + cut / 8) {
            Decoded d = ReadText(text.substr(0, cut));
            EXPECT_FALSE(d.ok()) << file << " cut at " << cut;
            EXPECT_NE(d.readStatus, -2);
        }
        for (int trial = 0; trial < 100; ++trial) {
            std::string damaged = text;
            // Picks up to three places among the first 24 bytes, where the header lies; the second
            // remainder keeps the index inside shorter files. The fixed seed makes the same damage
            // on each run.
            for (int i = 0; i < 3; ++i) damaged[random() % 24 % damaged.size()] = static_cast<char>(random());
            // The changed file may still be valid, for example when only a sample was hit, so
            // success and refusal are both accepted.
            EXPECT_NE(ReadText(damaged).readStatus, -2);
        }
    }
}

}  // namespace
}  // namespace kep::test
