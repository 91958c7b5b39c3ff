// Large pixel blocks of destroyed images are reused: a new image is still
// all zero, whatever the image before it held, and sizes that only share a
// block now and then keep their own bytes.

#include <cstring>
#include <random>

#include "test_support.h"

namespace kep::test {
namespace {

class PixelPoolTest : public StoreTest {};

bool AllZero(int32_t image, int32_t height, size_t lineBytes) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *line = ImgLine(image, y);
        for (size_t i = 0; i < lineBytes; ++i)
            if (line[i] != 0) return false;
    }
    return true;
}

TEST_F(PixelPoolTest, ReusedBlocksStartCleared) {
    std::mt19937 random(77);
    struct Case {
        int32_t width, height, flags;
    };
    // 1 MB and more are kept; the mix makes smaller images take larger
    // blocks and aligned images meet blocks of unaligned ones.
    const Case cases[] = {{2048, 1024, 0},
                          {2048, 1024, 0},
                          {1500, 1000, 0},
                          {2048, 1024, IMG_FLAG_ALIGNED},
                          {3000, 2000, 0},
                          {1200, 1000, 0},
                          {2000, 1500, IMG_FLAG_ALIGNED},
                          {2048, 1024, 0}};
    for (int pass = 0; pass < 2; ++pass)
        for (const Case &item : cases) {
            const int32_t image = ImgCreate(item.width, item.height, 1 | item.flags, 0);
            ASSERT_GE(image, 0);
            EXPECT_TRUE(AllZero(image, item.height, static_cast<size_t>(item.width)))
                << item.width << "x" << item.height;
            if (item.flags) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(ImgLine(image, 0)) % 64, 0u);
            }
            for (int32_t y = 0; y < item.height; ++y)
                std::memset(ImgLine(image, y), static_cast<int>(random() | 1),
                            static_cast<size_t>(item.width));
            ImgDestroy(image);
        }
}

}  // namespace
}  // namespace kep::test
