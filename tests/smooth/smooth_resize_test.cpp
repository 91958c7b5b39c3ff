// Smooth resizing end to end through KepScale: multi-byte pixels as separate
// channels, constant images, bilevel windows that start mid-byte, and
// aligned images, in both directions of height.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "smooth_test_util.h"

namespace kep::test {
namespace {

class SmoothResize : public StoreTest {};

struct Size {
    int32_t W, H, Wd, Hd;
};
// Taller and not taller, wider and narrower, equal in one axis.
const Size kSizes[] = {{5, 3, 9, 7},  {9, 7, 4, 3},   {6, 4, 6, 10},
                       {7, 8, 12, 8}, {13, 11, 5, 1}, {1, 1, 4, 3}};

// Channel c of a multi-byte image as a gray image.
int32_t ChannelImage(int32_t image, int32_t bytesPerPixel, int32_t c) {
    const ImageInfo info = InfoOf(image);
    return MakeImage(1, info.width, info.height, [&](int32_t y, uint8_t *line) {
        const uint8_t *pixels = ImgLine(image, y);
        for (int32_t x = 0; x < info.width; ++x) line[x] = pixels[x * bytesPerPixel + c];
    });
}

// Types 3 and 7 resize every byte of a pixel exactly as an 8-bit gray image
// of that byte alone would be resized.
TEST_F(SmoothResize, EachByteOfAPixelIsAChannel) {
    uint32_t seed = 1;
    for (const Size &size : kSizes) {
        for (int32_t type : {3, 7}) {
            const int32_t bytes = type == 3 ? 3 : 4;
            OwnedImage source(RandomBytesImage(type, size.W, size.H, seed++));
            OwnedImage scaled(KepScale(source, size.Wd, size.Hd, 1, nullptr));
            ASSERT_GE(scaled.get(), 0);
            for (int32_t c = 0; c < bytes; ++c) {
                OwnedImage channel(ChannelImage(source, bytes, c));
                OwnedImage expected(KepScale(channel, size.Wd, size.Hd, 1, nullptr));
                OwnedImage got(ChannelImage(scaled, bytes, c));
                ASSERT_GE(expected.get(), 0);
                EXPECT_EQ(ImageBytes(got), ImageBytes(expected))
                    << "type " << type << " channel " << c << " " << size.W << "x" << size.H << "->"
                    << size.Wd << "x" << size.Hd;
            }
        }
    }
}

// Gray12 and Gray16 images resize alike.
TEST_F(SmoothResize, TwelveAndSixteenBitAlike) {
    for (const Size &size : kSizes) {
        OwnedImage sixteen(RandomBytesImage(6, size.W, size.H, 40));
        OwnedImage twelve(MakeImage(4, size.W, size.H, [&](int32_t y, uint8_t *line) {
            std::memcpy(line, ImgLine(sixteen, y), LineBytes(6, size.W));
        }));
        OwnedImage a(KepScale(sixteen, size.Wd, size.Hd, 1, nullptr));
        OwnedImage b(KepScale(twelve, size.Wd, size.Hd, 1, nullptr));
        EXPECT_EQ(ImageBytes(a), ImageBytes(b));
    }
}

// A constant image stays constant whenever its lines do not shrink (the
// horizontal average may lose one unit to its rounded-down parts), and at
// the largest value of the layout whatever the sizes.
TEST_F(SmoothResize, ConstantImagesStayConstant) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 24; ++trial) {
        const int32_t type = int32_t(random() % 7);
        if (type == 2) continue;
        const int32_t W = 1 + int32_t(random() % 40), H = 1 + int32_t(random() % 40);
        const bool top = trial % 3 == 0;
        const int32_t Wd = top ? 1 + int32_t(random() % 40) : W + int32_t(random() % 40);
        const int32_t Hd = 1 + int32_t(random() % 40);
        const uint32_t max = type == 0 ? 1 : type == 4 || type == 6 ? 65535 : type == 5 ? 1000000 : 255;
        const uint32_t value = top ? max : uint32_t(random() % (max + 1));
        OwnedImage source(MakePatternImage(type, W, H, [&](int32_t, int32_t) { return value; }));
        OwnedImage scaled(KepScale(source, Wd, Hd, 1, nullptr));
        OwnedImage expected(MakePatternImage(type, Wd, Hd, [&](int32_t, int32_t) { return value; }));
        ASSERT_GE(scaled.get(), 0);
        EXPECT_EQ(ImageBytes(scaled), ImageBytes(expected))
            << "type " << type << " value " << value << " " << W << "x" << H << "->" << Wd << "x" << Hd;
    }
}

// A bilevel window whose first column is not a multiple of 8 resizes like
// the same pixels placed at column 0, in both drivers.
TEST_F(SmoothResize, BilevelWindowStartingMidByte) {
    std::mt19937 random(5);
    for (int32_t left : {1, 3, 7, 13}) {
        const int32_t W = 19, H = 6;
        OwnedImage frame(RandomBytesImage(0, left + W + 5, H, uint32_t(left)));
        const int32_t rect[4] = {left, 0, left + W - 1, H - 1};
        ASSERT_EQ(ImgSetInfo(frame, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(rect)), 0);
        OwnedImage aligned(
            MakePatternImage(0, W, H, [&](int32_t x, int32_t y) { return PixelAt(frame, x, y); }));
        for (auto [Wd, Hd] : {std::pair{31, 9}, std::pair{10, 4}}) {
            OwnedImage a(KepScale(frame, Wd, Hd, 1, nullptr));
            OwnedImage b(KepScale(aligned, Wd, Hd, 1, nullptr));
            ASSERT_GE(a.get(), 0);
            EXPECT_EQ(ImageBytes(a), ImageBytes(b)) << left << " -> " << Wd << "x" << Hd;
            // The drivers themselves, given the bit offset.
            DriverResult direct = RunDriver(Hd > H ? BilinearScaleImage : AreaAverageScaleImage, frame, Wd,
                                            Hd, nullptr, left % 8);
            ASSERT_EQ(direct.code, 0);
            EXPECT_EQ(ImageBytes(direct.destination), ImageBytes(b));
        }
    }
}

// Aligned images (padded lines) give the same pixels as plain ones.
TEST_F(SmoothResize, AlignedImagesResizeAlike) {
    for (const Size &size : kSizes) {
        for (int32_t type : {0, 1, 3, 5, 6, 7}) {
            OwnedImage plain(RandomBytesImage(type, size.W, size.H, 9));
            OwnedImage padded(ImgCreate(size.W, size.H, type | IMG_FLAG_ALIGNED, 0));
            for (int32_t y = 0; y < size.H; ++y)
                std::memcpy(ImgLine(padded, y), ImgLine(plain, y), LineBytes(type, size.W));
            OwnedImage a(KepScale(plain, size.Wd, size.Hd, 1, nullptr));
            OwnedImage b(KepScale(padded, size.Wd, size.Hd, 1, nullptr));
            ASSERT_GE(b.get(), 0);
            EXPECT_EQ(ImageBytes(a), ImageBytes(b)) << type;
        }
    }
}

}  // namespace
}  // namespace kep::test
