// The WebP module: every class it writes read back by itself and by dwebp,
// files made by cwebp and img2webp read as dwebp reads them, animation
// pages and their timing, ICC / EXIF / XMP chunks as webpmux sees them, and
// what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

void RequireWebpTools() {
    for (const char *tool : {"dwebp", "cwebp", "img2webp", "webpmux"})
        ASSERT_TRUE(HaveTool(tool)) << tool << " (Debian's webp) is missing";
}

// An image read through a full record: page by page, RGBA or RGB samples.
struct FullImage {
    int32_t status = -1;
    FflRecord record{};
    std::vector<std::vector<uint8_t>> pages;  // rows top first
    std::vector<FflFrame> frames;
    int32_t pageCount = 0, loopCount = -1;
    std::string icc, exif, xmp;
};

std::string Block(FflRecord &r, int32_t code) {
    int32_t size = 0;
    if (FflInfo(&r, code | FFL_INFO_LENGTH, 0, 0, &size) != FFL_OK) return {};
    std::string bytes(size_t(size), '\0');
    FflInfo(&r, code, 0, size, bytes.data());
    return bytes;
}

FullImage ReadFull(const std::vector<uint8_t> &bytes) {
    FullImage out;
    FflMemoryImage memory{};
    memory.data = const_cast<uint8_t *>(bytes.data());
    memory.size = bytes.size();
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord &r = out.record;
    r.formatName = "WEBP";
    out.status = FflOpen(&r, &descriptor, FFL_READ_MEMORY | FFL_MODE_FULL);
    if (out.status != FFL_OK) return out;
    FflInfo(&r, FFL_INFO_PAGE_COUNT, 0, 0, &out.pageCount);
    FflInfo(&r, FFL_INFO_LOOP_COUNT, 0, 0, &out.loopCount);
    out.icc = Block(r, FFL_INFO_ICC);
    out.exif = Block(r, FFL_INFO_EXIF);
    out.xmp = Block(r, FFL_INFO_XMP);
    for (int32_t page = 0; page < out.pageCount && out.status == FFL_OK; ++page) {
        if (page > 0) out.status = FflInfo(&r, FFL_INFO_PAGE, page, 0, nullptr);
        FflFrame frame{};
        if (FflInfo(&r, FFL_INFO_FRAME, 0, 0, &frame) == FFL_OK) out.frames.push_back(frame);
        size_t lineBytes = size_t(r.width) * (r.colorClass == FFL_CLASS_RGBA ? 4 : 3);
        std::vector<uint8_t> pixels(lineBytes * size_t(r.height));
        for (int32_t y = 0; y < r.height && out.status == FFL_OK; ++y)
            out.status = FflReadLine(&r, pixels.data() + size_t(y) * lineBytes, 1);
        out.pages.push_back(std::move(pixels));
    }
    int32_t closed = FflClose(&r);
    if (out.status == FFL_OK) out.status = closed;
    return out;
}

// What a full write is given: pages of one class and size, attributes.
struct FullWrite {
    int32_t width = 0, height = 0, colorClass = 3, bits = 8;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<int32_t> delays;  // hundredths, one a page
    int32_t loops = -1;
    const uint8_t *palette = nullptr;
    std::string icc, exif, xmp;
};

int32_t WriteFull(const FullWrite &w, std::vector<uint8_t> *bytes) {
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord r = WriterRecord("WEBP", w.width, w.height, w.colorClass, w.bits);
    int32_t status = FflOpen(&r, &descriptor, FFL_WRITE_MEMORY | FFL_MODE_FULL);
    if (status != FFL_OK) return status;
    if (w.palette) FflInfo(&r, FFL_INFO_PALETTE, 0, 0, const_cast<uint8_t *>(w.palette));
    if (w.loops >= 0) FflInfo(&r, FFL_INFO_LOOP_COUNT, 0, 0, const_cast<int32_t *>(&w.loops));
    auto block = [&](int32_t code, const std::string &b) {
        if (!b.empty()) FflInfo(&r, code, 0, int32_t(b.size()), const_cast<char *>(b.data()));
    };
    block(FFL_INFO_ICC, w.icc);
    block(FFL_INFO_EXIF, w.exif);
    block(FFL_INFO_XMP, w.xmp);
    size_t lineBytes = LineBytesOf(w.colorClass == FFL_CLASS_RGBA ? 3 : w.colorClass, w.bits, w.width);
    if (w.colorClass == FFL_CLASS_RGBA) lineBytes = size_t(w.width) * 4;
    if (w.colorClass == FFL_CLASS_GRAY_ALPHA) lineBytes = size_t(w.width) * 2;
    for (size_t page = 0; page < w.pages.size() && status == FFL_OK; ++page) {
        if (page > 0) status = FflInfo(&r, FFL_INFO_PAGE, int32_t(page), 0, nullptr);
        if (status == FFL_OK && page < w.delays.size()) {
            FflFrame frame{0, 0, w.width, w.height, w.delays[page], 1, w.width, w.height};
            FflInfo(&r, FFL_INFO_FRAME, 0, 0, &frame);
        }
        for (int32_t y = 0; y < w.height && status == FFL_OK; ++y)
            status = FflWriteLine(&r, w.pages[page].data() + size_t(y) * lineBytes, 1);
    }
    int32_t closed = FflClose(&r);
    if (status == FFL_OK) status = closed;
    if (status == FFL_OK) bytes->assign(memory.data, memory.data + memory.size);
    FflFreeMemory(&memory);
    return status;
}

// dwebp's decode as RGBA (PAM) or RGB (PPM): the samples after the header.
std::vector<uint8_t> Dwebp(const std::string &path, bool alpha) {
    std::string out = path + (alpha ? ".pam" : ".ppm");
    int status = 0;
    RunTool(
        std::string("dwebp -quiet ") + (alpha ? "-pam" : "-ppm") + " '" + path + "' -o '" + out + "' 2>&1",
        &status);
    if (status != 0) return {};
    std::vector<uint8_t> file = ReadFileBytes(out);
    // PAM ends its header with "ENDHDR\n"; binary PPM after the third
    // number and one white space character.
    size_t at = 0;
    if (alpha) {
        size_t end = std::string(file.begin(), file.end()).find("ENDHDR\n");
        if (end == std::string::npos) return {};
        at = end + 7;
    } else {
        int fields = 0;
        while (at < file.size() && fields < 4) {
            while (at < file.size() && std::isspace(file[at])) ++at;
            while (at < file.size() && !std::isspace(file[at])) ++at;
            ++fields;
        }
        ++at;
    }
    return std::vector<uint8_t>(file.begin() + long(std::min(at, file.size())), file.end());
}

double MeanAbsoluteError(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / double(a.size());
}

// Smooth colour with some noise, so that lossy coding has a photograph to
// work on; `channels` of 1 to 4 bytes a pixel.
std::vector<uint8_t> Photo(int32_t width, int32_t height, int channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.push_back(uint8_t((x * 2 + y * 3 + c * 40) % 240 + random() % 6));
    return pixels;
}

class WebpTest : public StoreTest {};

// Every class the module writes, read back by the module (full records for
// alpha) and by dwebp: the two decodes are the same bytes, lossless classes
// give back what was written, lossy ones come close.
TEST_F(WebpTest, EveryClassRoundTripsAndDwebpAgrees) {
    RequireWebpTools();
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i)
        palette[3 * i] = uint8_t(i), palette[3 * i + 1] = uint8_t(255 - i),
                    palette[3 * i + 2] = uint8_t(i * 7);
    const int32_t width = 45, height = 17;
    const struct {
        int32_t colorClass, bits;
        bool lossless;
    } cases[] = {{0, 1, true},
                 {1, 8, false},
                 {2, 8, true},
                 {3, 8, false},
                 {FFL_CLASS_GRAY_ALPHA, 8, false},
                 {FFL_CLASS_RGBA, 8, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.colorClass));
        FullWrite w;
        w.width = width;
        w.height = height;
        w.colorClass = c.colorClass;
        w.bits = c.bits;
        w.palette = palette.data();
        // What each class's pixels are as RGBA.
        std::vector<uint8_t> input, rgba;
        std::mt19937 random(uint32_t(c.colorClass));
        if (c.colorClass == 0) {
            input.resize(size_t((width + 7) / 8) * height);
            for (auto &b : input) b = uint8_t(random());
            for (int32_t y = 0; y < height; ++y) {
                input[size_t(y) * 6 + 5] &= 0xf8;  // padding bits clear
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t v = (input[size_t(y) * 6 + size_t(x) / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                    rgba.insert(rgba.end(), {v, v, v, 255});
                }
            }
        } else if (c.colorClass == 2) {
            for (int32_t i = 0; i < width * height; ++i) {
                uint8_t index = uint8_t(random());
                input.push_back(index);
                rgba.insert(rgba.end(),
                            {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], 255});
            }
        } else {
            int channels = c.colorClass == 1                      ? 1
                           : c.colorClass == 3                    ? 3
                           : c.colorClass == FFL_CLASS_GRAY_ALPHA ? 2
                                                                  : 4;
            input = Photo(width, height, channels, 5);
            for (int32_t i = 0; i < width * height; ++i) {
                const uint8_t *p = input.data() + size_t(i) * size_t(channels);
                if (channels <= 2) rgba.insert(rgba.end(), {p[0], p[0], p[0]});
                else rgba.insert(rgba.end(), {p[0], p[1], p[2]});
                rgba.push_back(channels == 2 ? p[1] : channels == 4 ? p[3] : 255);
            }
        }
        w.pages = {input};
        std::vector<uint8_t> bytes;
        ASSERT_EQ(WriteFull(w, &bytes), FFL_OK);
        FullImage back = ReadFull(bytes);
        ASSERT_EQ(back.status, FFL_OK);
        bool alpha = c.colorClass == FFL_CLASS_GRAY_ALPHA || c.colorClass == FFL_CLASS_RGBA;
        EXPECT_EQ(back.record.colorClass, alpha ? FFL_CLASS_RGBA : 3);
        EXPECT_EQ(back.record.width, width);
        EXPECT_EQ(back.pageCount, 1);
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < rgba.size(); i += 4)
            expected.insert(expected.end(), rgba.begin() + long(i), rgba.begin() + long(i) + (alpha ? 4 : 3));
        if (c.lossless) {
            EXPECT_EQ(back.pages[0], expected);
        } else {
            EXPECT_LT(MeanAbsoluteError(back.pages[0], expected), 4.0);
            // Alpha is coded losslessly inside the lossy image.
            if (alpha) {
                for (size_t i = 3; i < expected.size(); i += 4) ASSERT_EQ(back.pages[0][i], expected[i]);
            }
        }
        std::string path = TempPath("webp-class" + std::to_string(c.colorClass) + ".webp");
        WriteFileBytes(path, bytes);
        EXPECT_EQ(Dwebp(path, alpha), back.pages[0]) << "dwebp decodes it otherwise";
        // The plain record: RGB, or RGBA as class 5.
        Decoded plain = ReadMemoryImage(bytes, "WEBP");
        ASSERT_TRUE(plain.ok());
        EXPECT_EQ(plain.record.colorClass, alpha ? 5 : 3);
        EXPECT_EQ(plain.pixels, back.pages[0]);
    }
    // WebP holds 8 bits a sample only.
    for (auto [colorClass, bits] :
         {std::pair{3, 16}, std::pair{1, 16}, std::pair{1, 32}, std::pair{int(FFL_CLASS_RGBA), 16}}) {
        FullWrite w;
        w.width = w.height = 2;
        w.colorClass = colorClass;
        w.bits = bits;
        w.pages = {std::vector<uint8_t>(64, 0)};
        std::vector<uint8_t> bytes;
        EXPECT_EQ(WriteFull(w, &bytes), FFL_ERR_UNSUPPORTED) << colorClass << " " << bits;
    }
    // Alpha classes need full records.
    Picture rgba;
    rgba.width = rgba.height = 2;
    rgba.colorClass = FFL_CLASS_RGBA;
    rgba.pixels.assign(16, 9);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(WriteMemoryImage(rgba, &bytes, "WEBP").openStatus, FFL_ERR_UNSUPPORTED);
}

// Files made by cwebp (lossy, lossless, with alpha) read as dwebp reads them.
TEST_F(WebpTest, CwebpFilesReadAsDwebpReadsThem) {
    RequireWebpTools();
    // The source: a PNG with alpha written by the PNG module.
    Picture source;
    source.width = 61;
    source.height = 29;
    source.colorClass = 3;
    source.pixels = Photo(61, 29, 3, 11);
    std::string png = TempPath("cwebp-source.png");
    ASSERT_TRUE(WriteImage(source, png, "PNG").ok());
    std::string pam = TempPath("cwebp-source-alpha.pam");
    {
        std::vector<uint8_t> pixels = Photo(61, 29, 4, 12);
        std::string header = "P7\nWIDTH 61\nHEIGHT 29\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        std::vector<uint8_t> file(header.begin(), header.end());
        file.insert(file.end(), pixels.begin(), pixels.end());
        WriteFileBytes(pam, file);
    }
    const struct {
        const char *options, *input;
        bool alpha;
    } cases[] = {{"-q 80", "png", false},
                 {"-lossless", "png", false},
                 {"-q 70 -alpha_q 50", "pam", true},
                 {"-lossless -exact", "pam", true},
                 {"-q 60 -sharp_yuv", "png", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        std::string out = TempPath(std::string("cwebp-") + std::to_string(&c - cases) + ".webp");
        int status = 0;
        RunTool(std::string("cwebp -quiet ") + c.options + " '" +
                    (std::strcmp(c.input, "png") == 0 ? png : pam) + "' -o '" + out + "' 2>&1",
                &status);
        ASSERT_EQ(status, 0);
        FullImage ours = ReadFull(ReadFileBytes(out));
        ASSERT_EQ(ours.status, FFL_OK);
        EXPECT_EQ(ours.record.colorClass, c.alpha ? FFL_CLASS_RGBA : 3);
        EXPECT_EQ(ours.pages[0], Dwebp(out, c.alpha));
    }
}

// Pages written become an animation (frame count, durations and loop count
// as webpmux reports them); an animation made by img2webp is read frame by
// frame as the pictures it was made of.
TEST_F(WebpTest, Animation) {
    RequireWebpTools();
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t(i * 13);
    FullWrite w;
    w.width = 20;
    w.height = 10;
    w.colorClass = 2;  // lossless: the frames come back exactly
    w.palette = palette.data();
    w.loops = 3;
    w.delays = {5, 10, 20};
    for (int page = 0; page < 3; ++page) {
        std::vector<uint8_t> indices(200);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * (page + 1));
        w.pages.push_back(indices);
    }
    std::vector<uint8_t> bytes;
    ASSERT_EQ(WriteFull(w, &bytes), FFL_OK);
    std::string path = TempPath("webp-anim.webp");
    WriteFileBytes(path, bytes);
    int status = 0;
    std::string info = RunTool("webpmux -info '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 3"), std::string::npos) << info;
    FullImage back = ReadFull(bytes);
    ASSERT_EQ(back.status, FFL_OK);
    EXPECT_EQ(back.pageCount, 3);
    EXPECT_EQ(back.loopCount, 3);
    ASSERT_EQ(back.frames.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(back.frames[size_t(page)].delay, w.delays[size_t(page)]);
        EXPECT_EQ(back.frames[size_t(page)].canvasWidth, 20);
        std::vector<uint8_t> expected;
        for (uint8_t index : w.pages[size_t(page)])
            expected.insert(expected.end(),
                            {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], 255});
        EXPECT_EQ(back.pages[size_t(page)], expected);
    }
    // Going back to an earlier page decodes it again, the same.
    // (ReadFull went forward; a plain record sees the first frame only.)
    Decoded first = ReadMemoryImage(bytes, "WEBP");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.pixels, back.pages[0]);

    // img2webp's animation of three PNGs.
    std::vector<std::string> pngs;
    std::vector<std::vector<uint8_t>> pictures;
    for (int k = 0; k < 3; ++k) {
        Picture p;
        p.width = 33;
        p.height = 21;
        p.colorClass = 3;
        p.pixels = Photo(33, 21, 3, uint32_t(40 + k));
        pngs.push_back(TempPath("img2webp-" + std::to_string(k) + ".png"));
        ASSERT_TRUE(WriteImage(p, pngs.back(), "PNG").ok());
        pictures.push_back(p.pixels);
    }
    std::string anim = TempPath("img2webp.webp");
    RunTool("img2webp -lossless -d 70 '" + pngs[0] + "' '" + pngs[1] + "' '" + pngs[2] + "' -o '" + anim +
                "' 2>&1",
            &status);
    ASSERT_EQ(status, 0);
    FullImage made = ReadFull(ReadFileBytes(anim));
    ASSERT_EQ(made.status, FFL_OK);
    ASSERT_EQ(made.pageCount, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(made.frames[size_t(k)].delay, 7);
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < pictures[size_t(k)].size(); i += 3)
            rgba.insert(rgba.end(), {pictures[size_t(k)][i], pictures[size_t(k)][i + 1],
                                     pictures[size_t(k)][i + 2], 255});
        EXPECT_EQ(made.pages[size_t(k)], rgba);
    }
}

// ICC, EXIF and XMP are stored as chunks webpmux finds, and read back.
TEST_F(WebpTest, MetadataChunks) {
    RequireWebpTools();
    FullWrite w;
    w.width = 8;
    w.height = 8;
    w.colorClass = 3;
    w.pages = {Photo(8, 8, 3, 3)};
    w.icc = std::string("\0\0\1\0fake profile bytes", 22);
    w.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    w.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    std::vector<uint8_t> bytes;
    ASSERT_EQ(WriteFull(w, &bytes), FFL_OK);
    std::string path = TempPath("webp-meta.webp");
    WriteFileBytes(path, bytes);
    const struct {
        const char *what;
        const std::string *expected;
    } chunks[] = {{"icc", &w.icc}, {"exif", &w.exif}, {"xmp", &w.xmp}};
    for (const auto &c : chunks) {
        SCOPED_TRACE(c.what);
        std::string out = path + "." + c.what;
        int status = 0;
        RunTool(std::string("webpmux -get ") + c.what + " '" + path + "' -o '" + out + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> got = ReadFileBytes(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), *c.expected);
    }
    FullImage back = ReadFull(bytes);
    ASSERT_EQ(back.status, FFL_OK);
    EXPECT_EQ(back.icc, w.icc);
    EXPECT_EQ(back.exif, w.exif);
    EXPECT_EQ(back.xmp, w.xmp);
    // EXIF that another writer stored with its "Exif\0\0" prefix loses it.
    std::string prefixed = TempPath("webp-exif-prefixed.bin");
    std::string withPrefix = std::string("Exif\0\0", 6) + w.exif;
    WriteFileBytes(prefixed, std::vector<uint8_t>(withPrefix.begin(), withPrefix.end()));
    std::string other = path + ".prefixed.webp";
    int status = 0;
    RunTool("webpmux -set exif '" + prefixed + "' '" + path + "' -o '" + other + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFull(ReadFileBytes(other)).exif, w.exif);
}

// The corpus's WebP files: stills as dwebp decodes them, animations with
// the frames webpmux counts.
TEST_F(WebpTest, CorpusFiles) {
    RequireWebpTools();
    const struct {
        const char *file;
        bool alpha;
        int32_t frames;
    } files[] = {{"webp/lossy-rgb.webp", false, 1},       {"webp/lossless-rgb.webp", false, 1},
                 {"webp/lossy-alpha.webp", true, 1},      {"webp/lossless-alpha.webp", true, 1},
                 {"webp/metadata.webp", false, 1},        {"webp/animated-lossy.webp", true, 3},
                 {"webp/animated-lossless.webp", true, 2}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(f.file));
        FullImage ours = ReadFull(bytes);
        ASSERT_EQ(ours.status, FFL_OK);
        EXPECT_EQ(ours.pageCount, f.frames);
        if (f.frames > 1) continue;
        std::string copy = TempPath(std::string("corpus-") + std::to_string(&f - files) + ".webp");
        WriteFileBytes(copy, bytes);
        EXPECT_EQ(ours.pages[0], Dwebp(copy, f.alpha));
    }
}

// The caller's pixel limit is met before anything is decoded, by the WebP,
// HEIF and AVIF modules alike (their formats can be that dense, so the file's
// size bounds nothing).
TEST_F(WebpTest, PixelLimitComesBeforeDecoding) {
    const struct {
        const char *file, *format;
    } files[] = {{"webp/lossy-rgb.webp", "WEBP"}, {"heif/rgb.heic", "HEIF"}, {"heif/rgb.avif", "AVIF"}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(f.file));
        uint64_t before = FflSetPixelLimit(24 * 16 - 1);  // one pixel short
        Decoded refused = ReadMemoryImage(bytes, f.format);
        FflSetPixelLimit(24 * 16);
        Decoded allowed = ReadMemoryImage(bytes, f.format);
        FflSetPixelLimit(before);
        EXPECT_EQ(refused.openStatus, FFL_ERR_TOO_LARGE);
        EXPECT_TRUE(allowed.ok()) << allowed.openStatus;
    }
}

// Sizes from the file: a canvas beyond WebP's 16,383 is refused, and a
// write beyond it too.
TEST_F(WebpTest, SizesAreChecked) {
    // A VP8X header claiming a 70,000-pixel-wide canvas, then nothing.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P',
                                 'V', 'P', '8', 'X', 10, 0, 0, 0, 0,   0,   0,   0};
    uint32_t w = 70000 - 1, h = 10 - 1;
    file.insert(file.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(h), uint8_t(h >> 8),
                             uint8_t(h >> 16)});
    Decoded d = ReadMemoryImage(file, "WEBP");
    EXPECT_NE(d.openStatus, FFL_OK);
    EXPECT_TRUE(d.openStatus == FFL_ERR_DAMAGED || d.openStatus == FFL_ERR_TOO_LARGE) << d.openStatus;
    Picture big;
    big.width = 16384;
    big.height = 1;
    big.colorClass = 3;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(WriteMemoryImage(big, &bytes, "WEBP").openStatus, FFL_ERR_TOO_LARGE);
}

}  // namespace
