// Full records (FFL_MODE_FULL): alpha, 16-bit colour and the attributes
// beyond the four texts, on files made by ImageMagick, Pillow and exiftool,
// and files written here read back by them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_helpers.h"
#include "kepkrn.h"
#include "test_support.h"

namespace kep::test {
namespace {

// Both the check that the tool exists and every convert command below use this one path, so the
// program that was checked is the program that runs.
const char kConvert[] = "/usr/bin/convert";

// The outside programs these tests check against; scripts/install-deps.sh
// installs them, so a missing one is a failure.
void RequireTools() {
    // The ASSERT macros leave a function with a bare return, so a helper that uses them has to
    // return void.
    ASSERT_TRUE(HaveTool(kConvert)) << "ImageMagick (imagemagick) is missing";
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool (libimage-exiftool-perl) is missing";
    ASSERT_TRUE(HaveReferenceDecoder()) << "Pillow (python3-pil) is missing";
}

// Ties one of ImageMagick's raw layouts to the colour class that a full record reports for it and
// to the number of samples each pixel takes.
struct Layout {
    const char *name;  // ImageMagick's raw layout: gray, graya, rgb, rgba
    int32_t colorClass, channels;
};
// The two layouts with alpha are the ones with an even channel count. AlphaAndDeepColourBothWays
// relies on that when it decides which alpha state to expect, so a new entry must keep to it or
// change that check.
const Layout kLayouts[] = {{"graya", FFL_CLASS_GRAY_ALPHA, 2}, {"rgba", FFL_CLASS_RGBA, 4}, {"rgb", 3, 3}};

// A pattern that reaches 0 and the largest value in every channel.
std::vector<uint16_t> Pattern(int32_t width, int32_t height, int32_t channels, int32_t bits) {
    std::vector<uint16_t> samples;
    uint32_t top = bits == 16 ? 65535 : 255;
    // Samples come row by row with the channels of a pixel side by side, each wrapped to 0..top.
    // At 8 bits a step in x adds 255 / 8 + 1 = 32, a step in y adds 4099, which is 3 modulo 256,
    // and a channel adds 91. The first RGBA pixel is therefore 0, 91, 182, 17, the last being 273
    // - 256. At 16 bits a step in x adds 8192 and a step in y 4099 * 13 = 53287.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c)
                samples.push_back(
                    static_cast<uint16_t>((uint32_t(x) * (top / 8 + 1) +
                                           uint32_t(y) * 4099u * (bits == 16 ? 13 : 1) + uint32_t(c) * 91u) %
                                          (top + 1)));
    return samples;
}

// Samples as raw bytes: 8 bits one byte each, 16 bits big-endian words.
std::vector<uint8_t> RawBytes(const std::vector<uint16_t> &samples, int32_t bits) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : samples) {
        // The high byte goes first to match the "-endian MSB" given to convert: 0x1234 becomes 12
        // 34. At 8 bits only the low byte is stored, so a sample has to be 255 or less.
        if (bits == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// What ReadFull returns. The header fields in the record are still consulted by the tests after
// ReadFull has closed it, but the record can no longer be read from.
struct FullRead {
    int32_t status = -1;
    FflRecord record{};
    std::vector<uint16_t> samples;
    // Stays -1 when the query leaves it untouched, which tells a file without alpha from one that
    // answers 0 or 1.
    int32_t alphaAssociated = -1;
};

// Reads a whole file as a full record and widens every sample to 16 bits, rows top first, so that
// one comparison serves both depths. The samples are meaningful only when the status is FFL_OK,
// because a failing line still appends its row before the loop ends.
FullRead ReadFull(const std::string &path, const char *format) {
    FullRead out;
    FflRecord &r = out.record;
    r.formatName = format;
    out.status = FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL);
    if (out.status != FFL_OK) return out;
    int32_t channels = r.colorClass == FFL_CLASS_RGBA         ? 4
                       : r.colorClass == FFL_CLASS_GRAY_ALPHA ? 2
                       : r.colorClass == 3                    ? 3
                                                              : 1;
    FflInfo(&r, FFL_INFO_ALPHA_ASSOCIATED, 0, 0, &out.alphaAssociated);
    size_t count = size_t(r.width) * size_t(channels);
    // Two bytes for each sample, enough for either depth. A 13-pixel RGBA row has 52 samples and
    // gets 104 bytes, of which an 8-bit file uses the first half.
    std::vector<uint8_t> line(count * 2);
    for (int32_t y = 0; y < r.height && out.status == FFL_OK; ++y) {
        out.status = FflReadLine(&r, line.data(), 1);
        for (size_t i = 0; i < count; ++i) {
            uint16_t word;
            // A 16-bit sample arrives as a word in the machine's own byte order, unlike the
            // big-endian raw files. The copy avoids reading the byte buffer through a wider
            // pointer. It also runs for 8-bit files, where its result is dropped, and stays inside
            // the buffer because of the doubled size.
            std::memcpy(&word, line.data() + 2 * i, 2);
            out.samples.push_back(r.bitsPerSample == 16 ? word : line[i]);
        }
    }
    // Bottom-up files: the rows top first.
    if (r.lineOrder == 1 && out.status == FFL_OK)
        for (int32_t y = 0; y < r.height / 2; ++y)
            std::swap_ranges(out.samples.begin() + long(count) * y,
                             out.samples.begin() + long(count) * (y + 1),
                             out.samples.end() - long(count) * (y + 1));
    FflClose(&r);
    return out;
}

// The counterpart of ReadFull: takes samples top row first, sends the blocks before the first
// line, and returns the first failing status or else that of the close. The samples must fill
// whole rows, and height must not be 0, since the row length is found by dividing by it.
int32_t WriteFull(const std::string &path, const char *format, int32_t width, int32_t height,
                  int32_t colorClass, int32_t bits, const std::vector<uint16_t> &samples,
                  const std::vector<std::pair<int32_t, std::string>> &blocks = {}) {
    FflRecord r = WriterRecord(format, width, height, colorClass, bits);
    int32_t status = FflOpen(&r, path.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL);
    if (status != FFL_OK) return status;
    for (const auto &block : blocks) {
        // The block's byte count goes in the fourth argument and its code selects what is set. The
        // same call both reads and writes, so its data pointer is not const and the cast is needed
        // here.
        status = FflInfo(&r, block.first, 0, static_cast<int32_t>(block.second.size()),
                         const_cast<char *>(block.second.data()));
        if (status != FFL_OK) {
            FflClose(&r);
            return status;
        }
    }
    // Samples in a row, all channels included: 260 samples over 5 rows give 52, which is 13 RGBA
    // pixels.
    size_t count = samples.size() / size_t(height);
    std::vector<uint8_t> line(count * 2);
    for (int32_t k = 0; k < height && status == FFL_OK; ++k) {
        // The line order is looked at after the open. For a bottom-up writer of height 5, the
        // first line sent is row 4 and the last is row 0, so callers can hand over every format's
        // samples in the same order.
        const int32_t y = r.lineOrder == 1 ? height - 1 - k : k;  // bottom-up writers
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = samples[size_t(y) * count + i];
            if (bits == 16) std::memcpy(line.data() + 2 * i, &v, 2);
            else line[i] = static_cast<uint8_t>(v);
        }
        status = FflWriteLine(&r, line.data(), 1);
    }
    // The record is closed even when a line failed, so that it is released. A line's failure takes
    // precedence over the close's status, but a close that fails after good lines is still
    // reported.
    int32_t closed = FflClose(&r);
    return status != FFL_OK ? status : closed;
}

// The samples ImageMagick decodes from `path`, in `layout` at `bits`.
std::vector<uint16_t> DecodedByImageMagick(const std::string &path, const char *layout, int32_t bits) {
    int status = 0;
    std::string raw = RunTool(std::string(kConvert) + " '" + path + "' -endian MSB -depth " +
                                  std::to_string(bits) + " " + layout + ":- 2>/dev/null",
                              &status);
    std::vector<uint16_t> samples;
    // An empty result stands for a failed run, and it cannot equal the samples of a real image in
    // the comparisons below.
    if (status != 0) return samples;
    // Puts the big-endian words together again: bytes 12 34 give 0x12 << 8 | 0x34 = 0x1234. Each
    // char is made unsigned first, because where char is signed a byte such as 0xff would
    // otherwise spread its sign over the whole word.
    for (size_t i = 0; i < raw.size(); i += bits == 16 ? 2 : 1)
        samples.push_back(bits == 16 ? static_cast<uint16_t>(uint8_t(raw[i]) << 8 | uint8_t(raw[i + 1]))
                                     : uint8_t(raw[i]));
    return samples;
}

class FullRecords : public StoreTest {};

// Files made by ImageMagick from known samples are read sample for sample,
// and files written here decode in ImageMagick to the same samples.
TEST_F(FullRecords, AlphaAndDeepColourBothWays) {
    RequireTools();
    const int32_t width = 13, height = 5;
    struct Format {
        const char *module, *extension;
        std::string layouts;  // those the format holds
        int32_t deepest;
    };
    // The name with a space on each side is what gets searched for in the layouts, so the lists
    // must be separated by single spaces. The deepest value bounds the bits tried, which leaves
    // BMP with 8-bit RGBA alone.
    for (const Format &format :
         {Format{"PNG", "png", "graya rgba rgb", 16}, Format{"TIFF", "tif", "graya rgba rgb", 16},
          Format{"FLTPNM32.DLL", "ppm", "rgb", 16}, Format{"FLTBMP32.DLL", "bmp", "rgba", 8}}) {
        for (const Layout &layout : kLayouts) {
            for (int32_t bits : {8, 16}) {
                if (layout.colorClass == 3 && bits == 8) continue;  // not new
                // The added spaces make this a match of whole words. Without them "rgb" would be
                // found inside "rgba", and the BMP module would be tried with a layout it is not
                // listed for.
                if ((" " + format.layouts + " ").find(std::string(" ") + layout.name + " ") ==
                        std::string::npos ||
                    bits > format.deepest)
                    continue;
                SCOPED_TRACE(std::string(format.module) + " " + layout.name + " " + std::to_string(bits));
                std::vector<uint16_t> samples = Pattern(width, height, layout.channels, bits);
                std::string raw = TempPath("full.raw"),
                            made = TempPath(std::string("made.") + format.extension);
                // The raw file carries no header, so the size, depth, byte order and layout in the
                // command below have to agree with how these bytes were laid out.
                WriteFileBytes(raw, RawBytes(samples, bits));
                int status = 0;
                RunTool(std::string(kConvert) + " -size " + std::to_string(width) + "x" +
                            std::to_string(height) + " -endian MSB -depth " + std::to_string(bits) + " " +
                            layout.name + ":'" + raw + "' '" + made + "'",
                        &status);
                ASSERT_EQ(status, 0);

                FullRead read = ReadFull(made, format.module);
                ASSERT_EQ(read.status, FFL_OK);
                EXPECT_EQ(read.record.colorClass, layout.colorClass);
                EXPECT_EQ(read.record.bitsPerSample, bits);
                EXPECT_EQ(read.samples, samples);
                // Gray with alpha and RGBA have 2 and 4 channels and must report unassociated
                // alpha, 0. RGB has 3, and the value must still be the -1 that ReadFull started
                // from.
                EXPECT_EQ(read.alphaAssociated, layout.channels % 2 == 0 ? 0 : -1);

                std::string written = TempPath(std::string("written.") + format.extension);
                // Writes the original pattern and not the samples just read, so the reader and the
                // writer are each held against ImageMagick on their own and a mistake in one
                // cannot cancel a mistake in the other.
                ASSERT_EQ(WriteFull(written, format.module, width, height, layout.colorClass, bits, samples),
                          FFL_OK);
                EXPECT_EQ(DecodedByImageMagick(written, layout.name, bits), samples);
            }
        }
    }
}

// Records opened without the flag see what they always saw: RGBA PNG as
// class 5 of bytes, 16-bit RGB reduced to bytes, and no class 7 or 8 writes.
TEST_F(FullRecords, PlainRecordsUnchanged) {
    RequireTools();
    std::vector<uint16_t> samples = Pattern(6, 3, 4, 16);
    std::string raw = TempPath("plain.raw"), made = TempPath("plain.png");
    WriteFileBytes(raw, RawBytes(samples, 16));
    int status = 0;
    RunTool(std::string(kConvert) + " -size 6x3 -endian MSB -depth 16 rgba:'" + raw + "' '" + made + "'",
            &status);
    ASSERT_EQ(status, 0);
    Decoded plain = ReadImage(made, "PNG");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.record.colorClass, 5);
    EXPECT_EQ(plain.record.bitsPerSample, 8);
    EXPECT_EQ(plain.pixels[0], samples[0] >> 8);

    FflRecord r = WriterRecord("PNG", 2, 2, FFL_CLASS_RGBA, 8);
    // The open itself refuses the class, so there is nothing to close, and the same record can be
    // tried again below with another format name.
    EXPECT_EQ(FflOpen(&r, TempPath("refused.png").c_str(), FFL_WRITE_FILE), FFL_ERR_UNSUPPORTED);
    // A format without alpha refuses it in full records too.
    r.formatName = "JPEG";
    EXPECT_EQ(FflOpen(&r, TempPath("refused.jpg").c_str(), FFL_WRITE_FILE | FFL_MODE_FULL),
              FFL_ERR_UNSUPPORTED);
}

// Everything a full record can say about a file, and its samples.
struct FullFile {
    FullRead pixels;
    std::vector<std::pair<int32_t, std::string>> blocks;  // code, bytes
    std::vector<std::string> texts;                       // key NUL value
    // Whether the stored resolution was found. The field after it means something only when this
    // is true.
    bool hasStored = false;
    FflResolution stored{};
    // Both stay 0 when the query leaves them alone, and the write-back test takes an orientation
    // of 0 as none to pass on.
    int32_t orientation = 0, pages = 0;
};

// Fetches one attribute in two calls: the code with FFL_INFO_LENGTH added gives the size, then the
// plain code fills a buffer of that size. A failing length query gives an empty string, so a block
// that is absent and one that is empty look the same to the callers.
std::string BlockOf(FflRecord &r, int32_t code, int32_t index) {
    int32_t size = 0;
    if (FflInfo(&r, code | FFL_INFO_LENGTH, index, 0, &size) != FFL_OK) return {};
    std::string bytes(size_t(size), '\0');
    EXPECT_EQ(FflInfo(&r, code, index, size, bytes.data()), FFL_OK);
    // A buffer one byte too short has to be refused and not filled in part. Every block read
    // through here is tested for that, damaged files included. The refused call gets the buffer
    // that is then returned, so anything it wrote there would reach the callers.
    if (size > 0) {
        EXPECT_EQ(FflInfo(&r, code, index, size - 1, bytes.data()), FFL_ERR_ARGUMENT);
    }
    return bytes;
}

FullFile ReadAll(const std::string &path, const char *format) {
    FullFile file;
    // The file is opened twice, once for the samples and once for the attributes. If either open
    // fails the lists stay empty. The callers look at the status of this first read.
    file.pixels = ReadFull(path, format);
    FflRecord r{};
    r.formatName = format;
    if (FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL) != FFL_OK) return file;
    for (int32_t code : {FFL_INFO_ICC, FFL_INFO_EXIF, FFL_INFO_XMP}) {
        std::string block = BlockOf(r, code, 0);
        if (!block.empty()) file.blocks.emplace_back(code, block);
    }
    // Starts at 0 so that a format that does not answer the count query gives no texts.
    int32_t count = 0;
    FflInfo(&r, FFL_INFO_TEXT_COUNT, 0, 0, &count);
    for (int32_t i = 0; i < count; ++i) file.texts.push_back(BlockOf(r, FFL_INFO_TEXT_ENTRY, i));
    file.hasStored = FflInfo(&r, FFL_INFO_RESOLUTION_STORED, 0, 0, &file.stored) == FFL_OK;
    FflInfo(&r, FFL_INFO_ORIENTATION, 0, 0, &file.orientation);
    FflInfo(&r, FFL_INFO_PAGE_COUNT, 0, 0, &file.pages);
    FflClose(&r);
    return file;
}

// Searches the raw bytes of a block. NUL bytes inside it do not end the search, since both strings
// carry their own length.
bool HasBlock(const FullFile &file, int32_t code, const std::string &part) {
    for (const auto &block : file.blocks)
        if (block.first == code && block.second.find(part) != std::string::npos) return true;
    return false;
}

// Three -s options print bare values without tag names and -n prints numbers as stored. Each tag
// found gives one line, in the order asked for, and a missing tag gives no line at all. The
// expected strings in the tests depend on both.
std::string Exiftool(const std::string &path, const std::string &tags) {
    int status = 0;
    std::string out = RunTool("exiftool -s -s -s -n " + tags + " '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    return out;
}

// ICC, EXIF, XMP and texts of a file made by Pillow and exiftool are read
// by their keys, and written back they are what exiftool finds.
TEST_F(FullRecords, MetadataReadAndWrittenBack) {
    RequireTools();
    for (const char *extension : {"png", "tif", "jpg"}) {
        SCOPED_TRACE(extension);
        bool png = std::string(extension) == "png", jpeg = std::string(extension) == "jpg";
        const char *module = png ? "PNG" : jpeg ? "JPEG" : "TIFF";
        std::string made = TempPath(std::string("meta.") + extension);
        int status = 0;
        RunTool("/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/codecs/full_files.py meta '" +
                    made + "'",
                &status);
        ASSERT_EQ(status, 0);
        FullFile file = ReadAll(made, module);
        ASSERT_EQ(file.pixels.status, FFL_OK);
        EXPECT_EQ(file.pixels.record.colorClass, jpeg ? 3 : FFL_CLASS_RGBA);
        // These four letters are the signature that every ICC profile has in its header, so
        // finding them shows that the block holds a profile.
        EXPECT_TRUE(HasBlock(file, FFL_INFO_ICC, "acsp"));
        EXPECT_TRUE(HasBlock(file, FFL_INFO_XMP, "XMP title"));
        if (jpeg) {
            EXPECT_TRUE(HasBlock(file, FFL_INFO_EXIF, "An Artist"));
            // The length is given because the NUL between key and value would otherwise end the
            // literal: 7 bytes of key, 1 NUL and 9 of value make 17. The other expected texts are
            // counted the same way, with the accented letter taking two bytes.
            EXPECT_EQ(file.texts, std::vector<std::string>{std::string("Comment\0A comment", 17)});
        } else if (png) {
            EXPECT_TRUE(HasBlock(file, FFL_INFO_EXIF, "An Artist"));
            EXPECT_NE(std::find(file.texts.begin(), file.texts.end(), std::string("Title\0A title", 13)),
                      file.texts.end());
            EXPECT_NE(
                std::find(file.texts.begin(), file.texts.end(), std::string("Comment\0caf\xc3\xa9 itxt", 18)),
                file.texts.end());
        } else {
            EXPECT_EQ(file.orientation, 6);
            ASSERT_TRUE(file.hasStored);
            EXPECT_EQ(file.stored.unit, FFL_UNIT_INCH);
            EXPECT_EQ(file.stored.xNumerator, 4800u);
            EXPECT_EQ(file.stored.xDenominator, 1u);
            EXPECT_NE(std::find(file.texts.begin(), file.texts.end(), std::string("Artist\0An Artist", 16)),
                      file.texts.end());
        }

        // Written back with every attribute the read gave.
        std::string written = TempPath(std::string("meta-out.") + extension);
        FflRecord r = WriterRecord(module, file.pixels.record.width, file.pixels.record.height,
                                   file.pixels.record.colorClass, 8);
        ASSERT_EQ(FflOpen(&r, written.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
        for (const auto &block : file.blocks) {
            int32_t put = FflInfo(&r, block.first, 0, int32_t(block.second.size()),
                                  const_cast<char *>(block.second.data()));
            // TIFF and JPEG may answer the EXIF block with FFL_NOT_SUPPORTED without failing here.
            // The exiftool checks of orientation and artist further down still require those
            // values to reach the file.
            EXPECT_TRUE(put == FFL_OK || (!png && block.first == FFL_INFO_EXIF && put == FFL_NOT_SUPPORTED));
        }
        // Every text is passed with index 0. It is the key before the NUL that tells them apart,
        // and a second text adds to the first instead of replacing it, as the PNG checks of both
        // Title and Comment show.
        for (const std::string &text : file.texts)
            EXPECT_EQ(
                FflInfo(&r, FFL_INFO_TEXT_ENTRY, 0, int32_t(text.size()), const_cast<char *>(text.data())),
                FFL_OK);
        if (file.hasStored) {
            EXPECT_EQ(FflInfo(&r, FFL_INFO_RESOLUTION_STORED, 0, 0, &file.stored), FFL_OK);
        }
        if (file.orientation) {
            EXPECT_EQ(FflInfo(&r, FFL_INFO_ORIENTATION, 0, 0, &file.orientation), FFL_OK);
        }
        // Three channels for JPEG and four for the others, the classes asserted above. At 8 bits a
        // sample is one byte, so the line's length is also the distance between rows in the
        // samples.
        std::vector<uint8_t> line(size_t(r.width) * (jpeg ? 3 : 4));
        for (int32_t y = 0; y < r.height; ++y) {
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = uint8_t(file.pixels.samples[size_t(y) * line.size() + i]);
            ASSERT_EQ(FflWriteLine(&r, line.data(), 1), FFL_OK);
        }
        ASSERT_EQ(FflClose(&r), FFL_OK);
        EXPECT_EQ(Exiftool(written, "-XMP-dc:Title"), "XMP title\n");
        EXPECT_EQ(Exiftool(written, "-ProfileDescription"), "sRGB built-in\n");
        EXPECT_EQ(Exiftool(written, "-Orientation"), "6\n");
        EXPECT_EQ(Exiftool(written, "-Artist"), "An Artist\n");
        if (jpeg) {
            EXPECT_EQ(Exiftool(written, "-Comment"), "A comment\n");
            // A key JPEG has no place for is refused, not lost unseen.
            FflRecord again = WriterRecord("JPEG", 1, 1, 3, 8);
            ASSERT_EQ(FflOpen(&again, TempPath("refuse.jpg").c_str(), FFL_WRITE_FILE | FFL_MODE_FULL),
                      FFL_OK);
            // The 7 counts "Title", the NUL and "x".
            EXPECT_EQ(FflInfo(&again, FFL_INFO_TEXT_ENTRY, 0, 7, const_cast<char *>("Title\0x")),
                      FFL_NOT_SUPPORTED);
            FflClose(&again);
        } else if (png) {
            EXPECT_EQ(Exiftool(written, "-PNG:Title"), "A title\n");
            EXPECT_EQ(Exiftool(written, "-PNG:Comment"), "caf\xc3\xa9 itxt\n");
        } else {
            EXPECT_EQ(Exiftool(written, "-XResolution -ResolutionUnit"), "4800\n2\n");
        }
    }
}

// Texts and eXIf after the image data (Pillow's chunks, moved there) are
// read like those before it and written back where exiftool finds them; a
// chunk there that is not carried, or whose CRC fails, is named.
TEST_F(FullRecords, ChunksAfterImageData) {
    RequireTools();
    std::string made = TempPath("late.png"), written = TempPath("late-out.png");
    int status = 0;
    RunTool(
        "/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/codecs/full_files.py late '" + made + "'",
        &status);
    ASSERT_EQ(status, 0);
    FullFile file = ReadAll(made, "PNG");
    ASSERT_EQ(file.pixels.status, FFL_OK);
    EXPECT_TRUE(HasBlock(file, FFL_INFO_EXIF, "An Artist"));
    // The NUL is added as a single character, since a string literal appended here would stop at
    // it. The value is the 18-byte phrase eight times over, which makes 4 + 1 + 144 = 149 bytes.
    std::string note = "Note";
    note += '\0';
    for (int i = 0; i < 8; ++i) note += "a compressed note ";
    for (const std::string &text :
         {std::string("Title\0A title", 13), std::string("Comment\0caf\xc3\xa9 itxt", 18), note})
        EXPECT_NE(std::find(file.texts.begin(), file.texts.end(), text), file.texts.end()) << text;

    FflRecord r{};
    r.formatName = "PNG";
    ASSERT_EQ(FflOpen(&r, made.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_NE(BlockOf(r, FFL_INFO_DROPPED, 0).find("tIME (after the image data)"), std::string::npos);
    FflClose(&r);

    // Blocks and texts go through the same FflInfo call and differ only in their code, so the
    // texts can join the list and WriteFull sends them all.
    std::vector<std::pair<int32_t, std::string>> blocks = file.blocks;
    for (const std::string &text : file.texts) blocks.emplace_back(FFL_INFO_TEXT_ENTRY, text);
    ASSERT_EQ(WriteFull(written, "PNG", 8, 6, 3, 8, file.pixels.samples, blocks), FFL_OK);
    EXPECT_EQ(Exiftool(written, "-PNG:Title -PNG:Comment -Artist"), "A title\ncaf\xc3\xa9 itxt\nAn Artist\n");

    // One bit of the iTXt's value turned: that chunk is damaged, and said so.
    std::vector<uint8_t> bytes = ReadFileBytes(made);
    std::string all(bytes.begin(), bytes.end());
    size_t itxt = all.find("iTXt");
    ASSERT_NE(itxt, std::string::npos);
    // The search stops at the chunk's type, so 14 bytes on is the eleventh byte of its data. The
    // CRC covers type and data and no longer matches, while the length in front of the type is
    // untouched and the chunks after it can still be found.
    bytes[itxt + 14] ^= 1;
    std::string damaged = TempPath("late-damaged.png");
    WriteFileBytes(damaged, bytes);
    FflRecord d{};
    d.formatName = "PNG";
    ASSERT_EQ(FflOpen(&d, damaged.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_NE(BlockOf(d, FFL_INFO_DROPPED, 0).find("after the image data (damaged)"), std::string::npos);
    FflClose(&d);
}

// Every cut and a run of seeded corruptions of that file, of a TIFF with
// EXIF and GPS directories, of a BMP with alpha and of a 16-bit PPM, read
// as full records with every block: success or a failing status, never a read
// outside a buffer (the sanitizer builds run this too).
TEST_F(FullRecords, DamagedFilesOfTheNewPaths) {
    RequireTools();
    std::string late = TempPath("late-cut.png"), exif = TempPath("exif-cut.tif"), cut = TempPath("cut");
    std::string bmp = TempPath("alpha-cut.bmp"), ppm = TempPath("deep-cut.ppm");
    int status = 0;
    RunTool(
        "/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/codecs/full_files.py late '" + late + "'",
        &status);
    ASSERT_EQ(status, 0);
    // Without -overwrite_original exiftool would leave a backup copy of the file beside it.
    RunTool(std::string(kConvert) + " -size 3x2 xc:red -compress none '" + exif + "' && exiftool -q " +
                "-overwrite_original -ExposureTime=0.01 -UserComment=hello -GPSLatitude=12.5 '" + exif + "'",
            &status);
    ASSERT_EQ(status, 0);
    RunTool(std::string(kConvert) + " -size 5x3 gradient:'rgba(255,0,0,0.2)'-blue '" + bmp + "' && " +
                kConvert + " -size 5x3 gradient:red-blue -depth 16 '" + ppm + "'",
            &status);
    ASSERT_EQ(status, 0);
    // The fixed seed repeats the same corruptions on every run for the same input files. One
    // generator serves all four in turn, so a change in the order or size of one alters the
    // corruptions of those after it.
    std::mt19937 random(1812);
    for (const auto &file : {std::make_pair(late, "PNG"), std::make_pair(exif, "TIFF"),
                             std::make_pair(bmp, "FLTBMP32.DLL"), std::make_pair(ppm, "FLTPNM32.DLL")}) {
        SCOPED_TRACE(file.second);
        const std::vector<uint8_t> whole = ReadFileBytes(file.first);
        FullFile intact = ReadAll(file.first, file.second);
        ASSERT_EQ(intact.pixels.status, FFL_OK);
        // Makes sure each intact file really reaches the paths under test: it has a metadata
        // block, is RGBA or has 16-bit samples.
        EXPECT_TRUE(!intact.blocks.empty() || intact.pixels.record.colorClass == FFL_CLASS_RGBA ||
                    intact.pixels.record.bitsPerSample == 16);
        // The first rounds cut the file to 0, 1, 2 and so on up to one byte less than the whole,
        // and the last 200 corrupt it at full length. A file of 300 bytes gets cuts in rounds 0 to
        // 299 and corruptions in rounds 300 to 499.
        for (size_t round = 0; round < whole.size() + 200; ++round) {
            std::vector<uint8_t> bytes = whole;
            if (round < whole.size()) {
                bytes.resize(round);
            } else {
                // The value is 1 to 255 and never 0, so every hit changes its byte, although two
                // hits on the same byte may cancel out.
                for (int i = 0; i < 3; ++i) bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            }
            WriteFileBytes(cut, bytes);
            // Only the status of the sample read is compared, but ReadAll also queries every
            // attribute, so a length that is promised and then not delivered fails inside BlockOf.
            int32_t read = ReadAll(cut, file.second).pixels.status;
            EXPECT_TRUE(read == FFL_OK || read == FFL_ERR_DAMAGED || read == FFL_ERR_UNSUPPORTED ||
                        read == FFL_ERR_TOO_LARGE)
                << round << ": " << read;
        }
    }
}

// Rewrites `from` as `to` through full records: samples and every block.
int32_t Rewrite(const std::string &from, const char *fromFormat, const std::string &to,
                const char *toFormat) {
    FullFile file = ReadAll(from, fromFormat);
    if (file.pixels.status != FFL_OK) return file.pixels.status;
    const FflRecord &r = file.pixels.record;
    // Only the ICC, EXIF and XMP blocks travel. The texts, the orientation and the stored
    // resolution that ReadAll found are left behind, so whatever survives a rewrite was carried
    // inside a block.
    return WriteFull(to, toFormat, r.width, r.height, r.colorClass, r.bitsPerSample, file.pixels.samples,
                     file.blocks);
}

// EXIF and GPS tags set by exiftool reach a TIFF's EXIF and GPS directories
// from JPEG (IFD0's orientation and artist the TIFF's own tags), and come
// out of a TIFF's directories (exiftool's or ours) into JPEG and TIFF.
TEST_F(FullRecords, TiffExifDirectoriesBothWays) {
    RequireTools();
    const std::string tags = "-ExposureTime -FNumber -UserComment -GPSLatitude -Orientation -IFD0:Artist";
    const std::string all = "0.01\n2.8\nhello\n12.5\n6\nAn Artist\n";
    // The # after Orientation makes exiftool take 6 as the stored number and not as a description.
    const std::string set =
        "-ExposureTime=0.01 -FNumber=2.8 -UserComment=hello -GPSLatitude=12.5 "
        "-GPSLatitudeRef=N -Orientation#=6 -Artist='An Artist' ";
    std::string jpeg = TempPath("exif.jpg"), camera = TempPath("exif-camera.tif");
    int status = 0;
    RunTool(std::string(kConvert) + " -size 8x6 xc:red '" + jpeg + "' && " + kConvert +
                " -size 8x6 xc:red '" + camera + "' && exiftool -q -overwrite_original " + set + "'" + jpeg +
                "' '" + camera + "'",
            &status);
    ASSERT_EQ(status, 0);
    std::string tiff = TempPath("exif-out.tif"), back = TempPath("exif-back.jpg"),
                again = TempPath("exif-again.tif");
    ASSERT_EQ(Rewrite(jpeg, "JPEG", tiff, "TIFF"), FFL_OK);
    EXPECT_EQ(Exiftool(tiff, tags), all);
    EXPECT_NE(RunTool("tiffinfo '" + tiff + "' 2>&1", &status).find("GPS directory"), std::string::npos);
    ASSERT_EQ(Rewrite(tiff, "TIFF", back, "JPEG"), FFL_OK);
    // The artist is a text of TIFF's, not carried by the block; the TIFF's
    // orientation is, in the block's first directory.
    EXPECT_EQ(Exiftool(back, tags), "0.01\n2.8\nhello\n12.5\n6\n");
    // The expected output is one line shorter than for the first file because the artist, a text
    // in TIFF, is not passed on and exiftool prints nothing for a missing tag.
    ASSERT_EQ(Rewrite(camera, "TIFF", again, "TIFF"), FFL_OK);
    EXPECT_EQ(Exiftool(again, tags), "0.01\n2.8\nhello\n12.5\n6\n");
    FullFile read = ReadAll(camera, "TIFF");
    EXPECT_EQ(read.orientation, 6);
}

// A transparent index given per GIF page is in that frame's graphic
// control, with the frame's disposal: Pillow sees each frame's transparent
// pixels, and so does our own reader of the composed frames.
TEST_F(FullRecords, GifTransparentIndexPerPage) {
    RequireTools();
    std::string written = TempPath("transparent.gif");
    FflRecord r = WriterRecord("GIF", 4, 2, 2, 8);
    ASSERT_EQ(FflOpen(&r, written.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    uint8_t palette[768] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Page 0: index 3 transparent, cleared after; page 1: index 0.
    const uint8_t pages[2][8] = {{0, 1, 2, 3, 3, 3, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 1}};
    const int32_t transparent[2] = {3, 0}, disposal[2] = {2, 1};
    for (int32_t page = 0; page < 2; ++page) {
        // Page 0 is current from the open on. Each later page has to be started explicitly, and
        // then takes its own palette, frame and transparent index before its lines.
        if (page > 0) {
            ASSERT_EQ(FflInfo(&r, FFL_INFO_PAGE, page, 0, nullptr), FFL_OK);
        }
        ASSERT_EQ(FflInfo(&r, FFL_INFO_PALETTE, 0, 0, palette), FFL_OK);
        FflFrame frame = {0, 0, 4, 2, 10, disposal[page], 4, 2};
        ASSERT_EQ(FflInfo(&r, FFL_INFO_FRAME, 0, 0, &frame), FFL_OK);
        // A palette has 256 entries, so 255 is the last valid index and 256 the first to be
        // refused.
        int32_t beyond = 256;
        EXPECT_EQ(FflInfo(&r, FFL_INFO_TRANSPARENT_INDEX, 0, 0, &beyond), FFL_ERR_ARGUMENT);
        ASSERT_EQ(FflInfo(&r, FFL_INFO_TRANSPARENT_INDEX, 0, 0, const_cast<int32_t *>(&transparent[page])),
                  FFL_OK);
        for (int32_t y = 0; y < 2; ++y) {
            ASSERT_EQ(FflWriteLine(&r, const_cast<uint8_t *>(pages[page] + 4 * y), 1), FFL_OK);
        }
        // Once the lines are written the index comes too late, since a GIF stores the graphic
        // control ahead of the frame's image data.
        EXPECT_EQ(FflInfo(&r, FFL_INFO_TRANSPARENT_INDEX, 0, 0, const_cast<int32_t *>(&transparent[page])),
                  FFL_ERR_STATE);
    }
    ASSERT_EQ(FflClose(&r), FFL_OK);

    int status = 0;
    std::string seen = RunTool(
        "/usr/bin/python3 -c \"from PIL import Image\n"
        "im = Image.open('" +
            written +
            "')\n"
            "for i in range(im.n_frames):\n"
            "  im.seek(i)\n"
            "  print(im.disposal_method,"
            " [im.convert('RGBA').getpixel((x, y))[3] for y in range(2) for x in range(4)])\"",
        &status);
    ASSERT_EQ(status, 0);
    // Alpha for the eight pixels, row by row. Page 0 is 0 where its index is 3. On page 1 the
    // first pixel is transparent and page 0 was cleared by disposal 2, so nothing shows through.
    // Had page 0 stayed, its red pixel there would give 255.
    EXPECT_EQ(seen, "2 [255, 255, 255, 0, 0, 0, 255, 255]\n1 [0, 255, 255, 255, 255, 255, 255, 255]\n");

    FflRecord back{};
    back.formatName = "GIF";
    ASSERT_EQ(FflOpen(&back, written.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    ASSERT_EQ(back.colorClass, FFL_CLASS_RGBA);
    // Two rows of four pixels at four bytes each, so the second row starts at byte 16 and the
    // alpha of pixel i is at 4 * i + 3.
    std::vector<uint8_t> rows(4 * 4 * 2);
    for (int32_t page = 0; page < 2; ++page) {
        if (page > 0) {
            ASSERT_EQ(FflInfo(&back, FFL_INFO_PAGE, page, 0, nullptr), FFL_OK);
        }
        for (int32_t y = 0; y < 2; ++y) ASSERT_EQ(FflReadLine(&back, rows.data() + 16 * y, 1), FFL_OK);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(rows[4 * size_t(i) + 3], pages[page][i] == transparent[page] ? 0 : 255)
                << page << " " << i;
    }
    FflClose(&back);

    // Formats without a place for it say so.
    FflRecord png = WriterRecord("PNG", 1, 1, 2, 8);
    ASSERT_EQ(FflOpen(&png, TempPath("transparent.png").c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(FflInfo(&png, FFL_INFO_TRANSPARENT_INDEX, 0, 0, const_cast<int32_t *>(&transparent[0])),
              FFL_NOT_SUPPORTED);
    FflClose(&png);
}

// Associated alpha from ImageMagick comes out unassociated: colours equal
// the originals within what the premultiplied bytes could hold.
TEST_F(FullRecords, AssociatedAlphaDividedOut) {
    RequireTools();
    const int32_t width = 16, height = 4;
    std::vector<uint16_t> samples;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The first row is opaque and the others run from 64 to 109, 128 to 173 and 192 to
            // 237. Alpha is never 0, which the tolerances below need because they divide by it.
            uint16_t a = static_cast<uint16_t>(y == 0 ? 255 : 64 * y + 3 * x);
            for (uint16_t c : {uint16_t(200), uint16_t(16 * x), uint16_t(255 - 9 * x)}) samples.push_back(c);
            samples.push_back(a);
        }
    std::string raw = TempPath("assoc.raw"), made = TempPath("assoc.tif");
    WriteFileBytes(raw, RawBytes(samples, 8));
    int status = 0;
    RunTool(std::string(kConvert) + " -size 16x4 -depth 8 rgba:'" + raw +
                "' -define tiff:alpha=associated '" + made + "'",
            &status);
    ASSERT_EQ(status, 0);
    // Confirms that the file really holds associated alpha, as otherwise the comparison below
    // would pass without any division taking place.
    ASSERT_NE(RunTool("tiffinfo '" + made + "'", &status).find("assoc-alpha"), std::string::npos);
    FullRead read = ReadFull(made, "TIFF");
    ASSERT_EQ(read.status, FFL_OK);
    EXPECT_EQ(read.alphaAssociated, 1);
    for (size_t i = 0; i < samples.size(); i += 4) {
        // The lower the alpha, the fewer colour steps a premultiplied byte can tell apart. At
        // alpha 64 one of its steps is 255 / 64, about 4 colour values, so rounding may be off by
        // 2, and 1 more is allowed. At alpha 255 the tolerance is 1.5.
        double a = samples[i + 3];
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(read.samples[i + c], samples[i + c], 255.0 / a / 2 + 1) << i;
    }
    // Written back associated, ImageMagick reads the same colours.
    std::string written = TempPath("assoc-out.tif");
    FflRecord r = WriterRecord("TIFF", width, height, FFL_CLASS_RGBA, 8);
    ASSERT_EQ(FflOpen(&r, written.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    // The value 1 is passed in the index argument, not through the data pointer, and has to be set
    // before the first line.
    ASSERT_EQ(FflInfo(&r, FFL_INFO_ALPHA_ASSOCIATED, 1, 0, nullptr), FFL_OK);
    std::vector<uint8_t> line(size_t(width) * 4);
    for (int32_t y = 0; y < height; ++y) {
        // The lines carry the original, unassociated colours. Multiplying by alpha is left to the
        // writer.
        for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(samples[size_t(y) * line.size() + i]);
        ASSERT_EQ(FflWriteLine(&r, line.data(), 1), FFL_OK);
    }
    ASSERT_EQ(FflClose(&r), FFL_OK);
    EXPECT_NE(RunTool("tiffinfo '" + written + "'", &status).find("assoc-alpha"), std::string::npos);
    std::vector<uint16_t> back = DecodedByImageMagick(written, "rgba", 8);
    // Checked first because the loop indexes both lists by the same position, and a failed convert
    // gives an empty one.
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(back[i + c], samples[i + c], 255.0 / samples[i + 3] + 1) << i;
}

// Every page of a TIFF made by Pillow is read, and pages written here are
// three directories to tiffinfo.
TEST_F(FullRecords, TiffPages) {
    RequireTools();
    std::string made = TempPath("pages.tif");
    int status = 0;
    RunTool("/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/codecs/full_files.py pages '" + made +
                "'",
            &status);
    ASSERT_EQ(status, 0);
    FflRecord r{};
    r.formatName = "TIFF";
    ASSERT_EQ(FflOpen(&r, made.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    ASSERT_EQ(PageCount(r), 3);
    std::vector<uint8_t> line(64);
    // Pages are taken out of order to show that any one can be selected at any time, backwards
    // included. Selecting one refreshes the size in the record and starts again at its first line.
    for (int32_t page : {2, 0, 1}) {
        ASSERT_EQ(FflInfo(&r, FFL_INFO_PAGE, page, 0, nullptr), FFL_OK);
        EXPECT_EQ(r.width, 4 + page);
        EXPECT_EQ(r.height, 3 + page);
        for (int32_t y = 0; y < r.height; ++y) ASSERT_EQ(FflReadLine(&r, line.data(), 1), FFL_OK);
        // The buffer still holds the page's last row, whose first byte identifies the page: 0, 40
        // or 80.
        EXPECT_EQ(line[0], 40 * page);
        EXPECT_EQ(FflReadLine(&r, line.data(), 1), FFL_END);
    }
    // Pages count from 0, so 2 is the last of three.
    EXPECT_EQ(FflInfo(&r, FFL_INFO_PAGE, 3, 0, nullptr), FFL_ERR_ARGUMENT);
    FflClose(&r);

    std::string written = TempPath("pages-out.tif");
    FflRecord w = WriterRecord("TIFF", 5, 2, 3, 8);
    ASSERT_EQ(FflOpen(&w, written.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(FflInfo(&w, FFL_INFO_PAGE, 1, 0, nullptr), FFL_ERR_STATE);  // lines first
    for (int32_t page = 0; page < 3; ++page) {
        if (page > 0) {
            // The next page's width and class are set in the record before the page is started,
            // which is when they take effect. The pages come out as 5 and 6 pixels of RGB and 7 of
            // RGBA.
            w.width = 5 + page;
            w.colorClass = page == 2 ? FFL_CLASS_RGBA : 3;
            ASSERT_EQ(FflInfo(&w, FFL_INFO_PAGE, page, 0, nullptr), FFL_OK);
        }
        // The bytes written are whatever the reading above left in the buffer, since only the
        // directories are checked. The widest row, 7 RGBA pixels, takes 28 of its 64 bytes.
        for (int32_t y = 0; y < w.height; ++y) ASSERT_EQ(FflWriteLine(&w, line.data(), 1), FFL_OK);
    }
    ASSERT_EQ(FflClose(&w), FFL_OK);
    std::string info = RunTool("tiffinfo '" + written + "' 2>&1", &status);
    EXPECT_NE(info.find("Image Width: 7 Image Length: 2"), std::string::npos) << info;
    // tiffinfo numbers directories from 0, so this is the third page.
    EXPECT_NE(info.find("=== TIFF directory 2 ==="), std::string::npos) << info;
}

// Every page of a full record, every line; the first failing status.
int32_t ReadEveryPage(const std::string &path, const char *format) {
    FflRecord r{};
    r.formatName = format;
    int32_t status = FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL);
    if (status != FFL_OK) return status;
    const int32_t pages = std::max(PageCount(r), 1);  // a format without pages holds one
    std::vector<uint8_t> line;
    for (int32_t page = 0; page < pages && status == FFL_OK; ++page) {
        if (page > 0) status = FflInfo(&r, FFL_INFO_PAGE, page, 0, nullptr);
        // Sized anew for each page because selecting one may change the width. Eight bytes hold
        // the largest pixel, four channels of 16 bits.
        line.assign(size_t(r.width) * 8, 0);
        for (int32_t y = 0; y < r.height && status == FFL_OK; ++y) status = FflReadLine(&r, line.data(), 1);
    }
    FflClose(&r);
    return status;
}

// A failed allocation anywhere in reading composed GIF frames, TIFF pages
// or deep PNG is reported as such, and leaves nothing allocated behind
// (the fixture counts the heap blocks).
TEST_F(FullRecords, AllocationFailuresReportedAndReleased) {
    RequireTools();
    std::string gif = TempPath("fault.gif"), tiff = TempPath("fault.tif"), png = TempPath("fault.png");
    int status = 0;
    RunTool(std::string(kConvert) + " -delay 10 -size 8x6 xc:red \\( -size 4x3 xc:green -repage +2+1 \\) " +
                "\\( -dispose Previous -size 2x2 xc:blue -repage +5+3 \\) '" + gif + "'",
            &status);
    ASSERT_EQ(status, 0);
    RunTool("/usr/bin/python3 " + std::string(KEP_SOURCE_DIR) + "/tests/codecs/full_files.py pages '" + tiff +
                "'",
            &status);
    ASSERT_EQ(status, 0);
    RunTool(std::string(kConvert) + " -size 9x5 gradient:red-blue -alpha set -depth 16 '" + png + "'",
            &status);
    ASSERT_EQ(status, 0);
    const std::pair<std::string, const char *> files[] = {{gif, "GIF"}, {tiff, "TIFF"}, {png, "PNG"}};
    for (const auto &file : files) {
        SCOPED_TRACE(file.second);
        // A read without any fault has to succeed first, or a failure in the loop below could not
        // be put down to the armed allocation.
        ASSERT_EQ(ReadEveryPage(file.first, file.second), FFL_OK);
        bool everyOneFired = true;
        // Fails the first allocation, then the second, and so on until a read finishes before its
        // turn comes. If a read made 12 allocations, rounds 1 to 12 would have to report
        // FFL_ERR_MEMORY, and round 13 would not fire, would have to succeed and would end the
        // loop. At most 40 are tried.
        for (int32_t nth = 1; nth <= 40 && everyOneFired; ++nth) {
            KrnFaultArm(KRN_FAULT_HEAP, nth);
            int32_t read = ReadEveryPage(file.first, file.second);
            // Asked before the reset, and the reset comes before the check so that the fault is no
            // longer armed for anything that follows.
            everyOneFired = KrnFaultFired(KRN_FAULT_HEAP) != 0;
            KrnFaultReset();
            EXPECT_EQ(read, everyOneFired ? FFL_ERR_MEMORY : FFL_OK) << "allocation " << nth;
        }
    }
}

}  // namespace
}  // namespace kep::test
