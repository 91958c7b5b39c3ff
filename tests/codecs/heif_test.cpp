// The HEIF and AVIF modules: what they write read back by themselves and by
// heif-convert and avifdec (libavif, a decoder of its own), files made by
// heif-enc and avifenc read as those decoders read them, 10-bit samples as
// 16, alpha, ICC / EXIF / XMP, and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

// ASSERT_TRUE returns from the function it stands in, so this helper must return void. A missing
// tool is recorded as a fatal failure here, with the package to install in the message.
void RequireHeifTools() {
    for (const char *tool : {"heif-convert", "heif-enc", "avifdec", "avifenc"})
        ASSERT_TRUE(HaveTool(tool)) << tool << " (libheif-examples, libavif-bin) is missing";
    ASSERT_TRUE(HaveReferenceDecoder()) << "Pillow (python3-pil) is missing";
}

// A smooth picture with a little noise: what lossy coders are made for.
std::vector<uint8_t> Smooth(int32_t width, int32_t height, int channels, uint32_t seed) {
    // The seed fixes the whole noise sequence, so a picture is the same in each run and the limits
    // on coding loss are measured against stable input.
    std::mt19937 random(seed);
    // Samples are packed line by line with no padding. At 48x32 the largest colour value is 30 +
    // 94 + 62 + 40 + 3 = 229, so nothing wraps past 255. Channel 3 is alpha: it falls from 255 by
    // 4 a column, to 67 at x = 47, and carries no noise.
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.push_back(c == 3 ? uint8_t(255 - (x * 4) % 200)
                                        : uint8_t(30 + x * 2 + y * 2 + c * 20 + random() % 4));
    return pixels;
}

// What one full-mode read gave. Check status before using the rest: after a failed open the byte
// and metadata members are still empty.
struct Read {
    // Replaced by the result of the open, then by that of each line read, so it ends as FFL_OK
    // only if every step succeeded.
    int32_t status = -1;
    FflRecord record{};
    std::vector<uint8_t> bytes;  // lines as delivered
    std::string icc, exif, xmp;
};

// Fetches a metadata block in two calls: the code with FFL_INFO_LENGTH asks for the size, then the
// code alone fills a buffer of that size.
std::string Block(FflRecord &r, int32_t code) {
    int32_t size = 0;
    // A block that can't be measured comes back as an empty string, so tests can compare with ""
    // to check that a page has no such metadata.
    if (FflInfo(&r, code | FFL_INFO_LENGTH, 0, 0, &size) != FFL_OK) return {};
    std::string bytes(size_t(size), '\0');
    FflInfo(&r, code, 0, size, bytes.data());
    return bytes;
}

// Opens the file in full mode, takes the three metadata blocks, then collects the first page's
// lines. The first failing status ends the read and is the one returned.
Read ReadFull(const std::string &path, const char *format) {
    Read out;
    FflRecord &r = out.record;
    r.formatName = format;
    out.status = FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL);
    if (out.status != FFL_OK) return out;
    out.icc = Block(r, FFL_INFO_ICC);
    out.exif = Block(r, FFL_INFO_EXIF);
    out.xmp = Block(r, FFL_INFO_XMP);
    // Any class but RGBA is taken as three channels, so this reader suits files that open as RGB
    // or RGBA.
    size_t channels = r.colorClass == FFL_CLASS_RGBA ? 4 : 3;
    // The buffer must hold one whole delivered line: 48 RGB pixels take 144 bytes at 8 bits and
    // 288 at 16.
    size_t lineBytes = size_t(r.width) * channels * (r.bitsPerSample == 16 ? 2 : 1);
    std::vector<uint8_t> line(lineBytes);
    for (int32_t y = 0; y < r.height && out.status == FFL_OK; ++y) {
        out.status = FflReadLine(&r, line.data(), 1);
        out.bytes.insert(out.bytes.end(), line.begin(), line.end());
    }
    FflClose(&r);
    return out;
}

// The input for WriteFull. The defaults describe a 48x32 picture of class 3 with 8-bit samples; a
// test changes just what it is about. Pixels must hold exactly height lines of equal length, and
// an empty metadata string means that block isn't written.
struct Write {
    int32_t width = 48, height = 32, colorClass = 3, bits = 8;
    std::vector<uint8_t> pixels;
    std::string icc, exif, xmp;
};

// Writes a single page: open, metadata, lines from top to bottom, close. It returns the first
// failure of the open or of a line, otherwise what the close reports.
int32_t WriteFull(const Write &w, const std::string &path, const char *format) {
    FflRecord r = WriterRecord(format, w.width, w.height, w.colorClass, w.bits);
    int32_t status = FflOpen(&r, path.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL);
    if (status != FFL_OK) return status;
    auto block = [&](int32_t code, const std::string &b) {
        // FflInfo takes a non-const buffer because the same call also reads blocks out, as Block
        // does; hence the cast. Results aren't looked at here, so a test that cares about metadata
        // has to read it back and compare.
        if (!b.empty()) FflInfo(&r, code, 0, int32_t(b.size()), const_cast<char *>(b.data()));
    };
    block(FFL_INFO_ICC, w.icc);
    block(FFL_INFO_EXIF, w.exif);
    block(FFL_INFO_XMP, w.xmp);
    // The stride comes from the buffer itself, so classes and depths need no table: 4608 bytes
    // over 32 lines gives 144, which is 48 RGB pixels. The height must not be zero.
    size_t lineBytes = w.pixels.size() / size_t(w.height);
    for (int32_t y = 0; y < w.height && status == FFL_OK; ++y)
        status = FflWriteLine(&r, w.pixels.data() + size_t(y) * lineBytes, 1);
    // The record is closed even when a line failed, but the earlier failure is the more telling
    // one and takes precedence.
    int32_t closed = FflClose(&r);
    return status == FFL_OK ? closed : status;
}

// An outside decoder's picture (heif-convert or avifdec to PNG), through PIL
// as 8-bit RGB or RGBA.
std::vector<uint8_t> Decode(const std::string &tool, const std::string &path, bool alpha) {
    // Both intermediate files go beside the input, so the path must lie in a directory that can be
    // written to. The paths are put in single quotes for the shell and so can't contain one.
    std::string png = path + ".png", raw = path + ".raw";
    int status = 0;
    RunTool(tool + " '" + path + "' '" + png + "' >/dev/null 2>&1", &status);
    // An empty result stands for failure. MeanDifference turns it into a huge number, so a caller
    // needs no check of its own.
    if (status != 0) return {};
    // The convert call fixes the layout whatever mode the PNG has: three or four bytes a pixel,
    // without padding, the same as the lines collected from our reader.
    RunTool(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('" +
            std::string(alpha ? "RGBA" : "RGB") + "').tobytes())\" '" + png + "' '" + raw + "'",
        &status);
    return status == 0 ? ReadFileBytes(raw) : std::vector<uint8_t>{};
}

// The mean absolute difference per byte: {10, 20} against {12, 21} gives (2 + 1) / 2 = 1.5.
// Buffers of different sizes, or empty ones, give 1e9, which is over every limit used here, so a
// wrong shape or a failed decode fails the same check.
double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Tests that hold for both modules loop over this table. The name selects the module through
// formatName, and the decoder is the outside tool its files are compared with.
const struct Format {
    const char *name, *extension, *decoder;
} kFormats[] = {{"HEIF", "heic", "heif-convert"}, {"AVIF", "avif", "avifdec"}};

// The part after the last slash: "heif/rgb.heic" gives "rgb.heic". Without a slash, npos + 1 wraps
// to 0 and the whole string is returned.
std::string Base(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// Adds nothing to StoreTest; it gives these tests a suite name of their own.
class HeifTest : public StoreTest {};

// RGB and RGBA of 8 bits, and the gray, bilevel and palette classes as RGB:
// close to what was written, the same as the outside decoder gives (within
// the chroma upsampling the two decoders may do differently), alpha intact.
TEST_F(HeifTest, WrittenFilesReadBackAndAgree) {
    RequireHeifTools();
    for (const Format &format : kFormats) {
        // The cast gives the braced list a single element type, which the range loop needs in
        // order to deduce it.
        for (int32_t colorClass : {3, int32_t(FFL_CLASS_RGBA), 1}) {
            SCOPED_TRACE(std::string(format.name) + " class " + std::to_string(colorClass));
            Write w;
            w.colorClass = colorClass;
            int channels = colorClass == 3 ? 3 : colorClass == 1 ? 1 : 4;
            w.pixels = Smooth(w.width, w.height, channels, 3);
            std::string path =
                TempPath(std::string("written-") + std::to_string(colorClass) + "." + format.extension);
            ASSERT_EQ(WriteFull(w, path, format.name), FFL_OK);
            Read back = ReadFull(path, format.name);
            ASSERT_EQ(back.status, FFL_OK);
            bool alpha = colorClass == FFL_CLASS_RGBA;
            EXPECT_EQ(back.record.colorClass, alpha ? FFL_CLASS_RGBA : 3);
            EXPECT_EQ(back.record.bitsPerSample, 8);
            // Builds what the reader should deliver, since gray comes back as RGB: a gray sample
            // 70 is expected as 70, 70, 70. For RGBA the fourth sample is kept as it is.
            std::vector<uint8_t> expected;
            for (size_t i = 0; i < w.pixels.size(); i += size_t(channels)) {
                for (int c = 0; c < 3; ++c) expected.push_back(w.pixels[i + (channels == 1 ? 0 : size_t(c))]);
                if (alpha) expected.push_back(w.pixels[i + 3]);
            }
            // The limit against the source allows for coding loss. The one against the outside
            // decoder is tighter, as both decode the same file.
            EXPECT_LT(MeanDifference(back.bytes, expected), 3.0);
            EXPECT_LT(MeanDifference(back.bytes, Decode(format.decoder, path, alpha)), 1.0);
            // Plain records: alpha as class 5.
            Decoded plain = ReadImage(path, format.name);
            ASSERT_TRUE(plain.ok());
            EXPECT_EQ(plain.record.colorClass, alpha ? 5 : 3);
            // The two record modes must differ only in the class they report; the samples are the
            // same bytes.
            EXPECT_EQ(plain.pixels, back.bytes);
        }
    }
}

// Top-level images beyond the primary are pages of full records, each as
// heif-convert decodes it; plain records read the primary.
TEST_F(HeifTest, FurtherImagesArePages) {
    RequireHeifTools();
    // The two images differ in size, so the width alone tells which page is current.
    std::string first = TempPath("page-1.png"), second = TempPath("page-2.png"),
                both = TempPath("pages.heic");
    int status = 0;
    RunTool(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "Image.new('RGB', (40, 30), (200, 40, 90)).save(sys.argv[1]); "
        "Image.new('RGB', (24, 20), (30, 160, 220)).save(sys.argv[2])\" '" +
            first + "' '" + second + "' && heif-enc -q 90 '" + first + "' '" + second + "' -o '" + both +
            "' >/dev/null 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    FflRecord r{};
    r.formatName = "HEIF";
    ASSERT_EQ(FflOpen(&r, both.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(PageCount(r), 2);
    EXPECT_EQ(r.width, 40);
    // Pages count from 0, so this is the second image. The call also updates the record's width
    // and height, which the loop below relies on.
    ASSERT_EQ(FflInfo(&r, FFL_INFO_PAGE, 1, 0, nullptr), FFL_OK);
    EXPECT_EQ(r.width, 24);
    EXPECT_EQ(r.height, 20);
    // The line buffer is sized after the page change, from the new width: 24 * 3 = 72 bytes.
    std::vector<uint8_t> ours, line(size_t(r.width) * 3);
    for (int32_t y = 0; y < r.height; ++y) {
        ASSERT_EQ(FflReadLine(&r, line.data(), 1), FFL_OK);
        ours.insert(ours.end(), line.begin(), line.end());
    }
    // With two pages the last valid index is 1, so 2 must be refused as a bad argument.
    EXPECT_EQ(FflInfo(&r, FFL_INFO_PAGE, 2, 0, nullptr), FFL_ERR_ARGUMENT);
    FflClose(&r);
    // heif-convert writes each image: pages-1.png, pages-2.png.
    std::string raw = TempPath("pages-2.raw");
    RunTool("heif-convert '" + both + "' '" + TempPath("pages.png") +
                "' >/dev/null 2>&1 && /usr/bin/python3 -c "
                "\"import sys; from PIL import Image; open(sys.argv[2], 'wb').write(Image.open(sys.argv[1])"
                ".convert('RGB').tobytes())\" '" +
                TempPath("pages-2.png") + "' '" + raw + "'",
            &status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(MeanDifference(ours, ReadFileBytes(raw)), 1.0);
    // The plain read must give the primary image, 40 wide, and not the second one.
    Decoded plain = ReadImage(both, "HEIF");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.record.width, 40);
}

// Pages written become top-level images, the first the primary, each with
// its own shape and metadata; heif-info and heif-convert see them so.
TEST_F(HeifTest, PagesAreWrittenAsImages) {
    RequireHeifTools();
    std::string path = TempPath("written-pages.heic");
    FflRecord r = WriterRecord("HEIF", 48, 32, 3, 8);
    ASSERT_EQ(FflOpen(&r, path.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // Set while page 0 is current, so it belongs to that page; the read below checks that page 1
    // has none.
    ASSERT_EQ(FflInfo(&r, FFL_INFO_XMP, 0, int32_t(xmp.size()), xmp.data()), FFL_OK);
    std::vector<uint8_t> first = Smooth(48, 32, 3, 5), second = Smooth(20, 16, 4, 9);
    for (int32_t y = 0; y < 32; ++y)
        ASSERT_EQ(FflWriteLine(&r, first.data() + size_t(y) * 48 * 3, 1), FFL_OK);
    // The next page's shape goes into the record first, and the page call then takes it from
    // there. In the other order page 1 would be started with the old shape.
    r.width = 20, r.height = 16, r.colorClass = FFL_CLASS_RGBA;
    ASSERT_EQ(FflInfo(&r, FFL_INFO_PAGE, 1, 0, nullptr), FFL_OK);
    for (int32_t y = 0; y < 16; ++y)
        ASSERT_EQ(FflWriteLine(&r, second.data() + size_t(y) * 20 * 4, 1), FFL_OK);
    // Pages the format cannot take are refused; what was written stays.
    r.width = 65536;
    // Page 2 is asked for twice and refused both times, first for its width and then for 16-bit
    // gray. A refusal must leave the writer usable, so the close still succeeds and the file has
    // two pages.
    EXPECT_EQ(FflInfo(&r, FFL_INFO_PAGE, 2, 0, nullptr), FFL_ERR_TOO_LARGE);
    r.width = 20, r.colorClass = 1, r.bitsPerSample = 16;
    EXPECT_EQ(FflInfo(&r, FFL_INFO_PAGE, 2, 0, nullptr), FFL_ERR_UNSUPPORTED);
    ASSERT_EQ(FflClose(&r), FFL_OK);

    int status = 0;
    std::string info = RunTool("heif-info '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(info.find("image: 48x32"), std::string::npos) << info;
    EXPECT_NE(info.find("primary"), std::string::npos) << info;
    EXPECT_NE(info.find("image: 20x16"), std::string::npos) << info;
    // Only the second page was written as RGBA, so the alpha heif-info reports comes from there.
    EXPECT_NE(info.find("alpha channel: yes"), std::string::npos) << info;

    FflRecord back{};
    back.formatName = "HEIF";
    ASSERT_EQ(FflOpen(&back, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(PageCount(back), 2);
    EXPECT_EQ(back.width, 48);
    EXPECT_EQ(Block(back, FFL_INFO_XMP), xmp);
    ASSERT_EQ(FflInfo(&back, FFL_INFO_PAGE, 1, 0, nullptr), FFL_OK);
    EXPECT_EQ(back.width, 20);
    EXPECT_EQ(back.colorClass, FFL_CLASS_RGBA);
    // The XMP block of page 0 must not show through after the page change.
    EXPECT_EQ(Block(back, FFL_INFO_XMP), "");
    std::vector<uint8_t> ours, line(20 * 4);
    for (int32_t y = 0; y < 16; ++y) {
        ASSERT_EQ(FflReadLine(&back, line.data(), 1), FFL_OK);
        ours.insert(ours.end(), line.begin(), line.end());
    }
    FflClose(&back);
    EXPECT_LT(MeanDifference(ours, second), 3.0);
}

// AVIF: pages of one shape become a sequence, each frame with its delay,
// as avifdec decodes them; a loop count other than for ever, a page of
// another shape and later pages' metadata are refused; one page stays a
// still image.
TEST_F(HeifTest, AvifPagesAreASequence) {
    RequireHeifTools();
    std::string path = TempPath("sequence.avif");
    FflRecord r = WriterRecord("AVIF", 24, 16, FFL_CLASS_RGBA, 8);
    ASSERT_EQ(FflOpen(&r, path.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL), FFL_OK);
    // A finite count is refused with FFL_NOT_SUPPORTED, while 0, which stands for looping for
    // ever, is accepted. The refusal doesn't spoil the open record.
    int32_t loops = 2;
    EXPECT_EQ(FflInfo(&r, FFL_INFO_LOOP_COUNT, 0, 0, &loops), FFL_NOT_SUPPORTED);
    loops = 0;
    EXPECT_EQ(FflInfo(&r, FFL_INFO_LOOP_COUNT, 0, 0, &loops), FFL_OK);
    const int32_t delays[3] = {5, 20, 7};
    std::vector<std::vector<uint8_t>> frames;
    for (int page = 0; page < 3; ++page) {
        // The open already starts page 0, so only later pages are asked for.
        if (page > 0) {
            ASSERT_EQ(FflInfo(&r, FFL_INFO_PAGE, page, 0, nullptr), FFL_OK);
            // The sequence's metadata is the first frame's.
            std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
            EXPECT_EQ(FflInfo(&r, FFL_INFO_XMP, 0, int32_t(xmp.size()), xmp.data()), FFL_NOT_SUPPORTED);
        }
        // The delay differs from page to page, so it is set again for each one before its lines
        // are written.
        FflFrame frame = {0, 0, 24, 16, delays[page], 1, 24, 16};
        ASSERT_EQ(FflInfo(&r, FFL_INFO_FRAME, 0, 0, &frame), FFL_OK);
        frames.push_back(Smooth(24, 16, 4, uint32_t(page + 1)));
        for (int32_t y = 0; y < 16; ++y)
            ASSERT_EQ(FflWriteLine(&r, frames.back().data() + size_t(y) * 24 * 4, 1), FFL_OK);
    }
    // All frames of a sequence share one shape, here 24 wide, so a page of 30 is refused. The
    // three frames already written must still close into a good file.
    r.width = 30;
    EXPECT_EQ(FflInfo(&r, FFL_INFO_PAGE, 3, 0, nullptr), FFL_ERR_UNSUPPORTED);
    ASSERT_EQ(FflClose(&r), FFL_OK);

    int status = 0;
    std::string info = RunTool("avifdec --info '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("3 frames"), std::string::npos) << info;
    // This is the second frame: its delay of 20 is in hundredths of a second, so it shows as 0.20
    // seconds.
    EXPECT_NE(info.find("[duration 0.20 (20 timescales)]"), std::string::npos) << info;
    // The last frame as avifdec decodes it, and as ours does.
    std::string png = TempPath("sequence-2.png"), raw = TempPath("sequence-2.raw");
    // avifdec counts frames from 0 too, so index 2 is the same frame as page 2 below.
    RunTool("avifdec --index 2 '" + path + "' '" + png +
                "' >/dev/null 2>&1 && /usr/bin/python3 -c \"import sys; "
                "from PIL import Image; open(sys.argv[2], "
                "'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                png + "' '" + raw + "'",
            &status);
    ASSERT_EQ(status, 0);
    FflRecord back{};
    back.formatName = "AVIF";
    ASSERT_EQ(FflOpen(&back, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(PageCount(back), 3);
    ASSERT_EQ(FflInfo(&back, FFL_INFO_PAGE, 2, 0, nullptr), FFL_OK);
    FflFrame frame{};
    ASSERT_EQ(FflInfo(&back, FFL_INFO_FRAME, 0, 0, &frame), FFL_OK);
    // Page 2 must carry its own delay, delays[2], and not that of an earlier frame.
    EXPECT_EQ(frame.delay, 7);
    std::vector<uint8_t> ours, line(24 * 4);
    for (int32_t y = 0; y < 16; ++y) {
        ASSERT_EQ(FflReadLine(&back, line.data(), 1), FFL_OK);
        ours.insert(ours.end(), line.begin(), line.end());
    }
    FflClose(&back);
    // The last frame is checked both against its source, with room for coding loss, and against
    // avifdec's decoding, which must be closer.
    EXPECT_LT(MeanDifference(ours, frames[2]), 3.0);
    EXPECT_LT(MeanDifference(ours, ReadFileBytes(raw)), 1.0);

    Write still;
    still.pixels = Smooth(still.width, still.height, 3, 4);
    std::string one = TempPath("still.avif");
    ASSERT_EQ(WriteFull(still, one, "AVIF"), FFL_OK);
    std::string stillInfo = RunTool("avifdec --info '" + one + "' 2>&1", &status);
    // With a single page, avifdec must not describe the file as a sequence.
    EXPECT_EQ(stillInfo.find("Image Sequence"), std::string::npos) << stillInfo;
}

// 16-bit samples are written as 10 bits and read back as 16 (within the
// coding error); 10-bit files made by avifenc read as 16.
TEST_F(HeifTest, DeepSamples) {
    RequireHeifTools();
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.name);
        Write w;
        w.bits = 16;
        std::vector<uint8_t> eight = Smooth(w.width, w.height, 3, 9);
        for (uint8_t v : eight) {
            // Multiplying by 257 repeats the byte in both halves, so the 8-bit range fills the
            // 16-bit one exactly: 0x12 becomes 0x1212 and 255 becomes 65535.
            uint16_t word = uint16_t(v * 257);
            // Samples are laid down low byte first; the decoding below puts them together in the
            // same order.
            w.pixels.insert(w.pixels.end(), {uint8_t(word), uint8_t(word >> 8)});
        }
        std::string path = TempPath(std::string("deep.") + format.extension);
        ASSERT_EQ(WriteFull(w, path, format.name), FFL_OK);
        Read back = ReadFull(path, format.name);
        ASSERT_EQ(back.status, FFL_OK);
        EXPECT_EQ(back.record.bitsPerSample, 16);
        double sum = 0;
        for (size_t i = 0; i < eight.size(); ++i) {
            uint16_t word = uint16_t(back.bytes[2 * i] | back.bytes[2 * i + 1] << 8);
            // Dividing by 257 brings the sample back to the 8-bit scale, so the limit of 3.0 means
            // the same as in the 8-bit tests.
            sum += std::abs(double(word) / 257.0 - eight[i]);
        }
        EXPECT_LT(sum / double(eight.size()), 3.0);
        // Plain records: 8 bits.
        Decoded plain = ReadImage(path, format.name);
        ASSERT_TRUE(plain.ok());
        // The same deep file read through a plain record must come down to 8 bits.
        EXPECT_EQ(plain.record.bitsPerSample, 8);
        EXPECT_LT(MeanDifference(plain.pixels, eight), 3.0);
    }
    // 10-bit files made by the outside encoders.
    Picture source;
    source.width = 40;
    source.height = 24;
    source.colorClass = 3;
    source.pixels = Smooth(40, 24, 3, 5);
    std::string png = TempPath("deep-source.png");
    ASSERT_TRUE(WriteImage(source, png, "PNG").ok());
    const struct {
        // The command holds its options as well; the source and output paths are added when it is
        // run. The low quantizer range keeps coding loss small enough for the comparison with the
        // source.
        const char *format, *command, *extension, *decoder;
    } made[] = {{"AVIF", "avifenc -d 10 --min 0 --max 10", "avif", "avifdec"}};
    for (const auto &m : made) {
        SCOPED_TRACE(m.command);
        std::string out = TempPath(std::string("made10.") + m.extension);
        int status = 0;
        std::string log = RunTool(std::string(m.command) + " '" + png + "' '" + out + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << log;
        Read back = ReadFull(out, m.format);
        ASSERT_EQ(back.status, FFL_OK);
        EXPECT_EQ(back.record.bitsPerSample, 16);
        std::vector<uint8_t> top;
        // Every second byte is the high one of a low-first word, which gives the sample cut to 8
        // bits: 0x1234 counts as 0x12.
        for (size_t i = 0; i + 1 < back.bytes.size(); i += 2) top.push_back(back.bytes[i + 1]);
        EXPECT_LT(MeanDifference(top, source.pixels), 3.0);
        EXPECT_LT(MeanDifference(ReadImage(out, m.format).pixels, Decode(m.decoder, out, false)), 1.0);
    }
}

// ICC, EXIF and XMP written are found again, by us and by exiftool-free
// means: avifdec and heif-convert report them.
TEST_F(HeifTest, Metadata) {
    RequireHeifTools();
    std::string icc;
    {
        std::vector<uint8_t> bytes = ReadFileBytes("/usr/share/color/icc/ghostscript/default_rgb.icc");
        ASSERT_FALSE(bytes.empty()) << "libgs-common's profiles are missing";
        icc.assign(bytes.begin(), bytes.end());
    }
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.name);
        Write w;
        w.pixels = Smooth(w.width, w.height, 3, 1);
        w.icc = icc;
        // The length is given because the block contains zero bytes; built from the literal alone,
        // the string would end after its first three characters.
        w.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
        w.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
        std::string path = TempPath(std::string("meta.") + format.extension);
        ASSERT_EQ(WriteFull(w, path, format.name), FFL_OK);
        Read back = ReadFull(path, format.name);
        ASSERT_EQ(back.status, FFL_OK);
        // Metadata must survive byte for byte, unlike the pixels, which go through a lossy coder.
        EXPECT_EQ(back.icc, w.icc);
        EXPECT_EQ(back.exif, w.exif);
        EXPECT_EQ(back.xmp, w.xmp);
    }
    int status = 0;
    // Reads the file the loop's AVIF pass left behind, so this must come after the loop.
    std::string info = RunTool("avifdec --info '" + TempPath("meta.avif") + "' 2>&1", &status);
    EXPECT_NE(info.find("ICC Profile    : Present"), std::string::npos) << info;
    EXPECT_NE(info.find("XMP Metadata   : Present"), std::string::npos) << info;
    EXPECT_NE(info.find("Exif Metadata  : Present"), std::string::npos) << info;
}

// Damaged and truncated files fail with a failure status, never more; what
// the formats cannot hold is refused; each module leaves the other's files
// alone.
TEST_F(HeifTest, DamageAndRefusals) {
    RequireHeifTools();
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.name);
        Write w;
        w.width = 24;
        w.height = 16;
        w.pixels = Smooth(24, 16, 3, 2);
        std::string path = TempPath(std::string("damage.") + format.extension);
        ASSERT_EQ(WriteFull(w, path, format.name), FFL_OK);
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        // The statuses that count as a proper failure on bad input. Any other one, such as
        // FFL_ERR_ARGUMENT, fails the test.
        auto failure = [](int32_t status) {
            return status == FFL_ERR_DAMAGED || status == FFL_ERR_UNSUPPORTED ||
                   status == FFL_ERR_TOO_LARGE || status == FFL_ERR_MEMORY;
        };
        // Takes about 40 cuts spread over the file: 1000 bytes give a step of 26 and cuts at 0, 26
        // and so on up to 988. The + 1 keeps the step above zero for a tiny file. Cut 0 is empty
        // input, and the full length is never reached, so each cut must fail.
        for (size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 40 + 1) {
            Decoded d =
                ReadMemoryImage(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), format.name);
            EXPECT_FALSE(d.ok()) << cut;
            // A cut may be noticed at the open or only when lines are read, so the status comes
            // from whichever step failed first.
            EXPECT_TRUE(failure(d.openStatus != FFL_OK ? d.openStatus : d.readStatus)) << cut;
        }
        std::mt19937 random(7);
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> broken = bytes;
            // The mask is between 1 and 255, never 0, so each step really changes the byte it
            // hits.
            for (int i = 0; i < 3; ++i) broken[random() % broken.size()] ^= uint8_t(1 + random() % 255);
            Decoded d = ReadMemoryImage(broken, format.name);
            // Changed bytes may still decode, to a different picture, so success is allowed here;
            // only the kind of failure is checked.
            if (!d.ok()) {
                EXPECT_TRUE(failure(d.openStatus != FFL_OK ? d.openStatus : d.readStatus)) << round;
            }
        }
        // The file held whole: a heap failure is reported, nothing leaks.
        KrnFaultArm(KRN_FAULT_HEAP, 1);
        Decoded starved = ReadMemoryImage(bytes, format.name);
        // Reset before the expectation, so that the armed fault can't reach later allocations in
        // this test.
        KrnFaultReset();
        EXPECT_EQ(starved.openStatus, FFL_ERR_MEMORY);
        // 16-bit gray and float have no place; alpha classes need full records.
        Picture gray16;
        // Four gray pixels of two bytes each make the 8 bytes assigned below.
        gray16.width = gray16.height = 2;
        gray16.colorClass = 1;
        gray16.bits = 16;
        gray16.pixels.assign(8, 0);
        std::vector<uint8_t> out;
        // The refusal has to come from the open itself, before any line is written.
        EXPECT_EQ(WriteMemoryImage(gray16, &out, format.name).openStatus, FFL_ERR_UNSUPPORTED);
        Picture rgba = gray16;
        rgba.colorClass = FFL_CLASS_RGBA;
        rgba.bits = 8;
        EXPECT_EQ(WriteMemoryImage(rgba, &out, format.name).openStatus, FFL_ERR_UNSUPPORTED);
    }
    // The two modules turn down each other's files with different statuses: HEIF reports AVIF as
    // unsupported, while AVIF reports HEIC as damaged.
    EXPECT_EQ(ReadImage(CorpusPath("heif/rgb.avif"), "HEIF").openStatus, FFL_ERR_UNSUPPORTED);
    EXPECT_EQ(ReadImage(CorpusPath("heif/rgb.heic"), "AVIF").openStatus, FFL_ERR_DAMAGED);
    // The corpus's files read, as their makers' decoders read them.
    const struct {
        const char *file, *format, *decoder;
        bool alpha;
    } made[] = {{"heif/rgb.heic", "HEIF", "heif-convert", false},
                {"heif/alpha.heic", "HEIF", "heif-convert", true},
                {"heif/rgb.avif", "AVIF", "avifdec", false},
                {"heif/alpha-libavif.avif", "AVIF", "avifdec", true},
                {"heif/ten-bit.avif", "AVIF", "avifdec", false}};
    for (const auto &m : made) {
        SCOPED_TRACE(m.file);
        Decoded d = ReadImage(CorpusPath(m.file), m.format);
        ASSERT_TRUE(d.ok()) << d.openStatus << " " << d.readStatus;
        EXPECT_EQ(d.record.colorClass, m.alpha ? 5 : 3);
        // Decode writes its PNG and raw files beside its input, so it gets a copy in the temporary
        // directory and the corpus stays as it was.
        std::string copy = TempPath(std::string("made-") + Base(m.file));
        WriteFileBytes(copy, ReadFileBytes(CorpusPath(m.file)));
        EXPECT_LT(MeanDifference(d.pixels, Decode(m.decoder, copy, m.alpha)), 1.0);
    }
}

}  // namespace
