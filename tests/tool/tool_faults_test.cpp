// The tool's own image making under injected faults: every store creation,
// access and line it asks for fails in turn, and each time the call fails
// with a code, leaves no image, access or block behind, and no file.
//
//   conversions for a format that cannot hold the image
//   backgrounds for rotation and distortion, framed distortion, crop

#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(KEP_TOOL_PARTS)

#include <filesystem>
#include <functional>

// The tool's headers by their path: its folder on the include path would
// put its limits.h in place of the system's.
#include "../../tools/kepxfm/adapt.h"
#include "../../tools/kepxfm/background.h"
#include "../../tools/kepxfm/crop.h"
#include "../../tools/kepxfm/messages.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

class ToolFaultsTest : public StoreTest {};

// Runs `call` with each fault of each kind, from the first event on, until
// one is not reached; `call` returns a new image, 0 or a negative code.
void Sweep(const std::string &name, const std::function<int32_t()> &call, const std::string &file = "") {
    const int32_t kinds[] = {KRN_FAULT_IMAGE_CREATE, KRN_FAULT_ACCESS, KRN_FAULT_LINE};
    int32_t untouched = call();
    ASSERT_GE(untouched, 0) << name << " fails without a fault";
    if (untouched > 0) ImgDestroy(untouched);
    int points = 0;
    for (int32_t kind : kinds) {
        for (int32_t nth = 1; nth < 100000; ++nth) {
            SCOPED_TRACE(name + ", fault " + std::to_string(kind) + " #" + std::to_string(nth));
            if (!file.empty()) fs::remove(file);
            int32_t images = ImgImagesAlive(), accesses = ImgAccessesAlive();
            KrnFaultArm(kind, nth);
            int32_t result = call();
            int32_t fired = KrnFaultFired(kind);
            KrnFaultReset();
            tool::TakeWarnings();
            tool::TakeReason();
            if (result > 0) ImgDestroy(result);
            EXPECT_EQ(ImgImagesAlive(), images);
            EXPECT_EQ(ImgAccessesAlive(), accesses);
            if (result < 0) {
                EXPECT_TRUE(fired) << "failed with " << result << " before the fault";
                if (!file.empty()) {
                    EXPECT_FALSE(fs::exists(file)) << "a failed save left " << file;
                }
            }
            if (!fired) break;
            ++points;
        }
    }
    EXPECT_GT(points, 2) << name << ": the faults never reached it";
}

int32_t Card(int32_t type) {
    return MakePatternImage(type, 23, 17, [](int32_t x, int32_t y) { return uint32_t(x * 11 + y * 7); });
}

TEST_F(ToolFaultsTest, ConversionsForAFormatLeaveNothingWhenTheStoreFails) {
    for (int32_t type : {0, 1, 2, 3, 6}) {
        int32_t image = Card(type);
        if (type == 2) {
            uint8_t palette[768] = {1, 2, 3};
            ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette);
        }
        for (int32_t target : tool::ConversionTargets(type)) {
            Sweep("type " + std::to_string(type) + " as " + std::to_string(target), [&] {
                tool::Conversion conversion;
                return tool::ConvertImage(image, target, conversion);
            });
        }
        ImgDestroy(image);
    }
}

TEST_F(ToolFaultsTest, BackgroundsFramesAndCropsLeaveNothingWhenTheStoreFails) {
    for (int32_t type : {0, 1, 2, 3, 6}) {
        int32_t image = Card(type);
        std::string name = "type " + std::to_string(type);
        tool::Colour white{255, 255, 255};
        Sweep("rotate, " + name, [&] {
            return tool::WarpWithBackground(
                image, [](int32_t source) { return KepRotate(source, 123, 5, nullptr, nullptr); }, white,
                "x");
        });
        Sweep("distort, " + name, [&] {
            std::array<int32_t, 8> corners = {-5, 0, 0, 30, 40, 25, 30, -3};
            int32_t framed = tool::FrameForShape(image, corners, "x");
            if (framed < 0) return framed;
            int32_t result = tool::WarpWithBackground(
                framed, [&](int32_t source) { return KepDistort(source, corners.data(), nullptr); }, white,
                "x");
            ImgDestroy(framed);
            return result;
        });
        tool::CropRequest crop = *tool::ParseCrop("10x8+3+4");
        Sweep("crop, " + name, [&] { return tool::Crop(image, crop, "x", nullptr); });
        ImgDestroy(image);
    }
}

}  // namespace
}  // namespace kep::test

#endif
