// The kernel's worker pool: every task runs once whatever the threads, a
// call on one thread keeps its order on the caller, calls from tasks and
// calls from several threads at once finish.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kepkrn.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// Tasks record themselves in a Tally, which the tests read once KrnRunTasks has returned. Count
// adds one to the run counter at its task index and notes the thread it ran on, so a skipped or
// repeated task shows as a count other than 1. Tallies live on the caller's stack, so the checks
// rely on no task still running after the call. The remaining tests cover nested and simultaneous
// calls, the worker setting's limits and calls with nothing to run.
struct Tally {
    std::vector<std::atomic<int32_t>> runs;
    std::vector<std::thread::id> threads;
    explicit Tally(int32_t tasks) : runs(static_cast<size_t>(tasks)), threads(static_cast<size_t>(tasks)) {}
};

void KEP_CALL Count(void *context, int32_t task) {
    auto *tally = static_cast<Tally *>(context);
    tally->runs[static_cast<size_t>(task)].fetch_add(1);
    // A plain store is enough here, since each task index has its own element.
    tally->threads[static_cast<size_t>(task)] = std::this_thread::get_id();
}

// Restores the process-wide setting after each test.
class WorkersThreadTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = KrnWorkers(); }
    void TearDown() override { KrnSetWorkers(saved_); }
    int32_t saved_ = 1;
};

TEST_F(WorkersThreadTest, EveryTaskRunsOnceForEveryCountOfTasksAndThreads) {
    KrnSetWorkers(0);
    const int32_t all = KrnWorkers();
    // The counts around `all` give fewer tasks than workers, exactly as many, and one more than
    // can start at once.
    for (int32_t tasks : {1, 2, 3, 7, all, all + 1, 1000})
        for (int32_t threads : {1, 2, 3, 0}) {
            Tally tally(tasks);
            KrnRunTasks(tasks, threads, Count, &tally);
            for (int32_t t = 0; t < tasks; ++t)
                ASSERT_EQ(tally.runs[static_cast<size_t>(t)].load(), 1)
                    << "task " << t << " of " << tasks << " on " << threads << " threads";
        }
}

TEST_F(WorkersThreadTest, OneWorkerKeepsEveryTaskOnTheCaller) {
    KrnSetWorkers(1);
    Tally tally(50);
    // A thread count of 0 leaves the number to the setting, here 1.
    KrnRunTasks(50, 0, Count, &tally);
    for (const auto &id : tally.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The context is the shared total, not a Tally; each run adds its inner call's 20.
void KEP_CALL Nested(void *context, int32_t) {
    Tally inner(20);
    KrnRunTasks(20, 0, Count, &inner);
    int32_t sum = 0;
    for (auto &r : inner.runs) sum += r.load();
    static_cast<std::atomic<int32_t> *>(context)->fetch_add(sum);
}

TEST_F(WorkersThreadTest, ACallFromATaskRunsOnItsOwnThreadAndFinishes) {
    KrnSetWorkers(4);
    std::atomic<int32_t> total{0};
    KrnRunTasks(8, 0, Nested, &total);
    EXPECT_EQ(total.load(), 8 * 20);
}

TEST_F(WorkersThreadTest, CallsFromSeveralThreadsAtOnceAllFinish) {
    KrnSetWorkers(4);
    std::vector<std::thread> callers;
    std::atomic<int32_t> wrong{0};
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                // Each call has its own tally, so a task delivered to another caller's call would
                // upset the counts.
                Tally tally(37);
                KrnRunTasks(37, 0, Count, &tally);
                for (auto &r : tally.runs) wrong += r.load() != 1;
            }
        });
    for (auto &t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WorkersThreadTest, TheSettingIsClampedAndReturnsThePreviousOne) {
    KrnSetWorkers(3);
    EXPECT_EQ(KrnSetWorkers(5), 3);
    EXPECT_EQ(KrnWorkers(), 5);
    KrnSetWorkers(0);
    EXPECT_EQ(KrnWorkers(), KrnProcessors());
    // Negative settings act like 0 and give the processor count, while 100000 is cut to 256.
    KrnSetWorkers(-7);
    EXPECT_EQ(KrnWorkers(), KrnProcessors());
    KrnSetWorkers(100000);
    EXPECT_EQ(KrnWorkers(), 256);
    EXPECT_GE(KrnProcessors(), 1);
}

#if defined(__linux__)
// A process limited to some processors (taskset, a cpuset) gets one worker
// per processor it may use, not per processor the machine has.
TEST_F(WorkersThreadTest, ProcessorsAreThoseTheThreadMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Read while the mask holds one processor, but compared only after the full mask is back.
    const int32_t narrowed = KrnProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(KrnProcessors(), CPU_COUNT(&all));
}
#endif

TEST_F(WorkersThreadTest, NothingToDoIsNoCall) {
    // Count would dereference the null context if even one task ran.
    KrnRunTasks(0, 0, Count, nullptr);
    KrnRunTasks(-3, 0, Count, nullptr);
    KrnRunTasks(5, 0, nullptr, nullptr);
}

}  // namespace
