// How many threads a call takes (engine/line_rounds.h).
#include "engine/line_rounds.h"

#include <atomic>

namespace kep {

namespace {
constexpr uint64_t kDefaultParallelBytes = uint64_t{8} << 20;
std::atomic<uint64_t> g_parallelBytes{kDefaultParallelBytes};
}  // namespace

int32_t WorkersFor(uint64_t bytes) {
    if (bytes < g_parallelBytes.load(std::memory_order_relaxed)) return 1;
    int32_t workers = KrnWorkers();
    return workers < kMostRoundTasks ? workers : kMostRoundTasks;
}

void SetParallelThreshold(uint64_t bytes) {
    g_parallelBytes.store(bytes == UINT64_MAX ? kDefaultParallelBytes : bytes);
}

}  // namespace kep
