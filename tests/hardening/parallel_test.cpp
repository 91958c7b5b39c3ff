// Work shared among the family's workers gives what one thread gives: the
// same bits, the same progress calls from the calling thread, the same
// answer to a cancel or a failed line, and nothing left in the store.

#include <gtest/gtest.h>

#include <thread>

#include "engine/line_rounds.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "operations.h"
#include "test_support.h"

namespace kep::test {
namespace {

struct Outcome {
    int32_t code;
    uint64_t checksum;
    std::vector<ProgressCall> calls;
    bool offThread = false;  // a progress call came from another thread
};

// A round's destination bytes a worker on workers: 16 KiB makes a 301-pixel
// gray line's source 54 lines a worker, a float one 13.
constexpr uint64_t kTestRoundBytes = 16 << 10;

// Runs `call` on `workers` threads (1: the one-thread loops), every call on
// the workers however small; `answer` answers the step calls.
Outcome RunOn(int32_t workers, const Call &call, std::function<int32_t(const ProgressCall &)> answer = {}) {
    KrnSetWorkers(workers);
    SetParallelThreshold(workers == 1 ? UINT64_MAX : 0);
    // Small rounds, so that these few hundred lines take many of them.
    SetRoundBytesPerWorker(workers == 1 ? UINT64_MAX : kTestRoundBytes);
    ProgressRecorder recorder;
    const auto caller = std::this_thread::get_id();
    Outcome outcome{};
    recorder.answer = [&](const ProgressCall &c) {
        if (std::this_thread::get_id() != caller) outcome.offThread = true;
        return answer ? answer(c) : 0;
    };
    outcome.code = call(recorder.info());
    outcome.checksum = outcome.code >= 0 ? Checksum(outcome.code) : 0;
    if (outcome.code >= 0) ImgDestroy(outcome.code);
    outcome.calls = recorder.calls;
    return outcome;
}

class ParallelThreadTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        saved_ = KrnWorkers();
    }
    void TearDown() override {
        KrnSetWorkers(saved_);
        SetParallelThreshold(UINT64_MAX);
        SetRoundBytesPerWorker(UINT64_MAX);
        StoreTest::TearDown();
    }
    int32_t saved_ = 1;
};

// Sources with more lines than one round takes, windowed and not.
struct Source {
    int32_t width, height;
    bool windowed;
};
const Source kSources[] = {{37, 23, false}, {301, 290, true}, {530, 263, false}};

TEST_F(ParallelThreadTest, EveryOperationGivesTheOneThreadBitsAndProgressOnAnyNumberOfWorkers) {
    const int32_t all = KrnProcessors();
    for (const auto &op : AllOperations()) {
        if (!op.everywhere) continue;
        for (int32_t type : op.types)
            for (const auto &s : kSources) {
                OwnedImage source(PatternSource(type, s.width, s.height, s.windowed));
                Call call = op.bind(source);
                Outcome one = RunOn(1, call);
                for (int32_t workers : {2, 3, all}) {
                    Outcome many = RunOn(workers, call);
                    SCOPED_TRACE(op.name + " type " + std::to_string(type) + " " + std::to_string(s.width) +
                                 "x" + std::to_string(s.height) + " on " + std::to_string(workers));
                    ASSERT_EQ(many.code >= 0, one.code >= 0);
                    if (one.code < 0) {
                        EXPECT_EQ(many.code, one.code);
                    }
                    EXPECT_EQ(many.checksum, one.checksum);
                    EXPECT_EQ(many.calls, one.calls);
                    EXPECT_FALSE(many.offThread);
                }
            }
    }
}

TEST_F(ParallelThreadTest, ExactHalvingGivesTheOneThreadBitsAndProgressOnAnyNumberOfWorkers) {
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7})
        for (bool windowed : {false, true}) {
            OwnedImage source(PatternSource(type, 602, 290, windowed));
            Call call = [&](const ProgressInfo *p) { return KepScale(source, 301, 145, 1, p); };
            Outcome one = RunOn(1, call);
            for (int32_t workers : {2, 3, KrnProcessors()}) {
                Outcome many = RunOn(workers, call);
                SCOPED_TRACE("type " + std::to_string(type) + " on " + std::to_string(workers));
                EXPECT_EQ(many.code, one.code >= 0 ? many.code : one.code);
                EXPECT_EQ(many.checksum, one.checksum);
                EXPECT_EQ(many.calls, one.calls);
                EXPECT_FALSE(many.offThread);
            }
        }
}

// The operations that share their lines among workers, on a source of
// several rounds.
std::vector<Operation> SharedOperations() {
    std::vector<Operation> shared;
    for (const auto &op : AllOperations())
        if (op.name.rfind("orient-", 0) == 0 || op.name.rfind("nearest-", 0) == 0 || op.name == "rotate-30" ||
            op.name == "keystone")
            shared.push_back(op);
    return shared;
}

TEST_F(ParallelThreadTest, ACancelAtAnyStepAnswersAsOnOneThreadAndLeavesNothing) {
    for (const auto &op : SharedOperations())
        for (int32_t type : {0, 1, 3, 5}) {
            OwnedImage source(PatternSource(type, 301, 290, true));
            Call call = op.bind(source);
            for (int32_t at : {0, 1, 255, 256, 289}) {
                auto cancel = [at](const ProgressCall &c) {
                    return c.kind == KEP_PROGRESS_STEP && c.first == at;
                };
                Outcome one = RunOn(1, call, cancel);
                Outcome many = RunOn(0, call, cancel);
                SCOPED_TRACE(op.name + " type " + std::to_string(type) + " cancelled at " +
                             std::to_string(at));
                if (one.code != ERR_CANCELLED) continue;  // fewer steps than `at`
                EXPECT_EQ(many.code, ERR_CANCELLED);
                EXPECT_EQ(many.calls, one.calls);
                EXPECT_EQ(ImgImagesAlive(), 1);  // the source only
            }
        }
}

TEST_F(ParallelThreadTest, AFailedLineAnswersAsOnOneThreadAndLeavesNothing) {
    for (const auto &op : SharedOperations())
        for (int32_t type : {0, 2, 4, 7}) {
            OwnedImage source(PatternSource(type, 530, 263, false));
            Call call = op.bind(source);
            for (int32_t line : {0, 17, 256, 262, 400}) {
                KrnFaultArmLineNumber(line);
                Outcome one = RunOn(1, call);
                Outcome many = RunOn(0, call);
                KrnFaultReset();
                SCOPED_TRACE(op.name + " type " + std::to_string(type) + " line " + std::to_string(line));
                EXPECT_EQ(many.code < 0 ? many.code : 0, one.code < 0 ? one.code : 0);
                EXPECT_EQ(ImgImagesAlive(), 1);
                // Every start has its end.
                EXPECT_EQ(many.calls.empty(), one.calls.empty());
                if (!many.calls.empty()) {
                    EXPECT_EQ(many.calls.back().kind, KEP_PROGRESS_END);
                }
            }
        }
}

}  // namespace
}  // namespace kep::test
