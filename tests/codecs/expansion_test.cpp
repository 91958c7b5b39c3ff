// Memory follows the file, not its header: for every module, the files that
// claim vast images over a few bytes (and a deflate bomb that really holds
// one) cost the image store at most the module's stated factor times the
// file's size, measured as the store's peak while the file is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "bomb_files.h"
#include "test_support.h"

namespace kep::test {
namespace {

class ExpansionTest : public StoreTest {};

TEST_F(ExpansionTest, EachModuleKeepsTheStoreWithinItsFactorOfTheFileSize) {
    // The factors each module's source states, and the allowance below
    // which no image is refused for its file's size.
    const uint64_t kSlack = uint64_t{1} << 20;
    struct Case {
        const char *what, *module;
        uint64_t factor;
        std::vector<uint8_t> bytes;
        bool loads;  // a real image that must load, not a claim to refuse
    } cases[] = {
        {"GIF 65,535-square screen, 1 x 1 frame", "FLTGIF32.DLL", 4096, GifScreenBomb(), false},
        {"BMP RLE8 65,535 squared, end of bitmap at once", "FLTBMP32.DLL", 256, BmpRleBomb(8), false},
        {"BMP RLE4, the same", "FLTBMP32.DLL", 256, BmpRleBomb(4), false},
        {"JPEG frame of 65,500 squared, then end of image", "FLTJPG32.DLL", 1024, JpegFrameBomb(65500),
         false},
        {"JPEG, the same at 30,000 squared", "FLTJPG32.DLL", 1024, JpegFrameBomb(30000), false},
        {"PNM 65,535 squared over 64 bytes", "FLTPNM32.DLL", 2, PnmBomb(), false},
        {"TIFF 65,535 squared over 16 bytes", "FLTTIF32.DLL", 8256, TiffBomb(), false},
        {"PNG deflate bomb, 4,000 squared RGB", "FLTPNG32.DLL", 8256, PngDeflateBomb(4000), true},
    };
    for (Case &c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        ImgPeakPixelBytes(1);
        FflMemoryImage memory = {};
        memory.data = c.bytes.data();
        memory.size = c.bytes.size();
        int32_t image = KepLoadMemoryImage(&memory, c.module, nullptr);
        if (image >= 0) ImgDestroy(image);
        uint64_t peak = ImgPeakPixelBytes(0);
        EXPECT_LE(peak, c.factor * c.bytes.size() + kSlack)
            << c.what << ": " << c.bytes.size() << " bytes of file";
        if (c.loads) {
            EXPECT_GE(image, 0) << c.what;
            // Deflate's own limit holds it far below the module's factor.
            EXPECT_LE(peak, 1032 * c.bytes.size() + kSlack) << c.what;
        } else {
            EXPECT_EQ(image, int32_t{ERR_FILE_STATUS_BASE} + int32_t{FFL_ERR_DAMAGED}) << c.what;
        }
    }
}

// The same claims within the allowance still load: the bound is for claims
// out of all proportion, and a small image on a big canvas is no such claim.
TEST_F(ExpansionTest, ModestClaimsOverLittleDataStillLoad) {
    std::vector<uint8_t> gif = GifScreenBomb();
    gif[6] = gif[8] = 0;  // a 512 x 512 screen
    gif[7] = gif[9] = 2;
    FflMemoryImage memory = {};
    memory.data = gif.data();
    memory.size = gif.size();
    int32_t image = KepLoadMemoryImage(&memory, "FLTGIF32.DLL", nullptr);
    EXPECT_GE(image, 0);
    if (image >= 0) ImgDestroy(image);
}

// The caller's pixel bound: a file of more pixels does not open, one of
// exactly that many does, and the bound is lifted again with 0.
TEST_F(ExpansionTest, ThePixelLimitRefusesLargerFilesAtOpen) {
    const std::string header = "P5\n20 10\n255\n";
    std::vector<uint8_t> bytes(header.size() + 200, 9);
    std::copy(header.begin(), header.end(), bytes.begin());
    auto open = [&] {
        FflMemoryImage memory = {};
        memory.data = bytes.data();
        memory.size = bytes.size();
        FflMemoryDescriptor descriptor = {};
        descriptor.memory = &memory;
        FflRecord record = {};
        record.formatName = "FLTPNM32.DLL";
        int32_t status = FflOpen(&record, &descriptor, FFL_READ_MEMORY);
        if (status == FFL_OK) FflClose(&record);
        return status;
    };
    uint64_t old = FflSetPixelLimit(199);
    EXPECT_EQ(old, 0u) << "no bound by default";
    EXPECT_EQ(open(), FFL_ERR_TOO_LARGE);
    FflSetPixelLimit(200);
    EXPECT_EQ(open(), FFL_OK);
    EXPECT_EQ(FflSetPixelLimit(0), 200u);
    EXPECT_EQ(open(), FFL_OK);
}

}  // namespace
}  // namespace kep::test
