// Work of one call spread over the family's worker threads, with the same
// bits and the same progress reports as on one thread.
//
//   WorkersFor: how many threads a call of this much work takes
//   RoundBytesPerWorker / RoundLines: how many lines a round takes
//   RunTasksInOrder: a round's tasks on the workers, the first failure in
//     task order as the answer
//   RunInRuns: items 0 ... count - 1 cut into equal runs, one run a task
//   RunInRounds: a call's lines in rounds, each made ready here, in order,
//     then moved in runs on the workers
//
// The calling thread keeps everything whose order is part of the contract:
// it makes every step call, in order, and fetches the source lines a round
// needs; only then do the round's tasks move pixels, on several threads,
// each into destination lines no other task writes.  So the callback sees
// today's sequence from today's thread, a cancel at step i stops before
// line i's round is moved (the image is discarded anyway), and a failure
// comes back with the code the one-thread run gives.  With one worker the
// engines run their one-thread loops, which ask the store for lines in the
// order the fault-injection tests expect.
#ifndef KEPXFM_ENGINE_LINE_ROUNDS_H
#define KEPXFM_ENGINE_LINE_ROUNDS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kepbase.h"
#include "kepkrn.h"

namespace kep {

// Tasks in one round at most: the answers are kept on the stack.
constexpr int32_t kMostRoundTasks = 64;

// Threads for a call that writes `bytes` bytes of destination: 1 when the
// family is set to one worker, or below 8 MiB, where the pool did not pay:
// nearest halving of a 4096² gray image (4 MiB out, 0.3 ms on one thread)
// went from 13.2 to 10.4 GP/s on 15 workers, while an 8192² flip (64 MiB)
// went from 14.4 to 21.6 and a quarter turn from 3.1 to 13.8 (bench/,
// orient-* and nearest-* with /ours and /ours-all).
int32_t WorkersFor(uint64_t bytes);

// Sets that size (the default again for UINT64_MAX), so that tests can
// send their small images through the workers: 0 sends every call there.
void SetParallelThreshold(uint64_t bytes);

// Source lines a round takes at most (its line addresses are kept on the
// stack), and the destination bytes it aims to give each worker by default:
// enough that moving them costs far more than waking the pool and waiting
// for the slowest thread, few enough that progress moves on every few
// milliseconds.  Rounds of 256 KiB a worker lost to one thread on three
// workers for every memory-bound operation (flip, mirror, nearest, smooth
// 2x and 0.5x of 4096^2 gray8, RGB and float at 0.4-0.95x of one thread):
// a round moved in about 20 microseconds, no more than the pool's wake-up.
// At 4 MiB every one of those gained over one thread (1.1-1.9x), and 1 MiB
// lay between (bench/, the same cells with /ours and /ours-all, KEP_THREADS=3
// on three cores of a loaded machine, alternated in one session).
constexpr uint32_t kMostRoundLines = 2048;
constexpr uint64_t kRoundBytesPerWorker = uint64_t{4} << 20;

// The bytes a round gives each worker: kRoundBytesPerWorker, unless tests
// set less so that their small images take several rounds.
uint64_t RoundBytesPerWorker();
// Sets it (kRoundBytesPerWorker again for UINT64_MAX; at least 1).
void SetRoundBytesPerWorker(uint64_t bytes);

// Source lines for one round of `workers` threads, when each source line
// gives `bytesPerLine` bytes of destination: 1 ... kMostRoundLines.
inline uint32_t RoundLines(int32_t workers, uint64_t bytesPerLine) {
    const uint64_t want = RoundBytesPerWorker() * static_cast<uint64_t>(workers);
    const uint64_t lines = bytesPerLine == 0 ? kMostRoundLines : (want + bytesPerLine - 1) / bytesPerLine;
    return static_cast<uint32_t>(lines < 1 ? 1 : lines > kMostRoundLines ? kMostRoundLines : lines);
}

// A worker's piece of a shared block rounded up to whole cache lines, so that
// each piece keeps the block's alignment and no two workers write one line.
inline size_t WorkerPieceBytes(size_t bytes) { return (bytes + 63) & ~size_t{63}; }

namespace detail {
template <class Work>
struct RoundContext {
    Work *work;
    int32_t *codes;
};
template <class Work>
void KEP_CALL RunRoundTask(void *context, int32_t task) {
    auto *round = static_cast<RoundContext<Work> *>(context);
    round->codes[task] = (*round->work)(task);
}
}  // namespace detail

// Runs work(task) for task 0 ... tasks - 1 (at most kMostRoundTasks) on the
// workers and returns 0, or the nonzero answer of the first failed task in
// task order, whichever thread ran it first.
template <class Work>
int32_t RunTasksInOrder(int32_t tasks, Work &&work) {
    int32_t codes[kMostRoundTasks];
    using Plain = typename std::remove_reference<Work>::type;
    detail::RoundContext<Plain> context{&work, codes};
    KrnRunTasks(tasks, 0, detail::RunRoundTask<Plain>, &context);
    for (int32_t t = 0; t < tasks; ++t)
        if (codes[t] != 0) return codes[t];
    return 0;
}

// Items 0 ... count - 1 cut into runs of equal length (the last may be
// shorter, none is empty), at most one run a worker, and work(task, first,
// last) run for each run [first, last) on the workers; a single run is made
// on this thread.  Returns 0 or the first failure in run order.
template <class Work>
int32_t RunInRuns(uint32_t count, int32_t workers, Work &&work) {
    if (count == 0) return 0;
    const uint32_t run = (count + static_cast<uint32_t>(workers) - 1) / static_cast<uint32_t>(workers);
    const uint32_t tasks = (count + run - 1) / run;
    if (tasks == 1) return work(0, uint32_t{0}, count);
    return RunTasksInOrder(static_cast<int32_t>(tasks), [&](int32_t task) -> int32_t {
        const uint32_t first = static_cast<uint32_t>(task) * run;
        return work(task, first, first + run < count ? first + run : count);
    });
}

// Lines 0 ... total - 1 in rounds of roundLines: for each round, ready(line,
// slot) on this thread for its lines in order (slot: the line's place in
// the round, 0 ... roundLines - 1), stopping at the first nonzero answer;
// then the round cut by RunInRuns, work(task, first, last, roundFirst) for
// lines [first, last) of the round that starts at line roundFirst.  So the
// step calls and source lines keep the one-thread order, and a round is
// moved only once all of it is ready.  Returns 0 or the first failure.
template <class Ready, class Work>
int32_t RunInRounds(uint32_t total, uint32_t roundLines, int32_t workers, Ready &&ready, Work &&work) {
    for (uint32_t y0 = 0; y0 < total; y0 += roundLines) {
        const uint32_t n = total - y0 < roundLines ? total - y0 : roundLines;
        for (uint32_t i = 0; i < n; ++i)
            if (int32_t result = ready(y0 + i, i)) return result;
        int32_t result = RunInRuns(n, workers, [&](int32_t task, uint32_t first, uint32_t last) -> int32_t {
            return work(task, y0 + first, y0 + last, y0);
        });
        if (result) return result;
    }
    return 0;
}

}  // namespace kep

#endif
