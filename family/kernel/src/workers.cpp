// The family's worker threads: how many an operation may use inside one
// call, and a pool that runs a call's tasks on them.
//
//   KrnSetWorkers / KrnWorkers / KrnProcessors
//   KrnRunTasks
//
// The pool is started at the first call that needs more than one thread,
// grows to the most threads a call has asked for, and is kept for the life
// of the process (its threads sleep between calls).  Calls from several
// threads run side by side, each with the pool threads free when it asks
// and its own thread; a call made from inside a task runs its tasks on its
// own thread, so that nothing waits on a pool it is itself keeping busy.
// Results never depend on which thread ran a task: callers give each task
// its own output.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kepkrn.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The most threads a call may use: far beyond any processor count the pool
// is built for, and small enough that a stray number cannot start thousands.
constexpr int32_t kMostWorkers = 256;

// The processors the calling thread may run on.  On Linux that is its
// affinity mask, which taskset, cgroup cpusets and batch schedulers narrow:
// counting the machine's processors instead would start more workers than
// the process can run at once, each one slowing the others.
int32_t Processors() {
    unsigned n = 0;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Elsewhere, or with more processors than the fixed mask holds.
    if (n == 0) n = std::thread::hardware_concurrency();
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

// One call's tasks while they run.
struct Job {
    KrnTask work;
    void *context;
    int32_t tasks;
    std::atomic<int32_t> next{0};
    int32_t done = 0;     // tasks finished (guarded by the pool's lock)
    int32_t helpers = 0;  // threads that may still join it
    int32_t busy = 0;     // pool threads running its tasks
    Job *link = nullptr;  // the next running call
};

class Pool {
public:
    // Runs a job's tasks on up to `threads` threads, this one among them.
    // Calls from several threads run side by side, each taking the pool
    // threads that are free when it asks.
    void Run(Job &job, int32_t threads) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            Grow(threads - 1);
            job.helpers = threads - 1;
            job.link = jobs_;
            jobs_ = &job;
        }
        wake_.notify_all();
        const int32_t mine = Take(job);
        std::unique_lock<std::mutex> hold(lock_);
        job.done += mine;
        // A thread that wakes only now must not join a finished call.
        job.helpers = 0;
        finished_.wait(hold, [&] { return job.done == job.tasks && job.busy == 0; });
        for (Job **at = &jobs_; *at; at = &(*at)->link)
            if (*at == &job) {
                *at = job.link;
                break;
            }
    }

private:
    // Runs the job's tasks until none is left; the number it ran.
    static int32_t Take(Job &job) {
        int32_t ran = 0;
        const bool outer = t_insideTask;
        t_insideTask = true;
        for (int32_t task; (task = job.next.fetch_add(1)) < job.tasks; ++ran) job.work(job.context, task);
        t_insideTask = outer;
        return ran;
    }

    // With the lock held.
    void Grow(int32_t count) {
        while (threads_ < count) {
            std::thread([this] { Serve(); }).detach();
            ++threads_;
        }
    }

    Job *Wanting() const {
        for (Job *job = jobs_; job; job = job->link)
            if (job->helpers > 0) return job;
        return nullptr;
    }

    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return Wanting() != nullptr; });
            Job &job = *Wanting();
            --job.helpers;
            ++job.busy;
            hold.unlock();
            const int32_t ran = Take(job);
            hold.lock();
            job.done += ran;
            --job.busy;
            if (job.done == job.tasks && job.busy == 0) finished_.notify_all();
        }
    }

    std::mutex lock_;  // guards everything below and the jobs' counts
    std::condition_variable wake_, finished_;
    int32_t threads_ = 0;
    Job *jobs_ = nullptr;  // the calls running now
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
    if (use > 1 && !t_insideTask) {
        Job job;
        job.work = work;
        job.context = context;
        job.tasks = tasks;
        ThePool().Run(job, use);
        return;
    }
    bool outer = t_insideTask;
    t_insideTask = true;
    for (int32_t task = 0; task < tasks; ++task) work(context, task);
    t_insideTask = outer;
}

}  // extern "C"
