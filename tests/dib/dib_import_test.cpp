// KepCreateImageFromDib: pixel layouts, headers, refusals and faults.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "files/dib_import.h"
#include "test_support.h"

namespace {

using kep::test::ImageBytes;
using kep::test::InfoOf;
using kep::test::PixelAt;
using kep::test::StoreTest;

// Builds Windows bitmaps byte by byte, imports each with KepCreateImageFromDib and compares the
// image, or the error code, with values worked out by hand. Header, Table and Append lay the parts
// out in storage order: header, colour table or masks, then rows. Import puts those bytes into a
// global block, runs the import and checks the block's lock count, and an Imported owns the handle
// that comes back. Later tests cut the bytes short, arm faults or read corpus files instead.
// Images have to be gone when a test ends, because the fixture checks that none survived.
class DibImportTest : public StoreTest {};

// ---- Building bitmaps ---------------------------------------------------------

void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
    // Shifting gives little-endian bytes on any host: 40 is stored as 28 00 00 00. Nothing grows
    // here, so `at` + 4 must lie within the vector.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t> &bytes, size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Tests fill this by position, so the order of the fields matters: {2, 1, 8, 0, 2, 108} is a 2 x 1
// bitmap of 8 bits, uncompressed, with two colours and a 108-byte header. A negative height asks
// for rows stored top-down.
struct DibHeader {
    int32_t width, height;
    uint16_t bitCount;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    // Header writes up to offset 35, so a value below 36 would make it write past its vector.
    uint32_t headerBytes = 40;
};

// Fields not written here stay zero. That includes the mask fields at 40, 44 and 48 of a longer
// header, which a test sets itself when it needs them.
std::vector<uint8_t> Header(const DibHeader &h) {
    std::vector<uint8_t> bytes(h.headerBytes, 0);
    Put32(bytes, 0, h.headerBytes);
    Put32(bytes, 4, static_cast<uint32_t>(h.width));
    Put32(bytes, 8, static_cast<uint32_t>(h.height));
    // The plane count, which is 1 in this format.
    Put16(bytes, 12, 1);
    Put16(bytes, 14, h.bitCount);
    Put32(bytes, 16, h.compression);
    Put32(bytes, 32, h.colorsUsed);
    return bytes;
}

// `more` must not be `bytes` itself, since a vector cannot insert a range of its own elements.
void Append(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Colour table entries from red, green, blue triples.
std::vector<uint8_t> Table(const std::vector<std::array<uint8_t, 3>> &rgb) {
    std::vector<uint8_t> bytes;
    // The table stores blue first and a zero fourth byte, so {10, 20, 30} becomes 30, 20, 10, 0.
    for (const auto &c : rgb) Append(bytes, {c[2], c[1], c[0], 0});
    return bytes;
}

// Entry i has level i, so under this table an index and its gray level are the same number.
std::vector<std::array<uint8_t, 3>> GrayRamp() {
    std::vector<std::array<uint8_t, 3>> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return ramp;
}

// Rows are rounded up to whole 32-bit units. Three pixels of 4 bits are 12 bits, (12 + 31) / 32 =
// 1 unit, 4 bytes; three of 16 bits are 48 bits, 2 units, 8 bytes.
uint32_t Stride(int32_t bits, int32_t width) { return (uint32_t(bits) * uint32_t(width) + 31) / 32 * 4; }

// A global block holding `bytes`, freed with the owner.
class GlobalBitmap {
public:
    explicit GlobalBitmap(const std::vector<uint8_t> &bytes) : handle_(KrnGlobalAlloc(0, bytes.size())) {
        void *p = KrnGlobalLock(handle_);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        KrnGlobalUnlock(handle_);
    }
    ~GlobalBitmap() { KrnGlobalFree(handle_); }
    // A copy would free the same handle a second time.
    GlobalBitmap(const GlobalBitmap &) = delete;
    GlobalBitmap &operator=(const GlobalBitmap &) = delete;
    void *handle() const { return handle_; }
    // Import reads this after the call to see that every lock was paired with an unlock.
    int32_t locks() const { return KrnGlobalLockCount(handle_); }

private:
    KrnGlobalHandle handle_;
};

// Imports `bytes`, with the fault `kind` armed at its `nth` event once the
// bitmap is built; the handle must be unlocked again whatever the result.
int32_t Import(const std::vector<uint8_t> &bytes, int32_t faultKind = -1, int32_t nth = 0) {
    GlobalBitmap bitmap(bytes);
    // The constructor above locks the block itself, so a lock fault armed any earlier could strike
    // there instead of in the import. The fault is not reset here; the caller does that.
    if (faultKind >= 0) KrnFaultArm(faultKind, nth);
    int32_t result = KepCreateImageFromDib(bitmap.handle());
    // Checked on every import, refused or not. EXPECT rather than ASSERT, because this function
    // has to return a value. The block is freed on return, so the caller reads an image whose
    // source bitmap no longer exists.
    EXPECT_EQ(bitmap.locks(), 0) << "the bitmap was left locked";
    return result;
}

// Destroys the image when the test is done with it.
struct Imported {
    int32_t handle;
    explicit Imported(int32_t h) : handle(h) {}
    ~Imported() {
        // A negative handle is an error status, with no image behind it.
        if (handle >= 0) ImgDestroy(handle);
    }
};

// 256 entries of red, green and blue, so entry i starts at 3 * i. The order differs from the
// bitmap's own table, which has blue first.
std::vector<uint8_t> PaletteOf(int32_t image) {
    std::vector<uint8_t> palette(768);
    ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette.data());
    return palette;
}

// A bitmap file of the corpus without its 14-byte file header.
std::vector<uint8_t> CorpusDib(const std::string &relative, size_t fileHeader = 14) {
    std::ifstream in(kep::test::CorpusPath(relative), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps begin() + fileHeader within the vector. A file that cannot be opened reads as no bytes
    // and also ends as an empty result, which callers take as missing.
    if (bytes.size() < fileHeader) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(fileHeader), bytes.end());
}

// A macro because ASSERT_FALSE returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define REQUIRE_CORPUS(bytes) ASSERT_FALSE((bytes).empty()) << "test image missing or too short"

// ---- Worked examples ------------------------------------------------------------

TEST_F(DibImportTest, GrayRampBecomesGrayAndOneChangedEntryAPalette) {
    // Eight one-byte pixels fill two 32-bit units exactly, so this row needs no padding.
    const std::vector<uint8_t> rows = {0, 5, 200, 255, 17, 128, 64, 1};  // 8 x 1
    std::vector<uint8_t> gray = Header({8, 1, 8});
    Append(gray, Table(GrayRamp()));
    Append(gray, rows);
    Imported a(Import(gray));
    ASSERT_GE(a.handle, 0);
    EXPECT_EQ(InfoOf(a.handle).type, KEP_TYPE_GRAY8);
    EXPECT_EQ(ImageBytes(a.handle), rows);
    // The palette of a newly created gray image is the reference, so the test does not depend on
    // what that palette holds.
    int32_t fresh = ImgCreate(1, 1, KEP_TYPE_GRAY8, 0);
    EXPECT_EQ(PaletteOf(a.handle), PaletteOf(fresh)) << "a gray image gets no palette";
    ImgDestroy(fresh);

    auto table = GrayRamp();
    // Only the blue of entry 77 moves, from 77 to 78. One entry that is not gray is enough to make
    // the whole image a palette image, with its indices kept.
    table[77][2] = 78;
    std::vector<uint8_t> colour = Header({8, 1, 8});
    Append(colour, Table(table));
    Append(colour, rows);
    Imported b(Import(colour));
    ASSERT_GE(b.handle, 0);
    EXPECT_EQ(InfoOf(b.handle).type, KEP_TYPE_PALETTE);
    EXPECT_EQ(ImageBytes(b.handle), rows);
    std::vector<uint8_t> expected;
    for (const auto &c : table) expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(PaletteOf(b.handle), expected);
}

// Every entry is gray but the order is reversed, so the result is still a gray image and each
// index has to be replaced by its entry's level: index 1 becomes 254.
TEST_F(DibImportTest, GrayTableOtherThanTheRampGivesEachEntrysLevel) {
    std::vector<std::array<uint8_t, 3>> table(256);
    for (int i = 0; i < 256; ++i) table[i] = {uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
    std::vector<uint8_t> bytes = Header({4, 1, 8});
    Append(bytes, Table(table));
    Append(bytes, {0, 1, 254, 255});
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(InfoOf(image.handle).type, KEP_TYPE_GRAY8);
    EXPECT_EQ(ImageBytes(image.handle), (std::vector<uint8_t>{255, 254, 1, 0}));
}

TEST_F(DibImportTest, FourBitRowsStartAtTheirStride) {
    // Width 3: two bytes of pixels per row, padded to 4.
    std::vector<std::array<uint8_t, 3>> table;
    // Red, green and blue differ within the entries, so the image stays a palette image. Red is 16
    // * i, at most 240, which the loop below compares.
    for (int i = 0; i < 16; ++i) table.push_back({uint8_t(i * 16), uint8_t(i), uint8_t(200 - i)});
    std::vector<uint8_t> bytes = Header({3, 2, 4});
    Append(bytes, Table(table));
    // The high half of a byte is the left pixel: AB CD gives A, B, C, and the D is padding. The EE
    // bytes would show up in the result if rows were not stepped by their stride. Stored first,
    // this row comes out last.
    Append(bytes, {0xAB, 0xCD, 0xEE, 0xEE});  // bottom row
    Append(bytes, {0x12, 0x3F, 0xEE, 0xEE});  // top row
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(InfoOf(image.handle).type, KEP_TYPE_PALETTE);
    EXPECT_EQ(ImageBytes(image.handle), (std::vector<uint8_t>{0x1, 0x2, 0x3, 0xA, 0xB, 0xC}));
    std::vector<uint8_t> palette = PaletteOf(image.handle);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[3 * i], i * 16) << "entry " << i;
    for (int i = 16; i < 256; ++i)
        ASSERT_TRUE(palette[3 * i] == 0 && palette[3 * i + 1] == 0 && palette[3 * i + 2] == 0)
            << "entries the bitmap does not give are black; entry " << i;
}

TEST_F(DibImportTest, SixteenBitDefaultAndBitfieldMasks) {
    // Width 3 is odd: rows of 6 pixel bytes padded to 8.
    std::vector<uint8_t> rgb = Header({3, 1, 16});
    // The pixels are 0x7FFF, 0x0000 and 0x001F, low byte first. Without masks each channel has
    // five bits, and 31 becomes 31 << 3 = 0xF8; the low three bits are not filled in. The 0x99
    // bytes are padding.
    Append(rgb, {0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0x99, 0x99});
    Imported a(Import(rgb));
    ASSERT_GE(a.handle, 0);
    EXPECT_EQ(InfoOf(a.handle).type, KEP_TYPE_RGB);
    EXPECT_EQ(PixelAt(a.handle, 0, 0), 0xF8F8F8u);
    EXPECT_EQ(PixelAt(a.handle, 1, 0), 0x000000u);
    EXPECT_EQ(PixelAt(a.handle, 2, 0), 0x0000F8u);

    std::vector<uint8_t> bitfields = Header({2, 1, 16, 3});
    // Compression 3 puts three 32-bit masks after the header, here 0xF800, 0x07E0 and 0x001F for
    // red, green and blue.
    Append(bitfields, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0, 0});
    // 0xFFFF gives F8, FC, F8, as green has six bits. 0x0020 is the lowest green bit, and 1 << 2 =
    // 4.
    Append(bitfields, {0xFF, 0xFF, 0x20, 0x00});
    Imported b(Import(bitfields));
    ASSERT_GE(b.handle, 0);
    EXPECT_EQ(PixelAt(b.handle, 0, 0), 0xF8FCF8u);
    EXPECT_EQ(PixelAt(b.handle, 1, 0), 0x000400u);  // green 1 of 6 bits
}

TEST_F(DibImportTest, TwentyFourBitBytesAreBlueGreenRed) {
    std::vector<uint8_t> bytes = Header({1, 1, 24});
    // Stored blue 10, green 20, red 30. PixelAt has red in the high byte, so the result is 1E 14
    // 0A.
    Append(bytes, {10, 20, 30, 0});
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(PixelAt(image.handle, 0, 0), 0x1E140Au);
}

TEST_F(DibImportTest, ThirtyTwoBitDefaultMasks) {
    std::vector<uint8_t> bytes = Header({1, 1, 32});
    // The fourth byte belongs to no default mask, and its 0xAA must not reach the pixel.
    Append(bytes, {0x33, 0x22, 0x11, 0xAA});
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(PixelAt(image.handle, 0, 0), 0x112233u);
}

TEST_F(DibImportTest, BottomRowComesFromTheFirstStoredRowUnlessTopDown) {
    auto table = GrayRamp();
    table[0] = {1, 2, 3};  // not gray: indices stay indices
    for (int32_t sign : {1, -1}) {
        std::vector<uint8_t> bytes = Header({2, 3 * sign, 8});
        Append(bytes, Table(table));
        // Two indices and two padding bytes per row. With a positive height the first stored row,
        // 10 and 11, is the bottom one and comes last in the image; with a negative height the
        // order is kept. The image's height is 3 either way.
        Append(bytes, {10, 11, 0, 0, 20, 21, 0, 0, 30, 31, 0, 0});
        Imported image(Import(bytes));
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(InfoOf(image.handle).height, 3);
        std::vector<uint8_t> expected = sign > 0 ? std::vector<uint8_t>{30, 31, 20, 21, 10, 11}
                                                 : std::vector<uint8_t>{10, 11, 20, 21, 30, 31};
        EXPECT_EQ(ImageBytes(image.handle), expected) << "height sign " << sign;
    }
}

// A set bit in the result stands for the brighter entry, so the pixels are inverted when entry 0
// is the brighter one: A5 turns into 5A. Brightness is weighted by colour, as the pairs of green
// and blue show.
TEST_F(DibImportTest, OneBitSetBitsAreTheBrighterEntry) {
    // Width 10: two pixel bytes, the last six bits of the second are padding.
    const std::vector<uint8_t> row = {0xA5, 0xFF, 0, 0};
    struct Case {
        std::array<uint8_t, 3> entry0, entry1;
        std::vector<uint8_t> expected;
    } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, {0xA5, 0xC0}},
        {{255, 255, 255}, {0, 0, 0}, {0x5A, 0x00}},
        {{0, 0, 255}, {0, 255, 0}, {0xA5, 0xC0}},  // green looks brighter than blue
        {{0, 255, 0}, {0, 0, 255}, {0x5A, 0x00}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = Header({10, 1, 1});
        Append(bytes, Table({c.entry0, c.entry1}));
        Append(bytes, row);
        Imported image(Import(bytes));
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(InfoOf(image.handle).type, KEP_TYPE_BILEVEL);
        EXPECT_EQ(ImageBytes(image.handle), c.expected);
        // The stored padding bits are all ones, so where the row is not inverted they have to be
        // cleared: FF becomes C0.
        EXPECT_EQ(ImgLine(image.handle, 0)[1] & 0x3F, 0) << "padding bits stay clear";
    }
}

TEST_F(DibImportTest, MasksBesideOtherDepthsAreSteppedOver) {
    // 24 bits: the masks play no part and the rows start at byte 52.
    std::vector<uint8_t> rgb = Header({1, 1, 24, 3});
    Append(rgb, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
    Append(rgb, {0x0a, 0x14, 0x1e, 0x00});
    Imported worked(Import(rgb));
    ASSERT_GE(worked.handle, 0);
    EXPECT_EQ(InfoOf(worked.handle).type, KEP_TYPE_RGB);
    EXPECT_EQ(PixelAt(worked.handle, 0, 0), 0x1E140Au) << "(30, 20, 10)";

    // 1, 4 and 8 bits: the colour table stays at byte 40 and the rows start
    // twelve bytes after its end; the masks' bytes are never read as pixels
    // (they are 0xEE here) and a block that ends before them is refused.
    auto colours = [](int n) {
        // Green is 7 * i, so each entry can be told from its neighbours. For 1 bit the entries are
        // (0, 0, 0) and (1, 7, 0); the second is brighter and the bits stay as stored.
        std::vector<std::array<uint8_t, 3>> t(n);
        for (int i = 0; i < n; ++i) t[i] = {uint8_t(i), uint8_t(7 * i), 0};
        return t;
    };
    struct Case {
        uint16_t bits;
        int32_t width;
        std::vector<uint8_t> row;
        int32_t type;
        std::vector<uint8_t> expected;
    } cases[] = {
        {1, 4, {0xA0, 0, 0, 0}, KEP_TYPE_BILEVEL, {0xA0}},
        {4, 3, {0x1F, 0x20, 0, 0}, KEP_TYPE_PALETTE, {1, 15, 2}},
        {8, 2, {3, 250, 0, 0}, KEP_TYPE_PALETTE, {3, 250}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = Header({c.width, 1, c.bits, 3});
        Append(bytes, Table(colours(1 << c.bits)));
        const size_t tableEnd = bytes.size();
        ASSERT_EQ(tableEnd, 40u + 4u * (1u << c.bits));
        // Twelve filler bytes where the masks would be, after the table rather than before it.
        bytes.resize(tableEnd + 12, 0xEE);
        Append(bytes, c.row);
        Imported image(Import(bytes));
        ASSERT_GE(image.handle, 0) << c.bits << " bits";
        EXPECT_EQ(InfoOf(image.handle).type, c.type) << c.bits << " bits";
        EXPECT_EQ(ImageBytes(image.handle), c.expected) << c.bits << " bits";
        if (c.bits > 1) {
            // Green of entry 2 is 7 * 2 = 14. A table read from byte 52 would start three entries
            // late and give entry 5 here, with green 35.
            EXPECT_EQ(PaletteOf(image.handle)[3 * 2 + 1], 14) << "entry 2 from byte 48";
        }

        // The byte removed is row padding in each of the three cases, so the last row too must be
        // present at its full stride.
        bytes.resize(bytes.size() - 1);
        EXPECT_EQ(Import(bytes), ERR_BAD_PARAMETER) << c.bits << " bits, one byte short";
    }
}

// ---- Headers and tables -----------------------------------------------------

TEST_F(DibImportTest, ShortColourTablesAreHonouredAndTheRestIsBlack) {
    // Two stored entries for 8 bits: the rows follow them directly.
    std::vector<uint8_t> bytes = Header({4, 1, 8, 0, 2});
    // Two entries end at 40 + 8 = 48, where the row starts. Its index 7 lies beyond the stored
    // table; it is kept as it is and its palette entry is black.
    Append(bytes, Table({{10, 20, 30}, {40, 50, 60}}));
    Append(bytes, {0, 1, 1, 7});
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(InfoOf(image.handle).type, KEP_TYPE_PALETTE);
    EXPECT_EQ(ImageBytes(image.handle), (std::vector<uint8_t>{0, 1, 1, 7}));
    std::vector<uint8_t> palette = PaletteOf(image.handle);
    EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.begin() + 9),
              (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 0, 0, 0}));

    // A table of used colours beside 24-bit pixels is skipped.
    std::vector<uint8_t> rgb = Header({1, 1, 24, 0, 3});
    // The rows start at 40 + 12 = 52. Pixels taken from byte 40 would give 0x010101 instead.
    Append(rgb, Table({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
    Append(rgb, {10, 20, 30, 0});
    Imported b(Import(rgb));
    ASSERT_GE(b.handle, 0);
    EXPECT_EQ(PixelAt(b.handle, 0, 0), 0x1E140Au);
}

TEST_F(DibImportTest, LongHeadersCarryTheirOwnMasks) {
    // A 124-byte header with masks in its fields, with and without the copy
    // of the masks that some clipboard producers add after it.
    for (bool repeated : {false, true}) {
        std::vector<uint8_t> bytes = Header({2, 1, 32, 3, 0, 124});
        // This order is the reverse of the default 32-bit one, so the result shows that the
        // header's masks were used: 11 22 33 would otherwise read as 0x332211.
        Put32(bytes, 40, 0x000000FF);  // red in the low byte
        Put32(bytes, 44, 0x0000FF00);
        Put32(bytes, 48, 0x00FF0000);
        // The header's fields are the same in both rounds; the blocks differ only by these 12
        // bytes, with 132 bytes in all or 144.
        if (repeated) Append(bytes, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
        Append(bytes, {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0});
        Imported image(Import(bytes));
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(PixelAt(image.handle, 0, 0), 0x112233u) << "repeated " << repeated;
        EXPECT_EQ(PixelAt(image.handle, 1, 0), 0x445566u);
    }
    // A long header's colour table follows the header.
    std::vector<uint8_t> pal = Header({2, 1, 8, 0, 2, 108});
    // The table starts at byte 108 and the row at 116. (9, 9, 8) is not gray, so the indices come
    // through unchanged. Palette byte 5 is the blue of entry 1.
    Append(pal, Table({{9, 9, 8}, {1, 2, 3}}));
    Append(pal, {1, 0, 0, 0});
    Imported p(Import(pal));
    ASSERT_GE(p.handle, 0);
    EXPECT_EQ(ImageBytes(p.handle), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(PaletteOf(p.handle)[5], 3);
}

TEST_F(DibImportTest, MaskHelpers) {
    struct Bits {
        uint32_t mask;
        // An empty mask gives 0 and 0, the same as mask 1, so these two results alone do not tell
        // them apart.
        int32_t lowest, highest;
    } bits[] = {{0, 0, 0},
                {1, 0, 0},
                {2, 1, 1},
                {0x7C00, 10, 14},
                {0x80000000u, 31, 31},
                {0xFFFFFFFFu, 0, 31},
                {0x00FF0000, 16, 23}};
    for (const Bits &b : bits) {
        EXPECT_EQ(kep::LowestSetBit(b.mask), b.lowest) << std::hex << b.mask;
        EXPECT_EQ(kep::HighestSetBit(b.mask), b.highest) << std::hex << b.mask;
    }
    struct Channel {
        uint32_t pixel, mask;
        // The channel's highest bit moves to bit 7. Wider masks lose their low bits and narrower
        // ones are filled with zeros: one bit gives 128, and ten bits 0x2AB give 0xAA.
        uint8_t value;
    } channels[] = {
        {0xFFFF, 0xF800, 248},
        {0xFFFF, 0x07E0, 252},
        {0x0001, 0x0001, 128},
        {0x00AB0000, 0x00FF0000, 0xAB},
        {0x12345678, 0, 0},  // empty mask
        {0x3FF00000, 0x3FF00000, 0xFF},
        {0x2AB00000, 0x3FF00000, 0xAA},  // 10 bits: top 8
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF},
        {0x80000000u, 0xFFFFFFFFu, 0x80},
        {0x0F, 0x0F, 0xF0},  // 4 bits: low bits not filled in
    };
    for (const Channel &c : channels)
        EXPECT_EQ(kep::MaskedChannel(c.pixel, c.mask), c.value) << std::hex << c.pixel << " / " << c.mask;
    uint8_t line[3] = {1, 2, 3};
    // The second argument counts pixels, not bytes: 1 covers the three bytes of `line`.
    kep::SwapRedBlue(line, 1);
    EXPECT_EQ(line[0], 3);
    EXPECT_EQ(line[2], 1);
}

TEST_F(DibImportTest, WideMasksKeepTheirTopEightBits) {
    // 10-10-10 pixels: red 0x3FF, green 0x200, blue 0x0FF.
    std::vector<uint8_t> bytes = Header({1, 1, 32, 3});
    Append(bytes, {0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0});
    // The top eight of ten bits remain: 0x3FF gives FF, 0x200 gives 80 and 0x0FF gives 3F.
    uint32_t pixel = 0x3FFu << 20 | 0x200u << 10 | 0x0FFu;
    Append(bytes, {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16), uint8_t(pixel >> 24)});
    Imported image(Import(bytes));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(PixelAt(image.handle, 0, 0), 0xFF803Fu);
}

// ---- Refusals ---------------------------------------------------------------

TEST_F(DibImportTest, UnsupportedFormatsAreRefusedAndUnlocked) {
    struct Case {
        DibHeader header;
        const char *what;
    } cases[] = {
        {{4, 4, 8, 1}, "8-bit run lengths"},
        {{4, 4, 4, 2}, "4-bit run lengths"},
        {{4, 4, 24, 4}, "embedded JPEG"},
        {{4, 4, 24, 5}, "embedded PNG"},
        {{4, 4, 2}, "2 bits"},
        {{4, 4, 0}, "0 bits"},
        {{4, 4, 48}, "48 bits"},
        {{4, 4, 2, 3}, "masks with 2 bits"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = Header(c.header);
        // The extra bytes are more than any table and rows of these headers would take, so a
        // refusal comes from the format and not from a short block.
        bytes.resize(bytes.size() + 4096, 0);
        EXPECT_EQ(Import(bytes), ERR_UNSUPPORTED) << c.what;
    }
    // The oldest 12-byte header has another layout.
    std::vector<uint8_t> core(64, 0);
    // Only the size field is set; the import has to recognise the layout by its 12.
    Put32(core, 0, 12);
    EXPECT_EQ(Import(core), ERR_UNSUPPORTED);
}

TEST_F(DibImportTest, BitmapsThatDoNotFitTheirBlockAreRefused) {
    auto tight = [](DibHeader h, size_t tableBytes) {
        std::vector<uint8_t> bytes = Header(h);
        // The block ends exactly with the last row, padding included. For {5, 3, 24} that is 40 +
        // 3 * 16 = 88 bytes, so a cut of one byte is already too much.
        bytes.resize(bytes.size() + tableBytes +
                         size_t{Stride(h.bitCount, h.width)} * size_t(h.height < 0 ? -h.height : h.height),
                     0x5A);
        return bytes;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char *what;
    };
    std::vector<Case> cases;
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        // `n` must not exceed the vector's size, or the unsigned subtraction wraps to a huge
        // length.
        v.resize(v.size() - n);
        return v;
    };
    cases.push_back({cut(tight({5, 3, 24}, 0), 1), "last row one byte short"});
    cases.push_back({cut(tight({5, 3, 8}, 1024), 1), "8 bits, one byte short"});
    cases.push_back({cut(tight({5, -3, 1}, 8), 1), "top-down 1 bit, one byte short"});
    cases.push_back({cut(Header({4, 4, 8}), 1), "header cut"});
    cases.push_back({std::vector<uint8_t>(), "empty block"});
    {
        std::vector<uint8_t> v = Header({2, 1, 8});
        // Eight bits without a colour count need 256 * 4 = 1024 table bytes.
        v.resize(40 + 1000);  // the table alone does not fit
        cases.push_back({v, "table cut"});
    }
    {
        std::vector<uint8_t> v = Header({2, 1, 16, 3});
        // Eight of the twelve mask bytes are there: red and green, but no blue.
        v.resize(48);  // masks cut
        cases.push_back({v, "masks cut"});
    }
    {
        std::vector<uint8_t> v = tight({2, 1, 24}, 0);
        Put32(v, 0, 4000);  // header longer than the block
        cases.push_back({v, "header size beyond the block"});
    }
    {
        // A 44-byte header has room for one of the three masks at 40, 44 and 48. The block has 44
        // + 8 = 52 bytes, which cannot hold all the masks and the 8 bytes of pixels as well.
        std::vector<uint8_t> v = tight({2, 1, 32, 3, 0, 44}, 0);  // no room for mask fields
        cases.push_back({v, "long header without its masks"});
    }
    {
        std::vector<uint8_t> v = tight({2, 2, 8, 0, 0}, 1024);
        // With 256 entries the bitmap needs 40 + 1024 + 8 = 1072 bytes, and the cut leaves 1071.
        Put32(v, 32, 0xFFFFFFFFu);  // a used-colour count far beyond the table is not trusted
        cases.push_back({cut(v, 1), "huge colour count, rows short"});
    }
    {
        std::vector<uint8_t> v = tight({2, 2, 24, 0, 0}, 0);
        // Four bytes for each of 0x40000000 entries are 2^32 bytes, which is 0 in 32-bit
        // arithmetic. A wrapped product would make the table vanish and this otherwise complete
        // bitmap pass.
        Put32(v, 32, 0x40000000u);  // a 24-bit optimisation table that is not there
        cases.push_back({v, "colour count without table"});
    }
    // Sizes that pass a 16-bit check but want gigabytes from a small block.
    cases.push_back({tight({1, 1, 24}, 0), "placeholder"});
    // Each row would take 196608 bytes, and 65535 of them exceed 32 bits, so the size needed must
    // be computed in a wider type to be compared with the block.
    Put32(cases.back().bytes, 4, 65535);
    Put32(cases.back().bytes, 8, 65535);
    cases.back().what = "65535 x 65535 in a tiny block";
    for (const auto &size : std::vector<std::array<int32_t, 2>>{
             {0, 4}, {4, 0}, {65536, 1}, {1, 65536}, {1, -65536}, {-1, 1}, {1, INT32_MIN}, {INT32_MIN, 1}}) {
        std::vector<uint8_t> v = Header({4, 4, 8});
        // Enough for 65536 x 1, which needs 40 + 1024 + 65536 = 66600 bytes, so that case is
        // refused for its width and not for missing bytes.
        v.resize(200000, 0);
        Put32(v, 4, static_cast<uint32_t>(size[0]));
        // INT32_MIN has no positive counterpart in 32 bits, so a height's sign cannot simply be
        // dropped before its range is checked.
        Put32(v, 8, static_cast<uint32_t>(size[1]));
        cases.push_back({v, "size outside 1 ... 65535"});
    }
    for (const Case &c : cases) EXPECT_EQ(Import(c.bytes), ERR_BAD_PARAMETER) << c.what;
}

TEST_F(DibImportTest, EveryPrefixOfATightBitmapIsRefused) {
    // Seeded: random sizes and depths, each bitmap cut at every length.
    std::mt19937 random(20240601);
    const uint16_t depths[] = {1, 4, 8, 16, 24, 32};
    for (int round = 0; round < 12; ++round) {
        uint16_t bits = depths[round % 6];
        int32_t width = 1 + static_cast<int32_t>(random() % 9),
                height = 1 + static_cast<int32_t>(random() % 4);
        // Masks are tried only with 16 and 32 bits, in about half of those rounds. Twelve rounds
        // visit each of the six depths twice.
        uint32_t compression = (bits == 16 || bits == 32) && (random() & 1) ? 3 : 0;
        std::vector<uint8_t> bytes = Header({width, (random() & 1) ? -height : height, bits, compression});
        // Colour tables take 4 << bits bytes: 8, 64 and 1024 for 1, 4 and 8 bits.
        size_t extra = bits <= 8 ? 4u << bits : compression == 3 ? 12 : 0;
        // The fill also lands in the table or the masks, so the colours mean nothing. Only
        // acceptance at full length and refusal at every shorter one are tested.
        bytes.resize(bytes.size() + extra + size_t{Stride(bits, width)} * size_t(height), 0x3C);
        {
            // The uncut bitmap must import first, otherwise the refusals below would prove nothing
            // about its length. The inner block destroys the image before they start.
            Imported whole(Import(bytes));
            ASSERT_GE(whole.handle, 0) << "bits " << bits;
        }
        // From the empty block up to one byte short, so the cuts fall in the header, the table or
        // masks, and the rows.
        for (size_t n = 0; n < bytes.size(); ++n)
            ASSERT_EQ(
                Import(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))),
                ERR_BAD_PARAMETER)
                << "bits " << bits << " cut to " << n << " of " << bytes.size();
    }
}

TEST_F(DibImportTest, BadHandlesAndInjectedFaults) {
    // Called directly, since Import always builds a block and so has no null handle to pass.
    EXPECT_EQ(KepCreateImageFromDib(nullptr), ERR_BAD_IMAGE);
    std::vector<uint8_t> bytes = Header({3, 4, 24});
    // Three pixels of 24 bits are 72 bits, which round up to 12 bytes a row.
    bytes.resize(40 + 12 * 4, 7);

    EXPECT_EQ(Import(bytes, KRN_FAULT_GLOBAL_LOCK, 1), ERR_BAD_IMAGE);
    // Clears the armed fault and its count, so that the next import meets only the fault it arms
    // itself.
    KrnFaultReset();
    EXPECT_EQ(Import(bytes, KRN_FAULT_IMAGE_CREATE, 1), IMG_ERR_NO_MEMORY)
        << "the store's own code passes through";
    KrnFaultReset();
    EXPECT_EQ(Import(bytes, KRN_FAULT_ACCESS, 1), ERR_NO_ACCESS);
    KrnFaultReset();
    // The bitmap has four rows, so the fault is tried at as many counts. A failure after some
    // lines have gone through must give the same code as one at the first.
    for (int32_t nth = 1; nth <= 4; ++nth) {
        EXPECT_EQ(Import(bytes, KRN_FAULT_LINE, nth), ERR_NO_ACCESS) << "line fault " << nth;
        KrnFaultReset();
    }
    // The fixture checks that no image survived any of these.
}

// ---- Real bitmaps -----------------------------------------------------------

int32_t ImportCorpus(const std::string &path, size_t fileHeader = 14) {
    std::vector<uint8_t> bytes = CorpusDib(path, fileHeader);
    // ASSERT cannot be used in a function that returns a value, so INT32_MIN marks a missing file
    // and the tests check for it before they look at the result.
    if (bytes.empty()) return INT32_MIN;
    return Import(bytes);
}

TEST_F(DibImportTest, ClipboardDumpsWithMaskTrailers) {
    // This dump has no file header and begins with the bitmap's own header, hence the 0.
    std::vector<uint8_t> info = CorpusDib("dib/clipboard.dib", 0);
    REQUIRE_CORPUS(info);
    {
        Imported image(Import(info));
        ASSERT_GE(image.handle, 0);
        EXPECT_EQ(InfoOf(image.handle).type, KEP_TYPE_RGB);
        EXPECT_EQ(InfoOf(image.handle).width, 296);
        EXPECT_EQ(InfoOf(image.handle).height, 176);
        // First stored pixel (after 40 + 12 bytes) is the bottom-left one.
        const uint8_t *p = info.data() + 52;
        // Row 175 is the last of 176. The stored bytes are blue, green, red and are put together
        // in PixelAt's order.
        EXPECT_EQ(PixelAt(image.handle, 0, 175), uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
    std::vector<uint8_t> v5 = CorpusDib("dib/windows_dibv5_dump.bin", 0);
    REQUIRE_CORPUS(v5);
    Imported image(Import(v5));
    ASSERT_GE(image.handle, 0);
    EXPECT_EQ(InfoOf(image.handle).width, 237);
    EXPECT_EQ(InfoOf(image.handle).height, 28);
    // The 124-byte header is followed by a copy of its masks; the pixels
    // start after that copy and fill the block to its end.
    for (int32_t x : {0, 1, 2, 236}) {
        // 124 + 12 = 136 is the first pixel of the bottom row, row 27 of 28. At four bytes a
        // pixel, x = 236 is the last one of that row.
        const uint8_t *p = v5.data() + 136 + 4 * x;
        EXPECT_EQ(PixelAt(image.handle, x, 27), uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
            << "x " << x;
    }
}

// Pairs of suite files that hold the same picture in two layouts.
TEST_F(DibImportTest, SuiteFilesOfOnePictureImportAlike) {
    const std::pair<const char *, const char *> pairs[] = {
        {"bmpsuite/g/pal8.bmp", "bmpsuite/g/pal8topdown.bmp"},
        {"bmpsuite/g/pal8.bmp", "bmpsuite/g/pal8-0.bmp"},
        {"bmpsuite/g/pal8.bmp", "bmpsuite/g/pal8v4.bmp"},
        {"bmpsuite/g/pal8.bmp", "bmpsuite/g/pal8v5.bmp"},
        {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/rgb32.bmp"},
        {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/rgb32bf.bmp"},
        {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/rgb24pal.bmp"},
        {"bmpsuite/g/rgb32.bmp", "bmpsuite/g/rgb32bfdef.bmp"},
        {"bmpsuite/g/rgb16.bmp", "bmpsuite/g/rgb16bfdef.bmp"},
        {"bmpsuite/g/rgb16-565.bmp", "bmpsuite/g/rgb16-565pal.bmp"},
        {"bmpsuite/g/pal1.bmp", "bmpsuite/g/pal1wb.bmp"},  // inverted table, inverted bits
        {"image-rs/bmp/Info_1_Bit.bmp", "image-rs/bmp/Info_1_Bit_Top_Down.bmp"},
        {"image-rs/bmp/Info_4_Bit.bmp", "image-rs/bmp/Info_4_Bit_Top_Down.bmp"},
        {"image-rs/bmp/Info_8_Bit.bmp", "image-rs/bmp/Info_8_Bit_Top_Down.bmp"},
        {"image-rs/bmp/Info_R8_G8_B8.bmp", "image-rs/bmp/Info_R8_G8_B8_Top_Down.bmp"},
        {"image-rs/bmp/Info_X1_R5_G5_B5.bmp", "image-rs/bmp/Info_X1_R5_G5_B5_Top_Down.bmp"},
        {"image-rs/bmp/V3_R5_G6_B5.bmp", "image-rs/bmp/V3_R5_G6_B5_Top_Down.bmp"},
        {"image-rs/bmp/V3_X8_R8_G8_B8.bmp", "image-rs/bmp/V3_X8_R8_G8_B8_Top_Down.bmp"},
        {"image-rs/bmp/V4_24_Bit.bmp", "image-rs/bmp/V5_24_Bit.bmp"},
    };
    for (const auto &[first, second] : pairs) {
        // Both images are alive at once so that they can be compared; each is destroyed at the end
        // of its round.
        Imported a(ImportCorpus(first)), b(ImportCorpus(second));
        // Comes before the check for a negative result, which INT32_MIN would also fail, but
        // without saying that the file is missing.
        ASSERT_NE(a.handle, INT32_MIN) << first << " is missing or too short";
        ASSERT_NE(b.handle, INT32_MIN) << second << " is missing or too short";
        ASSERT_GE(a.handle, 0) << first;
        ASSERT_GE(b.handle, 0) << second;
        EXPECT_EQ(InfoOf(a.handle).type, InfoOf(b.handle).type) << first << " / " << second;
        EXPECT_EQ(ImageBytes(a.handle), ImageBytes(b.handle)) << first << " / " << second;
        // Other types get no palette from the bitmap, so the pixel bytes say all there is to
        // compare.
        if (InfoOf(a.handle).type == KEP_TYPE_PALETTE) {
            EXPECT_EQ(PaletteOf(a.handle), PaletteOf(b.handle)) << first << " / " << second;
        }
    }
}

TEST_F(DibImportTest, SuiteFilesImportWithTheirTypes) {
    // The second value is either an image type or the status expected; the loop tells them apart
    // by sign.
    const std::pair<const char *, int32_t> files[] = {
        {"bmpsuite/g/pal1.bmp", KEP_TYPE_BILEVEL},   {"bmpsuite/g/pal1bg.bmp", KEP_TYPE_BILEVEL},
        {"bmpsuite/g/pal4.bmp", KEP_TYPE_PALETTE},   {"bmpsuite/g/pal4gs.bmp", KEP_TYPE_PALETTE},
        {"bmpsuite/g/pal8.bmp", KEP_TYPE_PALETTE},   {"bmpsuite/g/pal8gs.bmp", KEP_TYPE_GRAY8},
        {"bmpsuite/g/rgb16.bmp", KEP_TYPE_RGB},      {"bmpsuite/g/rgb16-565.bmp", KEP_TYPE_RGB},
        {"bmpsuite/g/pal4rle.bmp", ERR_UNSUPPORTED}, {"bmpsuite/g/pal8rle.bmp", ERR_UNSUPPORTED},
        {"bmpsuite/g/pal8os2.bmp", ERR_UNSUPPORTED},
    };
    for (const auto &[path, expected] : files) {
        Imported image(ImportCorpus(path));
        ASSERT_NE(image.handle, INT32_MIN) << path << " is missing or too short";
        if (expected < 0) {
            EXPECT_EQ(image.handle, expected) << path;
            continue;
        }
        ASSERT_GE(image.handle, 0) << path;
        EXPECT_EQ(InfoOf(image.handle).type, expected) << path;
        EXPECT_EQ(InfoOf(image.handle).width, 127) << path;
        EXPECT_EQ(InfoOf(image.handle).height, 64) << path;
    }
    // The gray suite file: each pixel is its entry's level.
    std::vector<uint8_t> gs = CorpusDib("bmpsuite/g/pal8gs.bmp");
    REQUIRE_CORPUS(gs);
    Imported image(Import(gs));
    // This file's table has 252 entries, so its rows start at 40 + 1008 = 1048.
    const uint8_t *rows = gs.data() + 40 + 4 * 252;
    for (int32_t x : {0, 50, 126}) {
        uint8_t index = rows[x];  // the bottom row
        // The first byte of an entry is its blue, which equals the other two in a gray table. An
        // index from 252 up has no stored entry and counts as black.
        uint8_t level = index < 252 ? gs[40 + 4 * index] : 0;
        EXPECT_EQ(PixelAt(image.handle, x, 63), level) << "x " << x;
    }
}

}  // namespace
