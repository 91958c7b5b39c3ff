// Many threads run every operation at once, released together; each result
// must equal the single-threaded one.  The threads work on sources of their
// own, then all on the same sources (the library only reads a source).  Run
// under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "kepffl.h"
#include "operations.h"
#include "test_support.h"

namespace kep::test {
namespace {

constexpr int kThreads = 8;

// (operation, type, windowed) -> checksum of the result, or its code.
using Results = std::map<std::tuple<size_t, int32_t, bool>, uint64_t>;

// Sources of every type, at the origin and windowed.
struct Sources {
    Sources() {
        for (int32_t type = 0; type < 8; ++type)
            for (bool windowed : {false, true})
                handles[{type, windowed}] = PatternSource(type, 29, 17, windowed);
    }
    ~Sources() {
        for (auto &[key, handle] : handles) ImgDestroy(handle);
    }
    std::map<std::pair<int32_t, bool>, int32_t> handles;
};

// Every operation on every source, with progress reported (the recorder is
// per thread) or not.  `failures` counts the runs that made no image.
Results RunAll(const std::vector<Operation> &ops, const Sources &sources, bool report,
               int *failures = nullptr) {
    Results results;
    ProgressRecorder progress;
    for (size_t i = 0; i < ops.size(); ++i)
        for (int32_t type : ops[i].types)
            for (bool windowed : {false, true}) {
                Call call = ops[i].bind(sources.handles.at({type, windowed}));
                int32_t result = call(report ? progress.info() : nullptr);
                results[{i, type, windowed}] = result >= 0 ? Checksum(result) : uint64_t(uint32_t(result));
                // A format module not built here answers so alike on every thread.
                if (failures && result < 0 && result != int32_t{ERR_FILE_STATUS_BASE} + FFL_ERR_FORMAT)
                    ++*failures;
                if (result >= 0) ImgDestroy(result);
                progress.calls.clear();
            }
    return results;
}

// Runs `work` on kThreads threads released at the same moment; counts the
// threads whose results differ from `expected`.
template <class Work>
int Mismatches(const Results &expected, Work work) {
    std::atomic<int> mismatches{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            if (work(t) != expected) ++mismatches;
        });
    for (auto &thread : threads) thread.join();
    return mismatches.load();
}

TEST(Concurrency, ThreadsOnSourcesOfTheirOwnMatchOneThread) {
    const auto ops = AllOperations();
    int failures = 0;
    const Results expected = RunAll(ops, Sources{}, false, &failures);
    ASSERT_EQ(failures, 0) << "every operation makes an image when it runs alone";
    EXPECT_EQ(Mismatches(expected, [&](int t) { return RunAll(ops, Sources{}, t % 2 == 0); }), 0);
    EXPECT_EQ(ImgImagesAlive(), 0);
    EXPECT_EQ(ImgAccessesAlive(), 0);
}

TEST(Concurrency, ThreadsSharingTheSourcesMatchOneThread) {
    const auto ops = AllOperations();
    const Sources shared;
    const Results expected = RunAll(ops, shared, false);
    EXPECT_EQ(Mismatches(expected, [&](int t) { return RunAll(ops, shared, t % 2 == 0); }), 0);
    EXPECT_EQ(ImgAccessesAlive(), 0);
}

}  // namespace
}  // namespace kep::test
