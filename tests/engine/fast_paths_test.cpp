// The engine's fast paths against their plain forms, bit for bit, on seeded
// random inputs: strip columns (bytes and bits), packed
// bilevel mirror and flip, strip row unpacking and column tables.  Lines
// are allocated at their exact sizes, so that a read or write past a line
// shows under the address sanitizer.  Then whole images of random sizes
// through every code and the nearest resize, against the closed forms.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/bilevel_lines.h"
#include "kernels/nearest/bit_blocks.h"
#include "kernels/nearest/column_blocks.h"
#include "engine/column_table.h"
#include "engine/strip_columns.h"
#include "kernels/nearest/columns.h"
#include "engine_test_util.h"
#include "interfaces/pixels.h"
#include "kepcnv.h"

namespace kep::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(std::mt19937 &random, size_t count) {
    Bytes bytes(count);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

uint32_t Pick(std::mt19937 &random, uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

// ---- Nearest columns -------------------------------------------------------------------

// Every row of the nearest columns' table that the processor allows and
// the plan fits, with each of the fetch distances, gives `expected`; the
// plan must hold blocks for a row that needs them, so each fast row is run
// wherever the plan fits it.
void ExpectEveryNearestRowGives(const NearestColumns &columns, const Bytes &source, const Bytes &expected,
                                std::initializer_list<uintptr_t> aheads) {
    size_t rows = 0;
    const NearestForm *forms = NearestForms(columns.pixelType, &rows);
    for (size_t i = 0; i < rows; ++i) {
        if (forms[i].level > CpuLevelInUse() || (forms[i].fits && !forms[i].fits(columns))) continue;
        for (uintptr_t ahead : aheads) {
            Bytes out(expected.size(), 0x5A);
            forms[i].run(columns, out.data(), source.data(), ahead);
            ASSERT_EQ(out, expected) << "type " << columns.pixelType << " " << columns.W << " -> "
                                     << columns.Wd << " " << forms[i].name << " ahead " << ahead;
        }
    }
}

// ---- Strip columns --------------------------------------------------------------------

struct StripCase {
    std::vector<Bytes> rowBytes;
    std::vector<const uint8_t *> rows;
    StripColumns columns;
    uint32_t lines, first, lineBytes;
};

// Strip rows of random bytes, each its own allocation just long enough for
// the pixels read (so that reading past them shows under the sanitizers),
// and destination lines wide enough for the columns, starting at a random
// column in either direction.  Bilevel rows are packed; `first` is a bit.
StripCase RandomStrip(std::mt19937 &random, size_t pixelBytes, bool bilevel) {
    StripCase c{};
    c.lines = Pick(random, 1, 40);
    c.first = Pick(random, 0, 20);
    const uint32_t rows = Pick(random, 1, 70);
    const size_t rowLength = bilevel ? (c.first + c.lines + 7) / 8 : (c.first + c.lines) * pixelBytes;
    for (uint32_t j = 0; j < rows; ++j) c.rowBytes.push_back(RandomBytes(random, rowLength));
    for (const Bytes &row : c.rowBytes) c.rows.push_back(row.data());
    const uint32_t spare = Pick(random, 0, 19);
    const bool descending = random() & 1;
    const uint32_t width = rows + spare;  // destination pixels
    c.columns = StripColumns{c.rows.data(), rows,
                             descending ? width - 1 - Pick(random, 0, spare) : Pick(random, 0, spare),
                             descending ? -1 : 1};
    c.lineBytes = bilevel ? (width + 7) / 8 : static_cast<uint32_t>(width * pixelBytes);
    return c;
}

TEST(FastPaths, StripColumnsMatchThePlainForm) {
    std::mt19937 random(1002);
    for (int round = 0; round < 1000; ++round) {
        const bool bilevel = round % 5 == 0;
        const size_t size = bilevel ? 1 : Pick(random, 1, 4);
        StripCase c = RandomStrip(random, size, bilevel);
        // Destination lines start as random bytes: whatever the plain form
        // leaves alone, the fast one must leave alone too.
        std::vector<Bytes> fast, plain;
        for (uint32_t i = 0; i < c.lines; ++i) fast.push_back(RandomBytes(random, c.lineBytes));
        plain = fast;
        std::vector<uint8_t *> fastOut, plainOut;
        for (uint32_t i = 0; i < c.lines; ++i) {
            fastOut.push_back(fast[i].data());
            plainOut.push_back(plain[i].data());
        }
        if (bilevel) {
            WriteBilevelStripColumns(fastOut.data(), c.lines, c.first, c.columns);
            WriteBilevelStripColumnsPlain(plainOut.data(), c.lines, c.first, c.columns);
        } else {
            WriteStripColumnsSse2(size, fastOut.data(), c.lines, c.first, c.columns);
            WriteStripColumnsPlain(size, plainOut.data(), c.lines, c.first, c.columns);
        }
        ASSERT_EQ(fast, plain) << "round " << round << " size " << size << " rows " << c.columns.rows
                               << " lines " << c.lines << " step " << c.columns.step;
    }
}

// ---- Packed bilevel lines ---------------------------------------------------------------

TEST(FastPaths, PackedMirrorAndFlipMatchUnpackingAndPacking) {
    std::mt19937 random(1003);
    for (int round = 0; round < 1500; ++round) {
        const uint32_t p = Pick(random, 0, 7);
        const uint32_t W = round < 1200 ? Pick(random, 1, 200) : Pick(random, 201, 3000);
        const Bytes source = RandomBytes(random, (p + W + 7) / 8);
        Bytes scratch(p + W);
        for (bool mirror : {false, true}) {
            Bytes fast(RandomBytes(random, (W + 7) / 8)), plain(fast.size());
            if (mirror) {
                MirrorBilevelLine(fast.data(), source.data(), p, W);
                MirrorBilevelLinePlain(plain.data(), source.data(), p, W, scratch.data());
            } else {
                CopyBilevelLine(fast.data(), source.data(), p, W);
                CopyBilevelLinePlain(plain.data(), source.data(), p, W, scratch.data());
            }
            ASSERT_EQ(fast, plain) << (mirror ? "mirror" : "flip") << " p " << p << " W " << W;
        }
    }
}

TEST(FastPaths, StripRowUnpackingMatchesTheConversionLibrary) {
    std::mt19937 random(1004);
    for (int round = 0; round < 300; ++round) {
        const uint32_t count = Pick(random, 1, 700);
        const Bytes source = RandomBytes(random, (count + 7) / 8);
        Bytes fast(count), plain(count);
        UnpackBilevelLine(fast.data(), source.data(), count);
        CnvUnpackBits(plain.data(), source.data(), static_cast<int32_t>(count), 0);
        ASSERT_EQ(fast, plain) << count;
    }
}

TEST(FastPaths, LinePackingMatchesTheConversionLibrary) {
    std::mt19937 random(1005);
    for (int round = 0; round < 600; ++round) {
        const uint32_t count = Pick(random, 1, 300);
        const uint8_t threshold = static_cast<uint8_t>(round % 6 == 0   ? 255
                                                       : round % 6 == 1 ? 0
                                                                        : Pick(random, 0, 255));
        // Bytes on either side of the threshold as well as anywhere.
        Bytes source = RandomBytes(random, count);
        for (uint8_t &b : source)
            if (random() & 1) b = static_cast<uint8_t>(threshold + static_cast<int>(random() % 3) - 1);
        Bytes fast((count + 7) / 8), plain(fast.size());
        PackBilevelLine(fast.data(), source.data(), count, threshold);
        CnvPackBits(plain.data(), source.data(), static_cast<int32_t>(count), threshold, 0);
        ASSERT_EQ(fast, plain) << count << " threshold " << int{threshold};
    }
}

// ---- Column tables ----------------------------------------------------------------------

// The line routine of each type, on a line that starts at bit p for bilevel.
Bytes ByLineRoutine(int32_t type, const Bytes &source, uint32_t p, uint32_t Wd, uint32_t W) {
    Bytes out(PackedLineBytes(type, static_cast<int32_t>(Wd)));
    const int32_t d = static_cast<int32_t>(Wd), s = static_cast<int32_t>(W);
    switch (type) {
    case 0: {
        Bytes aligned((W + 7) / 8);
        CnvAlignBits(aligned.data(), source.data(), s, static_cast<int32_t>(p));
        KepScaleBilevel(out.data(), aligned.data(), d, s);
        break;
    }
    case 1:
    case 2: KepScaleGray(out.data(), source.data(), d, s); break;
    case 3: KepScaleChunks(out.data(), source.data(), d, s); break;
    case 4:
        KepScaleGray12(reinterpret_cast<uint16_t *>(out.data()),
                       reinterpret_cast<const uint16_t *>(source.data()), d, s);
        break;
    case 6:
        KepScaleGray16(reinterpret_cast<uint16_t *>(out.data()),
                       reinterpret_cast<const uint16_t *>(source.data()), d, s);
        break;
    default:
        KepScaleFloat(reinterpret_cast<float *>(out.data()), reinterpret_cast<const float *>(source.data()),
                      d, s);
        break;
    }
    return out;
}

TEST(FastPaths, ColumnTablesGiveTheLineRoutinesBytes) {
    std::mt19937 random(1005);
    for (int round = 0; round < 800; ++round) {
        const int32_t type = static_cast<int32_t>(round % 8);
        const uint32_t W = round < 600 ? Pick(random, 1, 90) : Pick(random, 1, 4000);
        const uint32_t Wd = round % 3 == 0 ? 2 * W : round % 3 == 1 ? (W + 1) / 2 : Pick(random, 1, 4000);
        const uint32_t p = type == 0 ? Pick(random, 0, 7) : 0;
        const Bytes source =
            RandomBytes(random, type == 0 ? (p + W + 7) / 8 : PackedLineBytes(type, static_cast<int32_t>(W)));
        std::vector<uint32_t> table(Wd);
        FillColumnTable(table.data(), type, Wd, W, p);
        Bytes fast(PackedLineBytes(type, static_cast<int32_t>(Wd)));
        ResampleByTable(type, fast.data(), source.data(), table.data(), Wd, W);
        ASSERT_EQ(fast, ByLineRoutine(type, source, p, Wd, W)) << "type " << type << " " << W << " -> " << Wd;
    }
}

// The blocks of a table and the table for the rest give the table's bytes,
// with the shuffles and with the plain form; shrinking by a half and by
// less, enlarging, and ratios near the point where blocks stop paying.
TEST(FastPaths, ColumnBlocksGiveTheTablesBytes) {
    std::mt19937 random(1007);
    const int32_t typeOfSize[5] = {0, 1, 6, 3, 5};
    for (int round = 0; round < 1200; ++round) {
        const size_t size = Pick(random, 1, 4);
        const int32_t type = round % 7 == 0 && size == 2   ? 4
                             : round % 7 == 1 && size == 4 ? 7
                                                           : typeOfSize[size];
        const uint32_t W = round < 900 ? Pick(random, 1, 120) : Pick(random, 121, 5000);
        const uint32_t shape = Pick(random, 0, 4);
        const uint32_t Wd = shape == 0   ? (W + 1) / 2
                            : shape == 1 ? std::max<uint32_t>(1, W * 37 / 100)
                            : shape == 2 ? 2 * W + Pick(random, 0, 3)
                            : shape == 3 ? std::max<uint32_t>(1, W / Pick(random, 2, 9))
                                         : Pick(random, 1, 2 * W + 20);
        const Bytes source = RandomBytes(random, W * size);
        std::vector<uint32_t> table(Wd);
        FillColumnTable(table.data(), type, Wd, W, 0);
        Bytes expected(Wd * size);
        ResampleByTable(type, expected.data(), source.data(), table.data(), Wd, W);

        std::vector<ColumnBlock> blocks(ColumnBlockCapacity(size, Wd));
        uint32_t covered = Wd + 1;
        const uint32_t count =
            PlanColumnBlocks(blocks.data(), blocks.size(), table.data(), size, Wd, W, &covered);
        ASSERT_LE(covered, Wd);
        Bytes plain(Wd * size);
        ResampleByBlocksPlain(plain.data(), source.data(), blocks.data(), count);
        if (covered < Wd)
            ResampleByTable(type, plain.data() + covered * size, source.data(), table.data() + covered,
                            Wd - covered, W);
        ASSERT_EQ(plain, expected) << "type " << type << " " << W << " -> " << Wd << " blocks " << count;
        // Every row of the table, the shuffles also with fetches ahead, to
        // a likely line and to an address nothing lies at: the bytes stay
        // the same.
        const NearestColumns columns{
            type,          static_cast<uint32_t>(size), W, Wd, table.data(), blocks.data(), count, covered,
            BitBlockPlan{}};
        ExpectEveryNearestRowGives(columns, source, expected,
                                   {0, uintptr_t{W} * size, uintptr_t{1} << (8 * sizeof(uintptr_t) - 1)});
        // A line shrinking by a half is covered all but the last window's
        // and store's worth.
        if (shape == 0 && W * size >= 64) {
            EXPECT_GE(covered * size + 48, Wd * size) << W << " -> " << Wd;
        }
    }
}

// Bilevel lines through the bit blocks and the table for the rest give the
// table's bytes, with the shuffles and with the plain form: lines starting
// at any bit, lines shorter than one window, shrinking past the point where
// sixteen pixels no longer fit one window, and enlarging.  The source
// vector is exactly the line, so a read past it shows under the sanitizers.
TEST(FastPaths, BitBlocksGiveTheTablesBytes) {
    std::mt19937 random(1008);
    for (int round = 0; round < 1500; ++round) {
        const uint32_t W = round < 1000 ? Pick(random, 1, 300) : Pick(random, 301, 9000);
        const uint32_t shape = Pick(random, 0, 5);
        const uint32_t Wd = shape == 0   ? (W + 1) / 2
                            : shape == 1 ? std::max<uint32_t>(1, W * 37 / 100)
                            : shape == 2 ? 2 * W + Pick(random, 0, 3)
                            : shape == 3 ? std::max<uint32_t>(1, W / Pick(random, 2, 12))
                            : shape == 4 ? W + W / 2 + Pick(random, 0, 1)
                                         : Pick(random, 1, 2 * W + 20);
        if (Wd == W) continue;
        const uint32_t p = Pick(random, 0, 7);
        const uint32_t lineBytes = (p + W + 7) / 8;
        const Bytes source = RandomBytes(random, lineBytes);
        std::vector<uint32_t> table(Wd);
        FillColumnTable(table.data(), 0, Wd, W, p);
        Bytes expected((Wd + 7) / 8);
        ResampleByTable(0, expected.data(), source.data(), table.data(), Wd, W);
        ASSERT_EQ(expected, ByLineRoutine(0, source, p, Wd, W));

        std::vector<BitBlock> blocks(BitBlockCapacity(Wd));
        const BitBlockPlan plan = PlanBitBlocks(blocks.data(), table.data(), Wd, lineBytes);
        ASSERT_LE(plan.covered, Wd);
        ASSERT_TRUE(plan.covered == Wd || plan.covered % 16 == 0);
        ASSERT_LE(plan.count, blocks.size());
        // Sixteen pixels from at most 121 source bits always fit one window.
        if (Wd * 8 >= W) {
            EXPECT_EQ(plan.covered, Wd) << W << " -> " << Wd;
        }
        Bytes plain((Wd + 7) / 8, 0x5A);
        ResampleByBitBlocksPlain(plain.data(), source.data(), plan);
        if (plan.covered < Wd)
            ResampleByTable(0, plain.data() + plan.covered / 8, source.data(), table.data() + plan.covered,
                            Wd - plan.covered, W);
        ASSERT_EQ(plain, expected) << W << " -> " << Wd << " from bit " << p << " blocks " << plan.count;
        const NearestColumns columns{0, 0, W, Wd, table.data(), nullptr, 0, 0, plan};
        ExpectEveryNearestRowGives(columns, source, expected, {0});
    }
}

// ---- Whole images ---------------------------------------------------------------------------

class FastPathImages : public StoreTest {};

// Random sizes, odd widths among them, and rectangles inside wider images
// (bilevel ones starting at any bit), every type, every code: each pixel
// against the closed form.
TEST_F(FastPathImages, RandomImagesMatchTheClosedForms) {
    std::mt19937 random(1006);
    for (int round = 0; round < 48; ++round) {
        const int32_t type = static_cast<int32_t>(round % 8);
        const int32_t width = static_cast<int32_t>(Pick(random, 1, 70)),
                      height = static_cast<int32_t>(Pick(random, 1, 40));
        const int32_t left = static_cast<int32_t>(Pick(random, 0, 13)),
                      top = static_cast<int32_t>(Pick(random, 0, 3));
        ScopedImage source(RandomImage(type, left + width + static_cast<int32_t>(Pick(random, 0, 5)),
                                       top + height, 2000u + static_cast<uint32_t>(round)));
        int32_t rect[4] = {left, top, left + width - 1, top + height - 1};
        ASSERT_EQ(ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, rect), 0);
        for (int32_t code = 1; code <= 6; ++code) {
            ScopedImage result(KepOrient(source, code, nullptr));
            ASSERT_GE(result.get(), 0);
            const ImageInfo out = InfoOf(result);
            for (int32_t y = 0; y < out.height; ++y)
                for (int32_t x = 0; x < out.width; ++x) {
                    auto [sx, sy] = OrientedSourcePixel(code, x, y, width, height);
                    ASSERT_EQ(PixelAt(result, x, y), PixelAt(source, sx, sy))
                        << "type " << type << " code " << code << " " << width << "x" << height << " at " << x
                        << "," << y;
                }
        }
        // Nearest resizing: line floor(k H / Hd), columns by the type's rule.
        const int32_t newWidth = static_cast<int32_t>(Pick(random, 1, 90)),
                      newHeight = static_cast<int32_t>(Pick(random, 1, 50));
        ScopedImage resized(KepScale(source, newWidth, newHeight, 0, nullptr));
        ASSERT_GE(resized.get(), 0);
        for (int32_t y = 0; y < newHeight; ++y)
            for (int32_t x = 0; x < newWidth; ++x) {
                const int32_t sy = static_cast<int32_t>(int64_t{y} * height / newHeight);
                const int32_t sx =
                    type <= 3 ? static_cast<int32_t>((int64_t{x + 1} * width + newWidth - 1) / newWidth - 1)
                              : static_cast<int32_t>(int64_t{x} * width / newWidth);
                ASSERT_EQ(PixelAt(resized, x, y), PixelAt(source, sx, sy))
                    << "type " << type << " " << width << "x" << height << " -> " << newWidth << "x"
                    << newHeight;
            }
    }
}

}  // namespace
}  // namespace kep::test
