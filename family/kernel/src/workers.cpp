// The family's worker threads: how many an operation may use inside one
// call, and a pool that runs a call's tasks on them.
//
//   KrnSetWorkers / KrnWorkers / KrnProcessors
//   KrnRunTasks
//
// The pool is started at the first call that needs more than one thread and
// kept for the life of the process (its threads sleep between calls).  One
// call's tasks run on it at a time; a call made while another holds it, or
// from inside a task, runs its tasks on its own thread, so that nothing
// waits on a pool it is itself keeping busy.  Results never depend on which
// thread ran a task: callers give each task its own output.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kepkrn.h"

namespace {

// The most threads a call may use: far beyond any processor count the pool
// is built for, and small enough that a stray number cannot start thousands.
constexpr int32_t kMostWorkers = 256;

int32_t Processors() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(n, kMostWorkers));
}

// KEP_THREADS, read once: a count, or 0 (or unset, or not a number) for one
// thread per processor.
int32_t DefaultWorkers() {
    const char *text = std::getenv("KEP_THREADS");
    long n = text ? std::strtol(text, nullptr, 10) : 0;
    if (n <= 0) return Processors();
    return static_cast<int32_t>(std::min<long>(n, kMostWorkers));
}

std::atomic<int32_t> &Workers() {
    static std::atomic<int32_t> workers{DefaultWorkers()};
    return workers;
}

thread_local bool t_insideTask = false;

class Pool {
public:
    // Runs tasks 0 ... tasks-1 on up to `threads` threads, this one among
    // them; false (nothing run) when the pool is busy with another call.
    bool Run(int32_t tasks, int32_t threads, KrnTask work, void *context) {
        std::unique_lock<std::mutex> call(callLock_, std::try_to_lock);
        if (!call.owns_lock()) return false;
        Grow(threads - 1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            work_ = work;
            context_ = context;
            tasks_ = tasks;
            next_.store(0);
            done_ = 0;
            helpers_ = threads - 1;
            ++generation_;
        }
        wake_.notify_all();
        int32_t mine = Take();
        std::unique_lock<std::mutex> hold(lock_);
        done_ += mine;
        finished_.wait(hold, [&] { return done_ == tasks_ && busy_ == 0; });
        // A thread that wakes only now must not join a finished call.
        helpers_ = 0;
        work_ = nullptr;
        return true;
    }

private:
    // Runs tasks until none is left; the number it ran.
    int32_t Take() {
        int32_t ran = 0;
        t_insideTask = true;
        for (int32_t task; (task = next_.fetch_add(1)) < tasks_; ++ran) work_(context_, task);
        t_insideTask = false;
        return ran;
    }

    void Grow(int32_t count) {
        while (static_cast<int32_t>(threads_.size()) < count) {
            threads_.emplace_back([this] { Serve(); });
            threads_.back().detach();
        }
    }

    void Serve() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return generation_ != seen; });
            seen = generation_;
            if (helpers_ == 0) continue;
            --helpers_;
            ++busy_;
            hold.unlock();
            int32_t ran = Take();
            hold.lock();
            done_ += ran;
            --busy_;
            if (done_ == tasks_ && busy_ == 0) finished_.notify_all();
        }
    }

    std::mutex callLock_;  // held for the whole of one call
    std::mutex lock_;      // guards the fields below
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    uint64_t generation_ = 0;
    KrnTask work_ = nullptr;
    void *context_ = nullptr;
    int32_t tasks_ = 0;
    std::atomic<int32_t> next_{0};
    int32_t done_ = 0;
    int32_t helpers_ = 0;  // threads still to join this call
    int32_t busy_ = 0;     // threads running its tasks
};

// Never destroyed: its threads may still be asleep in it when the process
// ends, and a library must not join threads while it is being unloaded.
Pool &ThePool() {
    static Pool *pool = new Pool;
    return *pool;
}

}  // namespace

extern "C" {

int32_t KEP_CALL KrnSetWorkers(int32_t count) {
    int32_t wanted = count <= 0 ? Processors() : std::min(count, kMostWorkers);
    return Workers().exchange(wanted);
}

int32_t KEP_CALL KrnWorkers(void) { return Workers().load(); }

int32_t KEP_CALL KrnProcessors(void) { return Processors(); }

void KEP_CALL KrnRunTasks(int32_t tasks, int32_t threads, KrnTask work, void *context) {
    if (tasks <= 0 || work == nullptr) return;
    int32_t use = std::min({threads <= 0 ? KrnWorkers() : threads, KrnWorkers(), tasks});
    if (use > 1 && !t_insideTask && ThePool().Run(tasks, use, work, context)) return;
    bool outer = t_insideTask;
    t_insideTask = true;
    for (int32_t task = 0; task < tasks; ++task) work(context, task);
    t_insideTask = outer;
}

}  // extern "C"
