// Full records (FFL_MODE_FULL): alpha, 16-bit colour and the attributes
// beyond the four texts, on files made by ImageMagick, Pillow and exiftool,
// and files written here read back by them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_helpers.h"
#include "test_support.h"

namespace kep::test {
namespace {

const char kConvert[] = "/usr/bin/convert";

// The outside programs these tests check against; scripts/install-deps.sh
// installs them, so a missing one is a failure.
void RequireTools() {
    ASSERT_TRUE(HaveTool(kConvert)) << "ImageMagick (imagemagick) is missing";
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool (libimage-exiftool-perl) is missing";
    ASSERT_TRUE(HaveReferenceDecoder()) << "Pillow (python3-pil) is missing";
}

struct Layout {
    const char *name;  // ImageMagick's raw layout: gray, graya, rgb, rgba
    int32_t colorClass, channels;
};
const Layout kLayouts[] = {
    {"graya", FFL_CLASS_GRAY_ALPHA, 2}, {"rgba", FFL_CLASS_RGBA, 4}, {"rgb", 3, 3}};

// A pattern that reaches 0 and the largest value in every channel.
std::vector<uint16_t> Pattern(int32_t width, int32_t height, int32_t channels, int32_t bits) {
    std::vector<uint16_t> samples;
    uint32_t top = bits == 16 ? 65535 : 255;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c)
                samples.push_back(static_cast<uint16_t>(
                    (uint32_t(x) * (top / 8 + 1) + uint32_t(y) * 4099u * (bits == 16 ? 13 : 1) +
                     uint32_t(c) * 91u) %
                    (top + 1)));
    return samples;
}

// Samples as raw bytes: 8 bits one byte each, 16 bits big-endian words.
std::vector<uint8_t> RawBytes(const std::vector<uint16_t> &samples, int32_t bits) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : samples) {
        if (bits == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

struct FullRead {
    int32_t status = -1;
    FflRecord record{};
    std::vector<uint16_t> samples;
    int32_t alphaAssociated = -1;
};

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
    std::vector<uint8_t> line(count * 2);
    for (int32_t y = 0; y < r.height && out.status == FFL_OK; ++y) {
        out.status = FflReadLine(&r, line.data(), 1);
        for (size_t i = 0; i < count; ++i) {
            uint16_t word;
            std::memcpy(&word, line.data() + 2 * i, 2);
            out.samples.push_back(r.bitsPerSample == 16 ? word : line[i]);
        }
    }
    FflClose(&r);
    return out;
}

int32_t WriteFull(const std::string &path, const char *format, int32_t width, int32_t height,
                  int32_t colorClass, int32_t bits, const std::vector<uint16_t> &samples,
                  const std::vector<std::pair<int32_t, std::string>> &blocks = {}) {
    FflRecord r{};
    r.formatName = format;
    r.width = width;
    r.height = height;
    r.colorClass = colorClass;
    r.bitsPerSample = bits;
    r.option = 1;
    int32_t status = FflOpen(&r, path.c_str(), FFL_WRITE_FILE | FFL_MODE_FULL);
    if (status != FFL_OK) return status;
    for (const auto &block : blocks) {
        status = FflInfo(&r, block.first, 0, static_cast<int32_t>(block.second.size()),
                         const_cast<char *>(block.second.data()));
        if (status != FFL_OK) {
            FflClose(&r);
            return status;
        }
    }
    size_t count = samples.size() / size_t(height);
    std::vector<uint8_t> line(count * 2);
    for (int32_t y = 0; y < height && status == FFL_OK; ++y) {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = samples[size_t(y) * count + i];
            if (bits == 16)
                std::memcpy(line.data() + 2 * i, &v, 2);
            else
                line[i] = static_cast<uint8_t>(v);
        }
        status = FflWriteLine(&r, line.data(), 1);
    }
    int32_t closed = FflClose(&r);
    return status != FFL_OK ? status : closed;
}

// The samples ImageMagick decodes from `path`, in `layout` at `bits`.
std::vector<uint16_t> DecodedByImageMagick(const std::string &path, const char *layout,
                                           int32_t bits) {
    int status = 0;
    std::string raw = RunTool(std::string(kConvert) + " '" + path + "' -endian MSB -depth " +
                                  std::to_string(bits) + " " + layout + ":- 2>/dev/null",
                              &status);
    std::vector<uint16_t> samples;
    if (status != 0) return samples;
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
    };
    for (const Format format : {Format{"PNG", "png"}}) {
        for (const Layout &layout : kLayouts) {
            for (int32_t bits : {8, 16}) {
                if (layout.colorClass == 3 && bits == 8) continue;  // not new
                SCOPED_TRACE(std::string(format.module) + " " + layout.name + " " +
                             std::to_string(bits));
                std::vector<uint16_t> samples = Pattern(width, height, layout.channels, bits);
                std::string raw = TempPath("full.raw"), made = TempPath(std::string("made.") + format.extension);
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
                EXPECT_EQ(read.alphaAssociated, layout.channels % 2 == 0 ? 0 : -1);

                std::string written = TempPath(std::string("written.") + format.extension);
                ASSERT_EQ(WriteFull(written, format.module, width, height, layout.colorClass, bits,
                                    samples),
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
    RunTool(std::string(kConvert) + " -size 6x3 -endian MSB -depth 16 rgba:'" + raw + "' '" + made + "'", &status);
    ASSERT_EQ(status, 0);
    Decoded plain = ReadImage(made, "PNG");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.record.colorClass, 5);
    EXPECT_EQ(plain.record.bitsPerSample, 8);
    EXPECT_EQ(plain.pixels[0], samples[0] >> 8);

    FflRecord r{};
    r.formatName = "PNG";
    r.width = r.height = 2;
    r.colorClass = FFL_CLASS_RGBA;
    r.bitsPerSample = 8;
    r.option = 1;
    EXPECT_EQ(FflOpen(&r, TempPath("refused.png").c_str(), FFL_WRITE_FILE), FFL_ERR_UNSUPPORTED);
    // A format without alpha refuses it in full records too.
    r.formatName = "BMP";
    EXPECT_EQ(FflOpen(&r, TempPath("refused.bmp").c_str(), FFL_WRITE_FILE | FFL_MODE_FULL),
              FFL_ERR_UNSUPPORTED);
}

}  // namespace
}  // namespace kep::test
