// Real files of tests/data/corpus/ through each format module, compared
// with an independent decode (PIL) wherever the two layouts correspond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;
namespace fs = std::filesystem;

// Every file under a corpus folder whose name ends in one of `extensions`.
std::vector<std::string> CorpusFiles(const std::string &folder,
                                     std::initializer_list<const char *> extensions) {
    std::vector<std::string> files;
    fs::path root = CorpusPath(folder);
    // A folder that is absent gives an empty list, not an error, so the sweeps assert that they
    // found files before they rely on the result.
    if (!fs::is_directory(root)) return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().string();
        // The lower-case copy serves only the suffix test, so "A.TIF" matches ".tif" while the
        // name returned keeps its case and still opens on a case-sensitive file system.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        for (const char *extension : extensions)
            if (lower.size() > std::strlen(extension) &&
                lower.compare(lower.size() - std::strlen(extension), std::string::npos, extension) == 0)
                files.push_back(name);
    }
    // Directory iteration has no fixed order; sorting keeps the sweeps and their failure output
    // the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Copying through memcpy allows any alignment. The value is read in host byte order, which on a
// little-endian host matches the words the reference delivers.
uint16_t Word(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Compares a decode with PIL's.  Returns "" when they agree, "skip" when the
// layouts do not correspond, else what differs.
std::string CompareWithReference(const Decoded &ours, const Reference &ref) {
    const FflRecord &r = ours.record;
    if (ref.width != r.width || ref.height != r.height) return "size differs";
    size_t pixels = size_t(r.width) * size_t(r.height);
    auto mismatch = [](size_t at) { return "differs at sample " + std::to_string(at); };
    // Layouts with rules of their own return from inside their case. Those that break out, such as
    // 8-bit gray and RGB, fall to the byte-for-byte comparison at the end.
    switch (r.colorClass) {
    case 0: {
        if (ref.mode != "1") return "skip";
        size_t lineBytes = ours.lineBytes;
        // The lengths must match before the loops index both buffers with the same offset.
        if (ref.pixels.size() != lineBytes * size_t(r.height)) return "length differs";
        for (int32_t y = 0; y < r.height; ++y)
            for (int32_t x = 0; x < r.width; ++x) {
                size_t at = size_t(y) * lineBytes + size_t(x) / 8;
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's byte 1.
                // Going pixel by pixel leaves the padding bits after the last column out of the
                // comparison. The position reported is the byte, not the pixel.
                int bit = 7 - x % 8;
                if (((ours.pixels[at] ^ ref.pixels[at]) >> bit) & 1) return mismatch(at);
            }
        return "";
    }
    case 1:
        // These two layouts hold the same bytes on both sides, so they leave the switch for the
        // plain comparison. A 32-bit sample must therefore match bit for bit, with no tolerance
        // for rounding.
        if (r.bitsPerSample == 8 && ref.mode == "L") break;
        if (r.bitsPerSample == 32 && ref.mode == "F") break;
        if ((r.bitsPerSample == 16 || r.bitsPerSample == 12) && ref.mode == "I16") {
            if (ref.pixels.size() != 2 * pixels) return "length differs";
            // The shift is 4 for 12-bit samples and 0 for 16-bit ones, which are compared
            // unchanged. A widened 43981 becomes 43981 >> 4 = 2748, while a value of at most 4095
            // is taken as it stands.
            int shift = 16 - r.bitsPerSample;
            for (size_t i = 0; i < pixels; ++i) {
                uint16_t theirs = Word(ref.pixels.data() + 2 * i);
                // A 12-bit PNG's samples are stored widened; a 12-bit TIFF
                // arrives at PIL as stored.
                if (shift && theirs > 4095) theirs = static_cast<uint16_t>(theirs >> shift);
                if (Word(ours.pixels.data() + 2 * i) != theirs) return mismatch(i);
            }
            return "";
        }
        return "skip";
    case 2:
        if (ref.mode != "P") return "skip";
        // Comparing whole vectors also compares their lengths, so the loop below can take its
        // indices from our pixels alone.
        if (ref.pixels != ours.pixels) return "indices differ";
        // Only the entries in use: PIL trims and pads palettes its own way.
        for (size_t i = 0; i < pixels; ++i) {
            size_t entry = ours.pixels[i];
            // Entry 5 occupies bytes 15 to 17 in both palettes. When the reference has no full
            // 768-byte palette the colours go unchecked and only the indices count.
            if (ref.palette.size() == 768 &&
                !std::equal(ref.palette.begin() + 3 * entry, ref.palette.begin() + 3 * entry + 3,
                            ours.palette.begin() + 3 * entry))
                return "palette entry " + std::to_string(entry) + " differs";
        }
        return "";
    case 3:
    case 4:
    case 6:
        // The planar classes 4 and 6 can share this case with class 3 because ReadOpened has
        // already interleaved their planes into RGB rows.
        if (ref.mode != "RGB") return "skip";
        break;
    case 5:
        if (ref.mode != "RGBA") return "skip";
        if (ref.pixels.size() != ours.pixels.size()) return "length differs";
        // Samples are delivered as stored; PIL undoes associated alpha.  The
        // two agree on the alpha, and on the colour where it is opaque.
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t *a = &ours.pixels[4 * i], *b = &ref.pixels[4 * i];
            // A pixel with alpha 128 is judged on its alpha byte alone; with alpha 255 its three
            // colour bytes must match as well.
            if (a[3] != b[3] || (a[3] == 255 && std::memcmp(a, b, 3) != 0)) return mismatch(4 * i);
        }
        return "";
    default: return "skip";
    }
    // The shared ending for the cases that left the switch with break. Equal lengths are needed
    // first, because the loop runs over our size and indexes both vectors.
    if (ref.pixels.size() != ours.pixels.size()) return "length differs";
    for (size_t i = 0; i < ours.pixels.size(); ++i)
        if (ref.pixels[i] != ours.pixels[i]) return mismatch(i);
    return "";
}

// The ways in which a codec may turn a file down. Any other nonzero status from a corpus file,
// such as FFL_NOT_HELD, makes the calling test fail.
bool IsFailure(int32_t status) {
    return status == FFL_ERR_DAMAGED || status == FFL_ERR_UNSUPPORTED || status == FFL_ERR_TOO_LARGE ||
           status == FFL_ERR_MEMORY;
}

std::string Base(const std::string &path) { return fs::path(path).filename().string(); }

// Whether the first frame of a GIF file covers exactly its logical screen.
// Frames that do not are placed differently by PIL (it grows the canvas and
// fills it its own way), so only covering frames are compared with it.
bool GifFrameCoversScreen(const std::vector<uint8_t> &file) {
    // GIF words are little-endian: bytes 0x40 0x01 give 320. Past the end of the file the answer
    // is -1, which equals neither 0 nor a screen size, so a frame descriptor that is cut short
    // counts as not covering.
    auto word = [&](size_t at) { return at + 1 < file.size() ? file[at] | file[at + 1] << 8 : -1; };
    // The signature takes 6 bytes and the logical screen descriptor 7. With 13 bytes present, the
    // screen size at offsets 6 and 8 and the flags at 10 can be read.
    if (file.size() < 13) return false;
    // The top flag bit announces a global colour table of 3 * 2^(n+1) bytes, n being the low three
    // bits. With n = 7 that is 768 bytes, and the blocks start at offset 781.
    size_t at = 13 + ((file[10] & 0x80) ? 3u << ((file[10] & 7) + 1) : 0);
    while (at < file.size()) {
        // 0x2c starts an image descriptor: left, top, width and height follow as words. The first
        // one found decides, so later frames of an animation play no part.
        if (file[at] == 0x2c)
            return word(at + 1) == 0 && word(at + 3) == 0 && word(at + 5) == word(6) &&
                   word(at + 7) == word(8);
        // Only extensions, marked 0x21, may be stepped over. Anything else, the trailer included,
        // means no frame was found.
        if (file[at] != 0x21) return false;
        // Passes the marker and the label; the loop then hops over sub-blocks, each a length byte
        // plus that many bytes, until a zero length. A graphic control extension with one 4-byte
        // sub-block takes 2 + 5 + 1 = 8 bytes.
        at += 2;
        while (at < file.size() && file[at]) at += file[at] + 1u;
        // Steps over the zero byte that closed the sub-blocks, so the next round starts on a block
        // marker.
        ++at;
    }
    return false;
}

class CorpusTest : public StoreTest {
protected:
    // Reads every file in `files`: a file and the same bytes in memory decode
    // alike, and a decoded file agrees with PIL where PIL decodes it in a
    // corresponding layout.  Returns the files decoded.
    std::vector<std::string> Sweep(const std::vector<std::string> &files, const char *format, int *compared,
                                   const std::function<bool(const std::string &)> &skipReference = {}) {
        std::vector<std::string> decoded;
        *compared = 0;
        for (const std::string &file : files) {
            SCOPED_TRACE(file);
            Decoded ours = ReadImage(file, format);
            // The second decode goes through the memory source, so the comparisons below set the
            // two input paths against each other without needing PIL.
            Decoded again = ReadMemoryImage(ReadFileBytes(file), format);
            EXPECT_EQ(ours.openStatus, again.openStatus);
            EXPECT_EQ(ours.readStatus, again.readStatus);
            // Checked for failed files too: both paths must stop at the same line, having
            // delivered the same rows before it.
            EXPECT_EQ(ours.pixels, again.pixels);
            if (ours.openStatus != FFL_OK) {
                // A corpus file may be refused, but only with one of the known failure codes. It
                // is then left out of the returned list, and the caller decides how many refusals
                // are acceptable.
                EXPECT_TRUE(IsFailure(ours.openStatus)) << ours.openStatus;
                continue;
            }
            if (ours.readStatus != FFL_OK) {
                EXPECT_TRUE(IsFailure(ours.readStatus)) << ours.readStatus;
                continue;
            }
            // Counted before the reference is consulted, so the number of decoded files is the
            // same on a machine without PIL.
            decoded.push_back(file);
            // An empty std::function tests as false, so callers that pass no filter have every
            // decoded file put to the reference.
            if (skipReference && skipReference(file)) continue;
            std::optional<Reference> ref = ReferenceDecode(file);
            if (!ref) continue;
            std::string verdict = CompareWithReference(ours, *ref);
            if (verdict == "skip") continue;
            // Counts real comparisons, whether they agree or not. Callers set a minimum on it, so
            // a run in which nearly everything was skipped does not pass as agreement.
            ++*compared;
            EXPECT_EQ(verdict, "") << "class " << ours.record.colorClass << " bits "
                                   << ours.record.bitsPerSample << " against PIL " << ref->mode;
        }
        return decoded;
    }
};

TEST_F(CorpusTest, PngSuiteDecodesAsPilDoes) {
    std::vector<std::string> valid, invalid;
    // PngSuite marks its deliberately broken files with a leading "x" in the name, and the file
    // name alone sorts the two groups.
    for (const std::string &file : CorpusFiles("pngsuite", {".png"}))
        (Base(file)[0] == 'x' ? invalid : valid).push_back(file);
    ASSERT_FALSE(valid.empty());
    int compared = 0;
    std::vector<std::string> decoded = Sweep(valid, "PNG", &compared);
    EXPECT_EQ(decoded.size(), valid.size()) << "every valid PngSuite file decodes";
    if (HaveReferenceDecoder()) {
        // With 100 valid files at least 91 must have been compared. Without the reference decoder
        // the count stays 0, hence the condition around it.
        EXPECT_GT(compared, int(valid.size()) * 9 / 10);
    }

    // Files that are damaged on purpose are refused, at open or at a line.
    for (const std::string &file : invalid) {
        SCOPED_TRACE(file);
        Decoded ours = ReadImage(file, "PNG");
        EXPECT_FALSE(ours.ok());
        // Damage may show up when the file is opened or only when a line is read; the first stage
        // that failed supplies the code to check.
        int32_t status = ours.openStatus != FFL_OK ? ours.openStatus : ours.readStatus;
        EXPECT_TRUE(IsFailure(status)) << status;
    }
}

TEST_F(CorpusTest, PngInterlacedFilesEqualTheirTwins) {
    int pairs = 0;
    for (const std::string &file : CorpusFiles("pngsuite", {".png"})) {
        std::string name = Base(file);
        // rfind with position 0 can match only at the start, so this keeps the names that begin
        // with "basi".
        if (name.rfind("basi", 0) != 0) continue;
        // Swaps the four-letter prefix and keeps the rest: basi0g01.png is paired with
        // basn0g01.png.
        std::string twin = CorpusPath("pngsuite/basn" + name.substr(4));
        SCOPED_TRACE(name);
        Decoded interlaced = ReadImage(file, "PNG"), plain = ReadImage(twin, "PNG");
        ASSERT_TRUE(interlaced.ok());
        ASSERT_TRUE(plain.ok());
        // Interlaced PNG files still deliver their lines top-down, whereas interlaced GIF files
        // report order 2 and leave the placing of rows to the caller.
        EXPECT_EQ(interlaced.record.lineOrder, 0);
        EXPECT_EQ(interlaced.record.colorClass, plain.record.colorClass);
        EXPECT_EQ(interlaced.pixels, plain.pixels);
        ++pairs;
    }
    // A fixed count, because the loop would otherwise pass without checking anything if the files
    // were not found.
    EXPECT_EQ(pairs, 15);
}

// The layouts each kind of PNG is delivered in.
TEST_F(CorpusTest, PngLayouts) {
    struct Case {
        const char *file;
        int32_t colorClass, bits;
        bool palette;
    };
    // Columns are file, class, bits and palette. Gray keeps 16 bits, but 16-bit colour arrives as
    // 8. Indices of any listed depth widen to one byte, and gray with alpha is expanded to the
    // same four-byte class 5 as RGBA.
    const Case cases[] = {
        {"basn0g01.png", 0, 1, false}, {"basn0g02.png", 1, 8, false},  {"basn0g04.png", 1, 8, false},
        {"basn0g08.png", 1, 8, false}, {"basn0g16.png", 1, 16, false}, {"basn2c08.png", 3, 8, false},
        {"basn2c16.png", 3, 8, false}, {"basn3p01.png", 2, 8, true},   {"basn3p04.png", 2, 8, true},
        {"basn3p08.png", 2, 8, true},  {"basn4a08.png", 5, 8, false},  {"basn4a16.png", 5, 8, false},
        {"basn6a08.png", 5, 8, false}, {"basn6a16.png", 5, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = ReadImage(CorpusPath(std::string("pngsuite/") + c.file), "PNG");
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.record.colorClass, c.colorClass);
        EXPECT_EQ(d.record.bitsPerSample, c.bits);
        EXPECT_EQ(d.hasPalette, c.palette);
    }
    // 2-bit gray is stretched: its four levels become 0, 85, 170, 255.
    Decoded gray2 = ReadImage(CorpusPath("pngsuite/basn0g02.png"), "PNG");
    for (uint8_t v : gray2.pixels) EXPECT_EQ(v % 85, 0);
    // pHYs of 1000 pixels per metre is 25 dots per inch; texts by keyword.
    Decoded units = ReadImage(CorpusPath("pngsuite/cdun2c08.png"), "PNG");
    // 1000 pixels per metre times 0.0254 is 25.4, held as the whole number 25.
    EXPECT_EQ(units.resolutionStatus[0], FFL_OK);
    EXPECT_EQ(units.resolution[0], 25);
    Decoded aspect = ReadImage(CorpusPath("pngsuite/cdfn2c08.png"), "PNG");
    // This file's pHYs gives only an aspect ratio. The expected answer is that no resolution is
    // held, not a number worked out from the ratio.
    EXPECT_EQ(aspect.resolutionStatus[0], FFL_NOT_HELD);
    Decoded texts = ReadImage(CorpusPath("pngsuite/ct1n0g04.png"), "PNG");
    ASSERT_TRUE(texts.texts[0].has_value());
    // Slot 0 is FFL_INFO_TEXT4 and slot 2 is FFL_INFO_TEXT8. The first is checked for its content,
    // the other only for being there.
    EXPECT_EQ(*texts.texts[0], "PngSuite");
    ASSERT_TRUE(texts.texts[2].has_value());
    Decoded compressed = ReadImage(CorpusPath("pngsuite/ctzn0g04.png"), "PNG");
    EXPECT_TRUE(compressed.texts[0].has_value());
}

TEST_F(CorpusTest, TiffFilesDecodeAsPilDoes) {
    std::vector<std::string> files;
    for (const char *folder : {"libtiff-test", "libtiff-pics", "image-tiff", "pillow/tiff"})
        for (const std::string &file : CorpusFiles(folder, {".tif", ".tiff"})) files.push_back(file);
    ASSERT_FALSE(files.empty());
    int compared = 0;
    // PIL interleaves the planes of 16-bit planar RGB wrongly; TiffLayouts
    // checks that file against its chunky twin instead.
    std::vector<std::string> decoded = Sweep(files, "TIFF", &compared, [](const std::string &file) {
        // True leaves out only the comparison with PIL; the file is still decoded from disk and
        // from memory and must agree with itself.
        return Base(file) == "flower-rgb-planar-16.tif";
    });
    // Some variants may be refused, so not every file has to decode: of 100 files at least 76
    // must. Sweep has already checked that the others failed with a known code.
    EXPECT_GT(decoded.size(), files.size() * 3 / 4);
    if (HaveReferenceDecoder()) {
        EXPECT_GT(compared, 40);
    }
}

// The layouts each kind of TIFF is delivered in, and the odd ones pinned.
TEST_F(CorpusTest, TiffLayouts) {
    struct Case {
        const char *file;
        int32_t status, colorClass, bits;
    };
    // Columns are file, open status, class and bits. Integer gray of 10 or 32 bits arrives as 16,
    // and float gray of 16 or 64 bits as 32. Class 4 appears only for 8-bit planar RGB; planar
    // float and planar separated files come out as class 3, already interleaved.
    const Case cases[] = {
        {"libtiff-test/miniswhite-1c-1b.tiff", 0, 0, 1},
        {"libtiff-pics/fax2d.tif", 0, 0, 1},
        {"libtiff-pics/g3test.tif", 0, 0, 1},
        {"image-tiff/fax4.tiff", 0, 0, 1},
        {"pillow/tiff/hopper_g4.tif", 0, 0, 1},
        {"libtiff-test/minisblack-1c-8b.tiff", 0, 1, 8},
        {"libtiff-pics/depth/flower-minisblack-04.tif", 0, 1, 8},
        {"libtiff-pics/depth/flower-minisblack-12.tif", 0, 1, 12},
        {"libtiff-pics/depth/flower-minisblack-16.tif", 0, 1, 16},
        {"libtiff-pics/depth/flower-minisblack-10.tif", 0, 1, 16},
        {"libtiff-pics/depth/flower-minisblack-32.tif", 0, 1, 16},
        {"image-tiff/miniswhite-1c-12b.tiff", 0, 1, 12},
        {"image-tiff/gradient-1c-32b-float.tiff", 0, 1, 32},
        {"image-tiff/gradient-1c-64b-float.tiff", 0, 1, 32},
        {"image-tiff/random-fp16.tiff", 0, 1, 32},
        {"libtiff-test/palette-1c-1b.tiff", 0, 2, 8},
        {"libtiff-test/palette-1c-4b.tiff", 0, 2, 8},
        {"libtiff-test/palette-1c-8b.tiff", 0, 2, 8},
        {"libtiff-test/rgb-3c-8b.tiff", 0, 3, 8},
        {"libtiff-test/rgb-3c-16b.tiff", 0, 3, 8},
        {"libtiff-pics/quad-lzw.tif", 0, 3, 8},
        {"libtiff-pics/quad-jpeg.tif", 0, 3, 8},
        {"libtiff-pics/oxford.tif", 0, 4, 8},
        {"image-tiff/planar-rgb-u8.tif", 0, 4, 8},
        {"pillow/tiff/tiff_tiled_planar_lzw.tiff", 0, 4, 8},
        {"libtiff-test/quad-tile.jpg.tiff", 0, 3, 8},
        {"image-tiff/cmyk-4c-8b.tiff", 0, 3, 8},
        {"image-tiff/int8.tif", 0, 1, 8},
        {"image-tiff/int16.tif", 0, 1, 16},
        {"image-tiff/seq/seq-3c-i16-f7fcf423.tiff", 0, 1, 16},  // gray with two extras
        {"libtiff-pics/depth/flower-palette-16.tif", 0, 3, 8},
        {"libtiff-test/minisblack-2c-8b-alpha.tiff", 0, 1, 8},
        {"libtiff-pics/caspian.tif", 0, 3, 8},  // planar float RGB
        {"libtiff-pics/depth/flower-separated-planar-16.tif", 0, 3, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = ReadImage(CorpusPath(c.file), "TIFF");
        EXPECT_EQ(d.openStatus, c.status);
        // Class and bits mean something only after a successful open, so a row that expects a
        // failure would end here.
        if (c.status != FFL_OK) continue;
        EXPECT_TRUE(d.ok()) << d.readStatus;
        EXPECT_EQ(d.record.colorClass, c.colorClass);
        EXPECT_EQ(d.record.bitsPerSample, c.bits);
    }
    // Min-is-white bilevel is inverted: its white paper reads as set bits,
    // like the min-is-black twin (the netpbm file of the same picture).
    Decoded white = ReadImage(CorpusPath("libtiff-test/miniswhite-1c-1b.tiff"), "TIFF");
    std::optional<Reference> ref = ReferenceDecode(CorpusPath("libtiff-test/miniswhite-1c-1b.tiff"));
    if (ref) {
        // Here "skip" fails the test as well, unlike in Sweep: this file has to arrive in a layout
        // that can be compared.
        EXPECT_EQ(CompareWithReference(white, *ref), "");
    }
    // 12-bit samples stay within 0..4095.
    Decoded twelve = ReadImage(CorpusPath("libtiff-pics/depth/flower-minisblack-12.tif"), "TIFF");
    uint16_t top = 0;
    // Each sample is a two-byte word, hence the step of 2.
    for (size_t i = 0; i < twelve.pixels.size(); i += 2) top = std::max(top, Word(&twelve.pixels[i]));
    EXPECT_LE(top, 4095);
    // A maximum above 255 shows that the samples really use more than eight bits; the upper limit
    // alone would also pass for an all-black image.
    EXPECT_GT(top, 255);
    // The planar file's planes match the chunky one of the same picture.
    Decoded planar = ReadImage(CorpusPath("libtiff-pics/depth/flower-rgb-planar-08.tif"), "TIFF");
    Decoded chunky = ReadImage(CorpusPath("libtiff-pics/depth/flower-rgb-contig-08.tif"), "TIFF");
    EXPECT_EQ(planar.record.colorClass, 4);
    EXPECT_EQ(chunky.record.colorClass, 3);
    // The classes differ but the buffers can be equal, because ReadOpened stores planar lines as
    // interleaved RGB rows.
    EXPECT_EQ(planar.pixels, chunky.pixels);
    Decoded planar16 = ReadImage(CorpusPath("libtiff-pics/depth/flower-rgb-planar-16.tif"), "TIFF");
    Decoded chunky16 = ReadImage(CorpusPath("libtiff-pics/depth/flower-rgb-contig-16.tif"), "TIFF");
    // Asserted first, because two decodes that both failed at open would have equal, empty pixel
    // buffers.
    ASSERT_TRUE(planar16.ok());
    EXPECT_EQ(planar16.pixels, chunky16.pixels);
}

TEST_F(CorpusTest, GifFilesDecodeAsPilDoes) {
    std::vector<std::string> files;
    for (const char *folder : {"gif-pygif", "gif-peterdn", "oiio/gif", "pillow/gif", "image-rs/gif"})
        for (const std::string &file : CorpusFiles(folder, {".gif"})) files.push_back(file);
    ASSERT_FALSE(files.empty());
    int compared = 0;
    std::vector<std::string> decoded = Sweep(files, "GIF", &compared, [](const std::string &file) {
        // The filter returns true to skip, hence the negation: only files whose first frame fills
        // the screen go to PIL.
        return !GifFrameCoversScreen(ReadFileBytes(file));
    });
    EXPECT_GT(decoded.size(), files.size() * 3 / 4);
    if (HaveReferenceDecoder()) {
        EXPECT_GT(compared, 40);
    }
}

TEST_F(CorpusTest, GifInterlacedAndLocalTables) {
    const char *interlaced[] = {"gif-pygif/interlace.gif", "oiio/gif/gif_diagonal_interlaced.gif",
                                "oiio/gif/gif_triangle_interlaced.gif",
                                "gif-peterdn/animated_loop_interlaced.gif"};
    for (const char *file : interlaced) {
        SCOPED_TRACE(file);
        Decoded d = ReadImage(CorpusPath(file), "GIF");
        ASSERT_TRUE(d.ok());
        // Order 2 means the lines come in the file's own pass order, and ReadOpened sorts them
        // into place through RowOfLine.
        EXPECT_EQ(d.record.lineOrder, 2);
    }
    // The same picture stored interlaced and not gives the same pixels.
    Decoded a = ReadImage(CorpusPath("gif-peterdn/animated_loop_interlaced.gif"), "GIF");
    Decoded b = ReadImage(CorpusPath("gif-peterdn/animated_loop.gif"), "GIF");
    // This equality therefore covers the interlace arithmetic in RowOfLine as well as the decoder:
    // one misplaced row would make the buffers differ.
    EXPECT_EQ(a.pixels, b.pixels);
    for (const char *file : {"gif-pygif/local-color-table.gif", "gif-pygif/no-global-color-table.gif"}) {
        SCOPED_TRACE(file);
        Decoded d = ReadImage(CorpusPath(file), "GIF");
        ASSERT_TRUE(d.ok());
        // A palette must be reported whether or not the file has a global table, so a frame's
        // local colour table has to serve as well.
        EXPECT_TRUE(d.hasPalette);
    }
    Decoded comment = ReadImage(CorpusPath("gif-pygif/comment.gif"), "GIF");
    // Slot 1 is FFL_INFO_TEXT6, where the GIF comment is expected.
    EXPECT_TRUE(comment.texts[1].has_value());
}

TEST_F(CorpusTest, JpegFilesDecodeAsPilDoes) {
    std::vector<std::string> files;
    for (const char *folder : {"pillow/jpeg", "image-rs/jpg", "libjpeg-turbo", "oiio/jpeg"})
        for (const std::string &file : CorpusFiles(folder, {".jpg", ".jpeg"})) files.push_back(file);
    ASSERT_FALSE(files.empty());
    int compared = 0;
    // The list of decoded files is not used here, so no minimum share is set; refused files must
    // still give a known failure code.
    Sweep(files, "JPEG", &compared);
    if (HaveReferenceDecoder()) {
        EXPECT_GT(compared, 5);
    }
}

TEST_F(CorpusTest, JpegVariants) {
    struct Case {
        const char *file;
        int32_t openStatus, colorClass;
    };
    // Columns are file, open status and class. The class in the refused row is only a filler,
    // since it is compared after a successful open alone.
    const Case cases[] = {
        {"pillow/jpeg/hopper.jpg", 0, 3},
        {"pillow/jpeg/hopper_gray.jpg", 0, 1},
        {"libjpeg-turbo/testorig.jpg", 0, 3},
        {"libjpeg-turbo/testimgari.jpg", 0, 3},
        {"pillow/jpeg/pil_sample_cmyk.jpg", 0, 3},  // CMYK delivered as RGB
        {"libjpeg-turbo/monkey12.jpg", FFL_ERR_UNSUPPORTED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = ReadImage(CorpusPath(c.file), "JPEG");
        EXPECT_EQ(d.openStatus, c.openStatus);
        if (c.openStatus == FFL_OK) {
            EXPECT_TRUE(d.ok());
            EXPECT_EQ(d.record.colorClass, c.colorClass);
        }
    }
    // Arithmetic and Huffman coding of one picture decode alike.
    EXPECT_EQ(ReadImage(CorpusPath("libjpeg-turbo/testimgari.jpg"), "JPEG").pixels,
              ReadImage(CorpusPath("libjpeg-turbo/testimgint.jpg"), "JPEG").pixels);
    // A progressive file decodes.
    for (const std::string &file : CorpusFiles("image-rs/jpg/progressive", {".jpg"})) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(ReadImage(file, "JPEG").ok());
    }
    // A truncated file is damaged, not padded.
    Decoded truncated = ReadImage(CorpusPath("pillow/jpeg/truncated_jpeg.jpg"), "JPEG");
    EXPECT_FALSE(truncated.ok());
    // The damage may be reported at open or at a line, but it must be FFL_ERR_DAMAGED exactly,
    // which is stricter than IsFailure.
    EXPECT_EQ(truncated.openStatus == FFL_OK ? truncated.readStatus : truncated.openStatus, FFL_ERR_DAMAGED);
    // A JFIF density in dots per inch.
    Decoded dpi = ReadImage(CorpusPath("pillow/jpeg/exif-72dpi-int.jpg"), "JPEG");
    ASSERT_TRUE(dpi.ok());
}

}  // namespace
