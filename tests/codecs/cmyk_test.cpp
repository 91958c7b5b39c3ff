// CMYK JPEG and TIFF files delivered as RGB: through their ICC profile as
// PIL with lcms2 converts them, without one as PIL's own conversion does
// (Adobe's inverted JPEGs included), and what full records say about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "codec_helpers.h"
#include "test_support.h"

namespace {

using namespace kep::test;

const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char kRgbProfile[] = "/usr/share/color/icc/ghostscript/default_rgb.icc";

std::string Script() {
    return std::string("/usr/bin/python3 ") + KEP_SOURCE_DIR + "/tests/codecs/cmyk_reference.py ";
}

// PIL's RGB for a CMYK file: plain, or through `profile`.
std::vector<uint8_t> PilRgb(const std::string &file, const char *profile = nullptr) {
    std::string out =
        TempPath("pil-rgb-" + std::to_string(std::hash<std::string>()(file)) + (profile ? "-icc" : ""));
    int status = 0;
    RunTool(Script() + (profile ? "icc '" + file + "' '" + profile + "'" : "plain '" + file + "'") + " '" +
                out + "' 2>&1",
            &status);
    EXPECT_EQ(status, 0) << file;
    return ReadFileBytes(out);
}

std::string Written(const std::string &name, const char *profile) {
    std::string path = TempPath(name);
    int status = 0;
    // Appended piece by piece: GCC 12 misreads the optimised form of
    // "literal" + string temporaries as an overlapping copy (-Wrestrict).
    std::string command = Script();
    command += "write '";
    command += path;
    command += "' ";
    if (profile) {
        command += "'";
        command += profile;
        command += "'";
    } else {
        command += "-";
    }
    command += " 2>&1";
    RunTool(command, &status);
    EXPECT_EQ(status, 0) << name;
    return path;
}

int MaxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// What a full record of the file says it dropped, and whether it still
// hands out an ICC profile.
std::pair<std::string, bool> FullRecordNotes(const std::string &path, const char *format) {
    FflRecord r{};
    r.formatName = format;
    if (FflOpen(&r, path.c_str(), FFL_READ_FILE | FFL_MODE_FULL) != FFL_OK) return {"open failed", false};
    int32_t size = 0;
    std::string dropped;
    if (FflInfo(&r, FFL_INFO_DROPPED | FFL_INFO_LENGTH, 0, 0, &size) == FFL_OK) {
        dropped.resize(size_t(size));
        FflInfo(&r, FFL_INFO_DROPPED, 0, size, dropped.data());
    }
    bool icc = FflInfo(&r, FFL_INFO_ICC | FFL_INFO_LENGTH, 0, 0, &size) == FFL_OK;
    FflClose(&r);
    return {dropped, icc};
}

class CmykTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(HaveReferenceDecoder()) << "Pillow (python3-pil) is missing";
        ASSERT_TRUE(HaveTool(std::string("test -r ") + kCmykProfile + " && echo"))
            << kCmykProfile << " (libgs-common) is missing";
    }
};

// Without a profile: PIL's own conversion, exactly.
TEST_F(CmykTest, WithoutProfileAsPilConverts) {
    const struct {
        std::string path;
        const char *format;
    } files[] = {{CorpusPath("pillow/jpeg/pil_sample_cmyk.jpg"), "JPEG"},  // Adobe, inverted
                 {Written("plain.jpg", nullptr), "JPEG"},
                 {CorpusPath("libtiff-pics/depth/flower-separated-contig-08.tif"), "TIFF"},
                 {Written("plain.tif", nullptr), "TIFF"}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.path);
        Decoded ours = ReadImage(f.path, f.format);
        ASSERT_TRUE(ours.ok()) << ours.openStatus << " " << ours.readStatus;
        EXPECT_EQ(ours.record.colorClass, 3);
        EXPECT_EQ(ours.record.bitsPerSample, 8);
        EXPECT_EQ(ours.pixels, PilRgb(f.path));
        auto [dropped, icc] = FullRecordNotes(f.path, f.format);
        EXPECT_NE(dropped.find("CMYK converted to RGB by the plain formula"), std::string::npos) << dropped;
    }
}

// Through the embedded profile: as PIL's lcms2 transform to sRGB gives; the
// CMYK profile is not handed out with the RGB pixels.
TEST_F(CmykTest, ThroughTheFilesProfile) {
    for (const char *name : {"profiled.jpg", "profiled.tif"}) {
        SCOPED_TRACE(name);
        std::string path = Written(name, kCmykProfile);
        const char *format = std::strstr(name, ".jpg") ? "JPEG" : "TIFF";
        Decoded ours = ReadImage(path, format);
        ASSERT_TRUE(ours.ok()) << ours.openStatus << " " << ours.readStatus;
        EXPECT_EQ(ours.record.colorClass, 3);
        std::vector<uint8_t> theirs = PilRgb(path, kCmykProfile);
        EXPECT_LE(MaxDifference(ours.pixels, theirs), 1);
        // And not what the plain formula gives.
        EXPECT_GT(MaxDifference(ours.pixels, PilRgb(path)), 8);
        auto [dropped, icc] = FullRecordNotes(path, format);
        EXPECT_NE(dropped.find("through the file's ICC profile"), std::string::npos) << dropped;
        EXPECT_FALSE(icc);
    }
    // A profile of another colour space is not applied to CMYK samples.
    std::string rgbProfiled = Written("rgb-profiled.jpg", kRgbProfile);
    Decoded ours = ReadImage(rgbProfiled, "JPEG");
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(ours.pixels, PilRgb(rgbProfiled));
    EXPECT_NE(FullRecordNotes(rgbProfiled, "JPEG").first.find("not a usable CMYK profile"),
              std::string::npos);
}

// 16-bit CMYK TIFF: 8 bits in plain records, 16 in full ones, and the same
// picture as its 8-bit twin.
TEST_F(CmykTest, SixteenBitTiff) {
    std::string sixteen = CorpusPath("libtiff-pics/depth/flower-separated-contig-16.tif");
    Decoded plain = ReadImage(sixteen, "TIFF");
    ASSERT_TRUE(plain.ok()) << plain.openStatus << " " << plain.readStatus;
    EXPECT_EQ(plain.record.bitsPerSample, 8);
    Decoded twin = ReadImage(CorpusPath("libtiff-pics/depth/flower-separated-contig-08.tif"), "TIFF");
    ASSERT_TRUE(twin.ok());
    EXPECT_LE(MaxDifference(plain.pixels, twin.pixels), 2);

    FflRecord r{};
    r.formatName = "TIFF";
    ASSERT_EQ(FflOpen(&r, sixteen.c_str(), FFL_READ_FILE | FFL_MODE_FULL), FFL_OK);
    EXPECT_EQ(r.colorClass, 3);
    EXPECT_EQ(r.bitsPerSample, 16);
    std::vector<uint16_t> line(size_t(r.width) * 3);
    std::vector<uint8_t> narrowed;
    for (int32_t y = 0; y < r.height; ++y) {
        ASSERT_EQ(FflReadLine(&r, line.data(), 1), FFL_OK);
        for (uint16_t v : line) narrowed.push_back(uint8_t(v >> 8));
    }
    FflClose(&r);
    EXPECT_EQ(narrowed, plain.pixels);
}

// Planar CMYK goes through the same conversion as chunky CMYK: the
// corpus's planar flowers (8 and 16 bits, plain and full records) and a
// profiled file made planar by tiffcp, in strips and in tiles.
TEST_F(CmykTest, PlanarAsChunky) {
    for (const char *bits : {"08", "16"})
        for (int32_t mode : {0, int32_t(FFL_MODE_FULL)}) {
            SCOPED_TRACE(std::string(bits) + (mode ? " full" : " plain"));
            auto read = [&](const std::string &kind) {
                FflRecord r{};
                r.formatName = "TIFF";
                std::string path =
                    CorpusPath("libtiff-pics/depth/flower-separated-" + kind + "-" + bits + ".tif");
                EXPECT_EQ(FflOpen(&r, path.c_str(), FFL_READ_FILE | mode), FFL_OK);
                EXPECT_EQ(r.colorClass, 3);
                std::vector<uint8_t> pixels, line(size_t(r.width) * 6);
                for (int32_t y = 0; y < r.height; ++y) {
                    EXPECT_EQ(FflReadLine(&r, line.data(), 1), FFL_OK);
                    pixels.insert(pixels.end(), line.begin(), line.end());
                }
                FflClose(&r);
                return pixels;
            };
            EXPECT_EQ(read("planar"), read("contig"));
        }
    std::string chunky = Written("planar-source.tif", kCmykProfile);
    Decoded expected = ReadImage(chunky, "TIFF");
    ASSERT_TRUE(expected.ok());
    for (const char *layout : {"-r 3", "-t -w 16 -l 16"}) {
        SCOPED_TRACE(layout);
        std::string planar = TempPath("planar-cmyk.tif");
        int status = 0;
        RunTool("tiffcp -p separate " + std::string(layout) + " '" + chunky + "' '" + planar + "' 2>&1",
                &status);
        ASSERT_EQ(status, 0);
        Decoded ours = ReadImage(planar, "TIFF");
        ASSERT_TRUE(ours.ok()) << ours.openStatus << " " << ours.readStatus;
        EXPECT_EQ(ours.pixels, expected.pixels);
        EXPECT_NE(FullRecordNotes(planar, "TIFF").first.find("through the file's ICC profile"),
                  std::string::npos);
    }
}

}  // namespace
