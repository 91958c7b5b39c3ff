// Many threads run every operation on their own images at once; each result
// must equal the single-threaded one.  Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "operations.h"
#include "test_support.h"

namespace {

using kep::test::AllOperations;
using kep::test::Checksum;
using kep::test::PatternSource;

// Checksums of every (operation, type) run on a fresh source.
std::map<std::pair<size_t, int32_t>, uint64_t> RunAll(int rounds) {
    std::map<std::pair<size_t, int32_t>, uint64_t> sums;
    auto ops = AllOperations();
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < ops.size(); ++i)
            for (int32_t type : ops[i].types) {
                int32_t source = PatternSource(type, 29 + round % 3, 17);
                int32_t result = ops[i].run(source, nullptr);
                uint64_t sum = result >= 0 && ops[i].made ? Checksum(result) : uint64_t(uint32_t(result));
                if (result >= 0 && ops[i].made) ImgDestroy(result);
                ImgDestroy(source);
                sums[{i * 16 + static_cast<size_t>(round % 3), type}] = sum;
            }
    return sums;
}

TEST(Concurrency, ThreadsMatchTheSingleThreadedResults) {
    const auto expected = RunAll(3);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            if (RunAll(3) != expected) ++mismatches;
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(ImgImagesAlive(), 0);
}

}  // namespace
