// How many threads a call takes, and how many lines a round
// (engine/line_rounds.h).
#include "engine/line_rounds.h"

#include <atomic>

namespace kep {

namespace {
constexpr uint64_t kDefaultParallelBytes = uint64_t{8} << 20;
std::atomic<uint64_t> g_parallelBytes{kDefaultParallelBytes};
std::atomic<uint64_t> g_roundBytes{kRoundBytesPerWorker};
}  // namespace

int32_t WorkersFor(uint64_t bytes) {
    // The comparison is strict, so exactly 8 MiB already passes it by default.
    if (bytes < g_parallelBytes.load(std::memory_order_relaxed)) return 1;
    int32_t workers = KrnWorkers();
    // RunInRuns makes at most one task a worker, so this cap keeps RunTasksInOrder within its
    // codes array.
    return workers < kMostRoundTasks ? workers : kMostRoundTasks;
}

void SetParallelThreshold(uint64_t bytes) {
    g_parallelBytes.store(bytes == UINT64_MAX ? kDefaultParallelBytes : bytes);
}

uint64_t RoundBytesPerWorker() { return g_roundBytes.load(std::memory_order_relaxed); }

void SetRoundBytesPerWorker(uint64_t bytes) {
    // At 1 byte and 3 workers, RoundLines wants 3 bytes: longer lines go one a round.
    g_roundBytes.store(bytes == UINT64_MAX ? kRoundBytesPerWorker : bytes == 0 ? 1 : bytes);
}

}  // namespace kep
