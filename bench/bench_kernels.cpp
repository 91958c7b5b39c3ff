// Each row of the kernel tables on its own, on lines of 4,096 source
// pixels, in destination pixels per second: the figures beside the rows
// (scripts/bench.sh kernels/ prints each row's gain over the row above).
// Rows the processor cannot run, or that the plan does not fit, are left
// out; KEP_CPU_LEVEL caps them as it caps the library.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kernels/reduce/words.h"
#include "lines/line_plan.h"

namespace {

constexpr int32_t kLength = 4096;

struct Ratio {
    const char *name;
    int32_t destination;
};
// The image benchmarks' reductions, and those past the word blocks' two
// whole pixels a step, down to fifty a step.
const Ratio kRatios[] = {{"0.5x", kLength / 2},  {"0.37x", kLength * 37 / 100}, {"0.3x", kLength * 3 / 10},
                         {"0.2x", kLength / 5},  {"0.1x", kLength / 10},        {"0.02x", kLength / 50}};

struct HeldPlan {
    HeldPlan(int32_t D, int32_t S, kep::LineLayout layout) : memory(kep::LinePlanBytes(D, S, layout)) {
        kep::PrepareLinePlan(&plan, memory.data(), D, S, layout);
    }
    std::vector<uint8_t> memory;
    kep::LinePlan plan;
};

void RegisterReduceWords() {
    size_t count = 0;
    const kep::ReduceWordsForm *forms = kep::ReduceWordsForms(&count);
    for (const Ratio &ratio : kRatios) {
        auto held = std::make_shared<HeldPlan>(ratio.destination, kLength, kep::LineLayout::kWords);
        for (size_t i = 0; i < count; ++i) {
            const kep::ReduceWordsForm &form = forms[i];
            if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(held->plan))) continue;
            const std::string name = std::string("kernels/reduce-gray16/") + ratio.name + "/" + form.name;
            benchmark::RegisterBenchmark(name.c_str(), [held, run = form.run](benchmark::State &state) {
                std::mt19937 random(7);
                std::vector<uint16_t> in(kLength + 16), out(size_t(held->plan.D) + 16);
                for (auto &v : in) v = static_cast<uint16_t>(random());
                for (auto _ : state) {
                    run(held->plan, out.data(), in.data());
                    benchmark::DoNotOptimize(out.data());
                }
                state.counters["MP/s"] =
                    benchmark::Counter(held->plan.D / 1e6, benchmark::Counter::kIsIterationInvariantRate);
            });
        }
    }
}

const bool kRegistered = (RegisterReduceWords(), true);

}  // namespace
