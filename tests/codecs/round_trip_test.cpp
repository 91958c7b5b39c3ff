// Images written by each format module and read back: by the module itself
// (pixels, palette, resolution, texts; to files and to memory) and by
// independent readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

// One pixel layout for one format module. The colour classes match the decoder modes checked
// further down: 0 is bilevel, 1 gray, 2 palette, 3 RGB. The lossless flag picks both the kind of
// test pixels and whether they are compared exactly or by mean error.
struct Layout {
    const char *format;
    int32_t colorClass, bits;
    bool lossless;
};

// Every class and sample size each module writes.
const Layout kLayouts[] = {
    {"PNG", 0, 1, true},   {"PNG", 1, 8, true},   {"PNG", 1, 12, true},  {"PNG", 1, 16, true},
    {"PNG", 2, 8, true},   {"PNG", 3, 8, true},   {"TIFF", 0, 1, true},  {"TIFF", 1, 8, true},
    {"TIFF", 1, 12, true}, {"TIFF", 1, 16, true}, {"TIFF", 1, 32, true}, {"TIFF", 2, 8, true},
    {"TIFF", 3, 8, true},  {"GIF", 2, 8, true},   {"JPEG", 1, 8, false}, {"JPEG", 3, 8, false},
};

// Gives names such as GIF_class2_bits8. They serve as test name suffixes, which gtest requires to
// be unique and made of letters, digits and underscores, and as parts of temporary file names, so
// two layouts must not share one.
std::string Name(const Layout &layout) {
    return std::string(layout.format) + "_class" + std::to_string(layout.colorClass) + "_bits" +
           std::to_string(layout.bits);
}

// A seeded picture: random samples for lossless formats, smooth gradients
// with a little noise for JPEG.  Bilevel padding bits are clear.
Picture MakePicture(const Layout &layout, int32_t width, int32_t height, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.colorClass = layout.colorClass;
    p.bits = layout.bits;
    // Rows follow each other at exactly this distance, with no gap, and the tests compare whole
    // buffers on that basis.
    size_t lineBytes = LineBytesOf(layout.colorClass, layout.bits, width);
    p.pixels.resize(lineBytes * size_t(height));
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = p.pixels.data() + size_t(y) * lineBytes;
        if (!layout.lossless) {
            // The index counts bytes, so the channels of an RGB pixel start 3 apart. The gradient
            // stays within 0..199 and the noise adds 0..7, so a sample never exceeds 206 and the
            // cast cannot wrap.
            for (size_t i = 0; i < lineBytes; ++i)
                row[i] = static_cast<uint8_t>((i * 3 + size_t(y) * 5) % 200 + random() % 8);
            continue;
        }
        if (layout.colorClass == 1 && layout.bits == 12) {
            for (int32_t x = 0; x < width; ++x) {
                // A 12-bit sample sits in the low bits of a 16-bit word in the machine's byte
                // order, with values 0..4095. The top four bits stay zero.
                uint16_t v = static_cast<uint16_t>(random() % 4096);
                std::memcpy(row + 2 * x, &v, 2);
            }
        } else if (layout.colorClass == 1 && layout.bits == 32) {
            // The bounded range keeps NaN and infinity out of the float samples, which are later
            // compared byte for byte.
            std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
            for (int32_t x = 0; x < width; ++x) {
                float v = value(random);
                std::memcpy(row + 4 * x, &v, 4);
            }
        } else {
            for (size_t i = 0; i < lineBytes; ++i) row[i] = static_cast<uint8_t>(random());
            // Clears the unused low bits of a row's last byte. For width 37 the remainder is 5, so
            // the mask is 0xff << 3, cut to 0xf8, and the five leftmost pixels stay. Without this
            // the exact comparison would depend on random padding. A width of 64 fills its bytes
            // and needs no mask.
            if (layout.colorClass == 0 && width % 8)
                row[lineBytes - 1] &= static_cast<uint8_t>(0xff << (8 - width % 8));
        }
    }
    return p;
}

std::vector<uint8_t> MakePalette() {
    std::vector<uint8_t> palette(768);
    // Red equals the index, so all 256 entries differ and a shifted or reordered palette shows up.
    // Blue wraps at 256: entry 37 gets 259, stored as 3.
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    return palette;
}

bool HoldsResolution(const char *format) { return std::strcmp(format, "GIF") != 0; }
// Text codes (slots 0..3 for 4, 6, 8, 9) each format holds.
bool HoldsText(const char *format, int slot) {
    // PNG and TIFF hold all four texts, while GIF and JPEG hold just slot 1, the one with code 6.
    bool all = !std::strcmp(format, "PNG") || !std::strcmp(format, "TIFF");
    return all || slot == 1;
}

// Averages the byte differences over the length of the first buffer, so the second must be at
// least as long. An empty first buffer gives 0 instead of a division by zero.
double MeanAbsoluteError(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / double(a.size());
}

// The one strip of a little-endian, uncompressed, single-strip TIFF file.
std::vector<uint8_t> UncompressedTiffStrip(const std::vector<uint8_t> &file) {
    // Offsets come from the file itself, so bytes are fetched with at(), which throws on an offset
    // past the end instead of reading stray memory. The low byte comes first.
    auto word = [&](size_t at) { return uint32_t(file.at(at) | file.at(at + 1) << 8); };
    auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    if (file.size() < 8 || file[0] != 'I') return {};
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory: a 16-bit entry count
    // followed by entries of 12 bytes.
    size_t ifd = dword(4);
    uint32_t offset = 0, count = 0;
    for (uint32_t i = 0, n = word(ifd); i < n; ++i) {
        size_t entry = ifd + 2 + 12 * i;
        // Within an entry the tag is at 0, the type at 2 and the value at 8. Type 3 is a 16-bit
        // value that fills just the first two bytes of its field, so it is read as a word. Tags
        // 273 and 279 give the strip's offset and byte count, held in the entry itself because
        // there is a single strip.
        uint32_t type = word(entry + 2), value = type == 3 ? word(entry + 8) : dword(entry + 8);
        if (word(entry) == 273) offset = value;
        if (word(entry) == 279) count = value;
    }
    // The sum is taken in 64 bits, since two 32-bit values could wrap around and pass the check. A
    // strip reaching past the end gives an empty result.
    if (offset + uint64_t(count) > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + count);
}

class RoundTripTest : public StoreTest, public ::testing::WithParamInterface<Layout> {};

// Writes one picture to a file and to memory, requires identical bytes from both, then reads both
// back and checks the decoded record against what went in.
TEST_P(RoundTripTest, FileAndMemoryGiveBackWhatWasWritten) {
    const Layout layout = GetParam();
    std::vector<uint8_t> palette = MakePalette();
    // Width 37 leaves a partly filled last byte in bilevel rows, 64 fills its bytes exactly, and
    // 1x1 is the smallest image. The widths differ, which keeps the file names below distinct.
    for (auto [width, height] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{64, 3}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Picture picture = MakePicture(layout, width, height, uint32_t(width * 131 + height));
        // The picture keeps a pointer, not a copy, so the palette vector must outlive it and must
        // not be resized meanwhile.
        if (layout.colorClass == 2) picture.palette = palette.data();
        // The two axes get different values so that swapping them would be noticed.
        picture.resolution[0] = 300;
        picture.resolution[1] = 150;
        picture.texts[0] = "A title";
        picture.texts[1] = "Some description, with punctuation.";
        picture.texts[2] = "An author";
        picture.texts[3] = "kepffl tests";

        std::string path = TempPath("roundtrip-" + Name(layout) + "-" + std::to_string(width));
        WriteResult written = WriteImage(picture, path, layout.format);
        ASSERT_TRUE(written.ok()) << written.openStatus << " " << written.writeStatus << " "
                                  << written.closeStatus;
        for (int slot = 0; slot < 4; ++slot) {
            // Statuses are indexed by attribute code, texts by slot: slot 2, for instance, is code
            // 8. A text the format cannot hold is reported as not supported, yet the write as a
            // whole must still succeed, as asserted just above.
            const int32_t codes[4] = {4, 6, 8, 9};
            EXPECT_EQ(written.attributeStatus[codes[slot]],
                      HoldsText(layout.format, slot) ? FFL_OK : FFL_NOT_SUPPORTED);
        }
        std::vector<uint8_t> memory;
        ASSERT_TRUE(WriteMemoryImage(picture, &memory, layout.format).ok());
        EXPECT_EQ(memory, ReadFileBytes(path)) << "memory and file targets differ";

        Decoded fromFile = ReadImage(path, layout.format);
        Decoded fromMemory = ReadMemoryImage(memory, layout.format);
        ASSERT_TRUE(fromFile.ok()) << fromFile.openStatus << " " << fromFile.readStatus;
        ASSERT_TRUE(fromMemory.ok());
        EXPECT_EQ(fromFile.pixels, fromMemory.pixels);
        const FflRecord &r = fromFile.record;
        EXPECT_EQ(r.width, width);
        EXPECT_EQ(r.height, height);
        EXPECT_EQ(r.colorClass, layout.colorClass);
        EXPECT_EQ(r.bitsPerSample, layout.bits);
        EXPECT_EQ(r.lineOrder, 0);
        if (layout.lossless) {
            EXPECT_EQ(fromFile.pixels, picture.pixels);
        } else {
            // JPEG does not return the exact samples, so the mean difference per byte must stay
            // below 8 out of 255.
            EXPECT_LT(MeanAbsoluteError(fromFile.pixels, picture.pixels), 8.0);
        }
        EXPECT_EQ(fromFile.hasPalette, layout.colorClass == 2);
        if (layout.colorClass == 2) {
            // The three-iterator form takes its length from the expected palette, so the decoded
            // one must offer at least 768 bytes.
            EXPECT_TRUE(std::equal(palette.begin(), palette.end(), fromFile.palette.begin()));
        }
        if (HoldsResolution(layout.format)) {
            EXPECT_EQ(fromFile.resolutionStatus[0], FFL_OK);
            EXPECT_EQ(fromFile.resolution[0], 300);
            EXPECT_EQ(fromFile.resolution[1], 150);
        } else {
            EXPECT_EQ(fromFile.resolutionStatus[0], FFL_NOT_HELD);
        }
        for (int slot = 0; slot < 4; ++slot) {
            if (HoldsText(layout.format, slot)) {
                // This has to be an ASSERT: the next line dereferences the optional.
                ASSERT_TRUE(fromFile.texts[slot].has_value()) << "slot " << slot;
                EXPECT_EQ(*fromFile.texts[slot], *picture.texts[slot]);
            } else {
                EXPECT_FALSE(fromFile.texts[slot].has_value());
            }
        }
    }
}

// What an independent decoder makes of our files: the same samples, in the
// layout that decoder uses.
TEST_P(RoundTripTest, IndependentReaderAgrees) {
    const Layout layout = GetParam();
    if (!HaveReferenceDecoder()) GTEST_SKIP() << "PIL is not available";
    std::vector<uint8_t> palette = MakePalette();
    // Width 45 leaves partial bytes in both packed cases: 5 bits over in a bilevel row, and 540
    // bits, half a byte over, in a packed 12-bit row.
    Picture picture = MakePicture(layout, 45, 17, 7);
    if (layout.colorClass == 2) picture.palette = palette.data();
    std::string path = TempPath("independent-" + Name(layout));
    ASSERT_TRUE(WriteImage(picture, path, layout.format).ok());
    // The result is not checked yet, because the 12-bit TIFF branch below works without it. The
    // other layouts require it after that branch.
    std::optional<Reference> ref = ReferenceDecode(path);
    if (layout.colorClass == 1 && layout.bits == 12 && !std::strcmp(layout.format, "TIFF")) {
        // Neither PIL nor netpbm reads 12-bit TIFF: libtiff's own tiffcp
        // undoes the compression, and the packed samples are read here.
        if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp is not available";
        std::string plain = path + "-plain.tif";
        int status = 0;
        // Asking for 100000 rows per strip, far more than the 17 in the image, puts all samples
        // into one strip, which UncompressedTiffStrip relies on.
        RunTool("tiffcp -c none -r 100000 '" + path + "' '" + plain + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> samples = UncompressedTiffStrip(ReadFileBytes(plain));
        // Packed rows are padded to whole bytes: 45 * 12 + 4 is 544 bits, or 68 bytes, and 17 rows
        // make 1156. The fixed row step of 68 below depends on this size.
        ASSERT_EQ(samples.size(), size_t(45 * 12 + 4) / 8 * 17);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 45; ++x) {
                const uint8_t *line = samples.data() + size_t(y) * 68;
                size_t bit = size_t(x) * 12;
                // Two samples share three bytes, high bits first. Sample 0 starts at bit 0, so
                // bytes 0 and 1 are joined and shifted right by 4. Sample 1 starts at bit 12, so
                // bytes 1 and 2 are joined, the shift is 0, and the mask drops the four bits
                // belonging to sample 0.
                int theirs = (line[bit / 8] << 8 | line[bit / 8 + 1]) >> (4 - bit % 8) & 0xfff;
                uint16_t ours;
                std::memcpy(&ours, picture.pixels.data() + 2 * (size_t(y) * 45 + x), 2);
                ASSERT_EQ(theirs, ours) << x << "," << y;
            }
        return;
    }
    ASSERT_TRUE(ref.has_value()) << "PIL cannot read " << path;
    EXPECT_EQ(ref->width, 45);
    EXPECT_EQ(ref->height, 17);
    // The original pixels are no yardstick for a lossy file, so the outside decoder is compared
    // with this library's own reading of the same file.
    if (!layout.lossless) {
        // libjpeg decodes as PIL's libjpeg does.
        Decoded ours = ReadImage(path, layout.format);
        ASSERT_TRUE(ours.ok());
        EXPECT_EQ(ref->mode, layout.colorClass == 1 ? "L" : "RGB");
        EXPECT_EQ(ref->pixels, ours.pixels);
        return;
    }
    switch (layout.colorClass) {
    case 0:
        EXPECT_EQ(ref->mode, "1");
        EXPECT_EQ(ref->pixels, picture.pixels);
        break;
    case 2:
        EXPECT_EQ(ref->mode, "P");
        EXPECT_EQ(ref->pixels, picture.pixels);
        EXPECT_EQ(ref->palette, palette);
        break;
    case 3:
        EXPECT_EQ(ref->mode, "RGB");
        EXPECT_EQ(ref->pixels, picture.pixels);
        break;
    case 1:
        if (layout.bits == 8) {
            EXPECT_EQ(ref->mode, "L");
            EXPECT_EQ(ref->pixels, picture.pixels);
        } else if (layout.bits == 32) {
            EXPECT_EQ(ref->mode, "F");
            EXPECT_EQ(ref->pixels, picture.pixels);
        } else {
            // 12-bit PNG samples are stored widened to 16 bits.
            ASSERT_EQ(ref->mode, "I16");
            // The loop below indexes both buffers by the size of ours, so a mismatch must stop the
            // test here.
            ASSERT_EQ(ref->pixels.size(), picture.pixels.size());
            for (size_t i = 0; i < picture.pixels.size(); i += 2) {
                uint16_t ours, theirs;
                std::memcpy(&ours, picture.pixels.data() + i, 2);
                std::memcpy(&theirs, ref->pixels.data() + i, 2);
                // The top four bits are repeated at the bottom, so the full range is kept: 0xabc
                // becomes 0xabca and 0xfff becomes 0xffff. Samples of 16 bits, from PNG or TIFF,
                // are compared unchanged.
                if (layout.bits == 12) ours = static_cast<uint16_t>(ours << 4 | ours >> 8);
                ASSERT_EQ(theirs, ours) << "sample " << i / 2;
            }
        }
        break;
    }
}

// netpbm's converters, a second outside reader, accept every file.
TEST_P(RoundTripTest, NetpbmReadsTheFile) {
    const Layout layout = GetParam();
    const char *tool = !std::strcmp(layout.format, "PNG")    ? "pngtopnm"
                       : !std::strcmp(layout.format, "TIFF") ? "tifftopnm"
                       : !std::strcmp(layout.format, "GIF")  ? "giftopnm"
                                                             : "jpegtopnm";
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not available";
    if (layout.bits == 12 && !std::strcmp(layout.format, "TIFF")) GTEST_SKIP() << "netpbm has no 12-bit TIFF";
    std::vector<uint8_t> palette = MakePalette();
    Picture picture = MakePicture(layout, 20, 9, 3);
    if (layout.colorClass == 2) picture.palette = palette.data();
    std::string path = TempPath("netpbm-" + Name(layout));
    ASSERT_TRUE(WriteImage(picture, path, layout.format).ok());
    int status = 0;
    // Error output is discarded so that the captured text starts with the image itself. PNM files
    // begin with the letter P, and the size check below comes first so that indexing is valid.
    std::string pnm = RunTool(std::string(tool) + " '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    ASSERT_GE(pnm.size(), 2u);
    EXPECT_EQ(pnm[0], 'P');
}

// Runs each TEST_P body above once for every entry of kLayouts, so a new row in that table is
// covered by all of them.
INSTANTIATE_TEST_SUITE_P(Modules, RoundTripTest, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return Name(info.param); });

class WriterContractTest : public StoreTest {};

// Classes and sizes a module cannot write are refused at open, and no file
// is left behind.
TEST_F(WriterContractTest, UnwritableLayoutsAreRefusedAtOpen) {
    const Layout refused[] = {{"PNG", 1, 32, true},  {"PNG", 5, 8, true},  {"PNG", 4, 8, true},
                              {"PNG", 2, 4, true},   {"TIFF", 5, 8, true}, {"TIFF", 1, 7, true},
                              {"GIF", 1, 8, true},   {"GIF", 3, 8, true},  {"JPEG", 0, 1, true},
                              {"JPEG", 1, 16, true}, {"JPEG", 2, 8, true}};
    for (const Layout &layout : refused) {
        SCOPED_TRACE(Name(layout));
        // The buffer is built as a valid 8-bit gray image of 4x4, and the class and bits are
        // overwritten afterwards. The pixels therefore do not match the claimed layout, which is
        // fine as long as the open call refuses it.
        Picture picture = MakePicture({layout.format, 1, 8, true}, 4, 4, 1);
        picture.colorClass = layout.colorClass;
        picture.bits = layout.bits;
        std::string path = TempPath("refused-" + Name(layout));
        WriteResult result = WriteImage(picture, path, layout.format);
        EXPECT_EQ(result.openStatus, FFL_ERR_UNSUPPORTED);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A palette image without its palette, and a file closed before its last
// line, are not reported as written.  A refused line stays refused: the
// writer is not called on again, and its file is not finished.
TEST_F(WriterContractTest, IncompleteWritesFail) {
    struct Case {
        const char *format;
        int32_t colorClass;  // 2: no palette given
    };
    const Case cases[] = {{"PNG", 1}, {"TIFF", 1}, {"JPEG", 1}, {"PNG", 2}, {"TIFF", 2}, {"GIF", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " class " + std::to_string(c.colorClass));
        bool palette = c.colorClass == 2;
        // The record announces four lines of eight samples, but the test hands over at most one
        // distinct line, so the image is incomplete in every case.
        FflRecord record = WriterRecord(c.format, 8, 4, c.colorClass, 8);
        FflMemoryImage memory{};
        FflMemoryDescriptor descriptor{};
        descriptor.memory = &memory;
        ASSERT_EQ(FflOpen(&record, &descriptor, FFL_WRITE_MEMORY), FFL_OK);
        uint8_t line[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (palette) {
            // Without a palette the first line is refused, and repeating the call must give the
            // same error rather than succeed.
            EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_ERR_ARGUMENT);
            EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_ERR_ARGUMENT);
        } else {
            EXPECT_EQ(FflWriteLine(&record, line, 1), FFL_OK);
        }
        // Closing reports the state error both after one accepted line and after refused ones, and
        // the memory image must stay empty.
        EXPECT_EQ(FflClose(&record), FFL_ERR_STATE);
        EXPECT_EQ(memory.data, nullptr);
        EXPECT_EQ(memory.size, 0u);
        // The checks above do not stop the test when they fail, so a buffer returned by mistake is
        // still released here.
        FflFreeMemory(&memory);
    }
}

// Resolution conversions: every whole dots-per-inch value the loader keeps
// survives the pixels-per-metre units of PNG.
TEST_F(WriterContractTest, PngResolutionSurvivesMetres) {
    // PNG stores whole pixels per metre: 300 dpi is about 11811.02, kept as 11811, which converts
    // back to 299.9994. The value returns intact only if the reader rounds to the nearest integer
    // instead of truncating.
    for (int32_t dpi : {1, 29, 30, 72, 75, 96, 299, 300, 301, 600, 1200, 2400, 2999, 3000, 65535}) {
        SCOPED_TRACE(dpi);
        Picture picture = MakePicture({"PNG", 1, 8, true}, 3, 2, 1);
        picture.resolution[0] = dpi;
        // The second axis differs by one, so mixing up the axes is noticed. For the last value it
        // becomes 65536, one more than 16 bits can hold.
        picture.resolution[1] = dpi + 1;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteMemoryImage(picture, &bytes, "PNG").ok());
        Decoded back = ReadMemoryImage(bytes, "PNG");
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.resolution[0], dpi);
        EXPECT_EQ(back.resolution[1], dpi + 1);
    }
}

// tiffinfo, an outside reader of tags, sees the resolution and the texts
// under the tags chosen for them.
TEST_F(WriterContractTest, TiffTagsAsAnotherReaderSeesThem) {
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo is not available";
    Picture picture = MakePicture({"TIFF", 1, 8, true}, 5, 5, 1);
    picture.resolution[0] = 300;
    picture.resolution[1] = 200;
    picture.texts[0] = "doc-name";
    picture.texts[1] = "the-description";
    picture.texts[2] = "the-artist";
    picture.texts[3] = "the-software";
    std::string path = TempPath("tiffinfo-tags.tif");
    ASSERT_TRUE(WriteImage(picture, path, "TIFF").ok());
    int status = 0;
    std::string info = RunTool("tiffinfo '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    // The searched strings follow tiffinfo's own wording. They pin text slots 0 to 3 to
    // DocumentName, ImageDescription, Artist and Software, and the unequal resolutions fix the
    // order of the axes.
    EXPECT_NE(info.find("Resolution: 300, 200 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("DocumentName: doc-name"), std::string::npos) << info;
    EXPECT_NE(info.find("ImageDescription: the-description"), std::string::npos) << info;
    EXPECT_NE(info.find("Artist: the-artist"), std::string::npos) << info;
    EXPECT_NE(info.find("Software: the-software"), std::string::npos) << info;
}

}  // namespace
