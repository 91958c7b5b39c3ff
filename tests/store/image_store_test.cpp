// The image store: handles, regions, attributes, faults and threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using kep::test::StoreTest;

class ImageStoreTest : public StoreTest {};

// Bad sizes and types get IMG_ERR_BAD_ARGUMENT. A side of 65535 is still legal:
// OversizedRequestFailsCleanly asks for one and gets the memory error instead.
TEST_F(ImageStoreTest, RefusesBadSizesAndTypes) {
    const int32_t cases[][3] = {{0, 1, 1},  {1, 0, 1}, {65536, 1, 1}, {1, 65536, 1},
                                {-5, 3, 1}, {4, 4, 8}, {4, 4, 0x8001}};
    for (const auto &c : cases) EXPECT_EQ(ImgCreate(c[0], c[1], c[2], 0), IMG_ERR_BAD_ARGUMENT);
}

TEST_F(ImageStoreTest, StaleAndForeignHandlesAreRefused) {
    int32_t image = ImgCreate(4, 3, 1, 0);
    ASSERT_GE(image, 0);
    EXPECT_EQ(ImgValidate(image), image);
    ASSERT_EQ(ImgDestroy(image), 0);
    EXPECT_LT(ImgValidate(image), 0);
    EXPECT_EQ(ImgLine(image, 0), nullptr);
    EXPECT_LT(ImgDestroy(image), 0);
    EXPECT_LT(ImgValidate(-1), 0);
    EXPECT_LT(ImgValidate(0x12345), 0);
    // A slot reused by a new image does not revive the old handle.
    int32_t next = ImgCreate(4, 3, 1, 0);
    EXPECT_NE(next, image);
    EXPECT_LT(ImgValidate(image), 0);
    ImgDestroy(next);
}

TEST_F(ImageStoreTest, LinesOfImagesAndAccessesAddressTheirRegions) {
    int32_t image = ImgCreate(20, 10, 1, 0);
    // Each pixel holds y * 20 + x, at most 199, so it fits a byte and tells its own place in the
    // frame.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ImgLine(image, y)[x] = static_cast<uint8_t>(y * 20 + x);
    int32_t rect[4] = {3, 2, 12, 7};
    ASSERT_EQ(ImgSetInfo(image, IMG_INFO_SET_RECT, 0, 0, rect), 0);
    EXPECT_EQ(ImgLine(image, 0)[0], 2 * 20 + 3);
    EXPECT_EQ(ImgLine(image, 6), nullptr);
    uint16_t size[2];
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    EXPECT_EQ(size[0], 10);
    EXPECT_EQ(size[1], 6);
    int32_t valid[4];
    ImgGetInfo(image, IMG_INFO_VALID_RECT, 0, 0, valid);
    EXPECT_EQ(std::vector<int32_t>(valid, valid + 4), std::vector<int32_t>(rect, rect + 4));

    int32_t whole[4] = {0, 0, 9, 5};
    int32_t boxed = ImgOpen(image, IMG_READ_WRITE, whole);
    int32_t frame = ImgOpen(image, IMG_READ, nullptr);
    ASSERT_NE(boxed, 0);
    ASSERT_NE(frame, 0);
    EXPECT_EQ(ImgLine(boxed, 1)[0], 3 * 20 + 3);
    EXPECT_EQ(ImgLine(frame, 1)[0], 20);
    EXPECT_EQ(ImgLine(frame, 9)[19], 199);
    int32_t outside[4] = {0, 0, 10, 5};
    // The right edge 10 is one past the region's last column 9; the open is refused with 0, not
    // clipped.
    EXPECT_EQ(ImgOpen(image, IMG_READ, outside), 0);
    int32_t bytes = 0;
    ImgGetInfo(boxed, IMG_INFO_ACCESS_LINE_BYTES, 0, 0, &bytes);
    // The access steps by the frame's 20 bytes a line, not by the 10 pixels of its box.
    EXPECT_EQ(bytes, 20);
    // Destroying the image ends its accesses.
    ImgDestroy(image);
    // Neither access was closed by hand, so the fixture's count of open accesses also checks that
    // the destroy released both.
    EXPECT_EQ(ImgLine(boxed, 0), nullptr);
    EXPECT_LT(ImgClose(boxed), 0);
}

TEST_F(ImageStoreTest, BilevelWindowStartsMidByte) {
    int32_t image = ImgCreate(32, 2, 0, 0);
    // 0xA5 is 1010 0101 and covers columns 8 to 15, leftmost pixel in the top bit. The window
    // starts at column 11, three bits in, so its pixel 0 is bit 3 from the left (0) and its pixel
    // 2 is bit 5 (1).
    ImgLine(image, 0)[1] = 0xA5;
    int32_t rect[4] = {11, 0, 20, 1};
    ImgSetInfo(image, IMG_INFO_SET_RECT, 0, 0, rect);
    EXPECT_EQ(ImgLine(image, 0)[0], 0xA5);           // the byte that holds column 11
    EXPECT_EQ(kep::test::PixelAt(image, 0, 0), 0u);  // bit 3 of 0xA5
    EXPECT_EQ(kep::test::PixelAt(image, 2, 0), 1u);  // bit 5
    ImgDestroy(image);
}

TEST_F(ImageStoreTest, AttributesRoundTrip) {
    int32_t image = ImgCreate(5, 4, 2, 0);
    // The two axes get different values, so swapped axes would show.
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 1, 2835, nullptr);
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 2, 11811, nullptr);
    int32_t x = 0, y = 0;
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &x);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &y);
    EXPECT_EQ(x, 2835);
    EXPECT_EQ(y, 11811);

    char text[] = "a caption";
    // Each pair is the selector that reads a text and the one that sets it.
    const int32_t pairs[][2] = {{3, 4}, {5, 6}, {7, 8}, {13, 14}, {15, 16}};
    for (const auto &p : pairs) {
        int32_t length = -1;
        ImgGetInfo(image, p[0] | IMG_INFO_LENGTH, 0, 0, &length);
        // Every text is checked to be empty before its own set; a selector sharing storage with an
        // earlier pair would already report 9 here. The length leaves out the terminator.
        EXPECT_EQ(length, 0);
        ImgSetInfo(image, p[1], 0, 0, text);
        ImgGetInfo(image, p[0] | IMG_INFO_LENGTH, 0, 0, &length);
        EXPECT_EQ(length, 9);
        char back[16] = {};
        ImgGetInfo(image, p[0], 0, 0, back);
        EXPECT_STREQ(back, text);
    }

    uint8_t palette[768], back[768] = {};
    // As 7 is odd, the bytes run through all 256 values before they repeat, so a palette copied at
    // a small offset would not compare equal.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette);
    ImgSetInfo(image, IMG_INFO_PALETTE, 0, 0, back);  // the set form answers too
    EXPECT_EQ(std::memcmp(palette, back, 768), 0);

    uint16_t frame[2] = {};
    ImgSetInfo(image, IMG_INFO_FRAME, 0, 0, frame);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(frame[1], 4);
    int32_t marked = 0;
    ImgSetInfo(image, IMG_INFO_TRANSFORMED, 0, 0, nullptr);
    ImgGetInfo(image, IMG_INFO_TRANSFORMED, 0, 0, &marked);
    EXPECT_EQ(marked, 1);
    ImgDestroy(image);
}

TEST_F(ImageStoreTest, AlignedImagesReportTheirMode) {
    int32_t plain = ImgCreate(10, 2, 3, 0);
    int32_t aligned = ImgCreate(10, 2, 3 | IMG_FLAG_ALIGNED, 0);
    EXPECT_EQ(ImgQueryMode(plain), 0);
    EXPECT_NE(ImgQueryMode(aligned), 0);
    int32_t bytes = 0;
    ImgGetInfo(aligned, IMG_INFO_LINE_BYTES, 0, 0, &bytes);
    EXPECT_EQ(bytes, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ImgLine(aligned, 1)) % 64, 0u);
    ImgDestroy(plain);
    ImgDestroy(aligned);
}

TEST_F(ImageStoreTest, OversizedRequestFailsCleanly) {
    // The request needs about 17 GB at 4 bytes a pixel, far over this 1 MB limit. The fixture
    // resets only faults, so the test has to put the old limit back itself.
    uint64_t old = ImgSetMemoryLimit(1 << 20);
    EXPECT_EQ(ImgCreate(65535, 65535, 5, 0), IMG_ERR_NO_MEMORY);
    ImgSetMemoryLimit(old);
}

TEST_F(ImageStoreTest, FaultsFailTheNthEvent) {
    int32_t image = ImgCreate(3, 3, 1, 0);
    // An armed fault counts events of its kind and fires once: the first call passes, the second
    // fails, the third passes again. KrnFaultFired still reports it afterwards.
    KrnFaultArm(KRN_FAULT_LINE, 2);
    EXPECT_NE(ImgLine(image, 0), nullptr);
    EXPECT_EQ(ImgLine(image, 0), nullptr);
    EXPECT_NE(ImgLine(image, 0), nullptr);
    EXPECT_TRUE(KrnFaultFired(KRN_FAULT_LINE));
    KrnFaultReset();
    KrnFaultArmLineNumber(2);
    EXPECT_NE(ImgLine(image, 1), nullptr);
    EXPECT_EQ(ImgLine(image, 2), nullptr);
    KrnFaultReset();
    // From here each kind is armed at 1 and fails the very next call of that kind. The failed
    // calls must leave nothing behind, or the fixture's counts differ at teardown.
    KrnFaultArm(KRN_FAULT_IMAGE_CREATE, 1);
    EXPECT_EQ(ImgCreate(3, 3, 1, 0), IMG_ERR_NO_MEMORY);
    KrnFaultArm(KRN_FAULT_ACCESS, 1);
    EXPECT_EQ(ImgOpen(image, IMG_READ, nullptr), 0);
    KrnFaultArm(KRN_FAULT_MEMBLOCK, 1);
    EXPECT_EQ(ImgMemAlloc(0, 16), nullptr);
    KrnFaultArm(KRN_FAULT_HEAP, 1);
    EXPECT_EQ(KrnHeapAlloc(16), nullptr);
    ImgDestroy(image);
}

TEST_F(ImageStoreTest, ThreadsWorkOnTheirOwnImagesAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                int32_t image = ImgCreate(16 + t, 8, 1, 0);
                int32_t access = ImgOpen(image, IMG_READ_WRITE, nullptr);
                for (int32_t y = 0; y < 8; ++y) std::memset(ImgLine(access, y), t, 16 + t);
                for (int32_t y = 0; y < 8; ++y)
                    if (ImgLine(image, y)[15 + t] != t) ++failures;
                ImgClose(access);
                ImgDestroy(image);
            }
        });
    for (auto &thread : threads) thread.join();
    // The count is read only after every thread has been joined.
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
