// The image store under threads: threads that make and destroy images while
// others ask about handles that are no longer alive (a stale handle must be
// refused even while its slot is being reused, without touching the freed
// image), and threads that pass large pixel blocks to each other through the
// store's pool (every new image must start all zero).
// Run under ThreadSanitizer by scripts/tsan.sh (and AddressSanitizer in the
// sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

TEST(Concurrency, StaleHandlesAreRefusedWhileTheirSlotsAreReused) {
    // Handles of images made and destroyed before the threads start.
    std::vector<int32_t> stale;
    for (int i = 0; i < 16; ++i) stale.push_back(ImgCreate(4, 4, 1, 0));
    for (int32_t handle : stale) ImgDestroy(handle);

    constexpr int kMakers = 4, kAskers = 4, kRounds = 2000;
    std::atomic<int> accepted{0}, makersLeft{kMakers};
    std::latch start(kMakers + kAskers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kMakers; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                int32_t image = ImgCreate(4 + t, 4, 1, 0);
                int32_t access = ImgOpen(image, IMG_READ, nullptr);
                ImgClose(access);
                ImgDestroy(image);
            }
            --makersLeft;
        });
    for (int t = 0; t < kAskers; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            uint8_t data[IMG_PALETTE_BYTES];
            while (makersLeft.load() > 0) {
                for (int32_t handle : stale) {
                    accepted += ImgValidate(handle) >= 0;
                    accepted += ImgLine(handle, 0) != nullptr;
                    accepted += ImgGetInfo(handle, IMG_INFO_PALETTE, 0, 0, data) == 0;
                    accepted += ImgOpen(handle, IMG_READ, nullptr) != 0;
                }
                // Where locks are not fair (Wine's), four askers taking the
                // table's lock without a pause can starve the makers for
                // minutes; a pause a sweep keeps both sides going.
                std::this_thread::yield();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 0);
    EXPECT_EQ(ImgImagesAlive(), 0);
    EXPECT_EQ(ImgAccessesAlive(), 0);
}

TEST(Concurrency, LargeImagesStartClearWhileThreadsShareTheirBlocks) {
    // Over a megabyte each, so that destroyed images' blocks are pooled and
    // handed to the next images, here on other threads.
    constexpr int32_t kWidth = 1024, kHeight = 1100;
    constexpr int kThreads = 6, kRounds = 12;
    std::atomic<int> dirty{0}, failed{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::vector<uint8_t> zero(kWidth, 0);
            for (int round = 0; round < kRounds; ++round) {
                // Sizes differ from thread to thread and round to round, so that
                // a block serves images smaller than the one it was made for.
                int32_t height = kHeight - 97 * ((t + round) % 5);
                int32_t image = ImgCreate(kWidth, height, 1, 0);
                if (image < 0) {
                    ++failed;
                    continue;
                }
                for (int32_t y = 0; y < height; ++y) {
                    uint8_t *line = ImgLine(image, y);
                    if (std::memcmp(line, zero.data(), kWidth) != 0) ++dirty;
                    std::memset(line, 0x5A + t, kWidth);
                }
                ImgDestroy(image);
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(dirty.load(), 0) << "lines of new images held an earlier image's pixels";
    EXPECT_EQ(ImgImagesAlive(), 0);
}

}  // namespace
