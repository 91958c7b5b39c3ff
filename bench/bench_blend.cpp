// The rows of the two-line blend's tables (kernels/blend/lines.h) one by
// one, on lines of 4,096 pixels (rgb: 3 x 4,096 bytes) at the weight 77, in
// destination pixels per second: the figures beside the rows
// (scripts/bench.sh kernels/blend prints each row's gain over the row
// above).  Rows the processor cannot run are left out; KEP_CPU_LEVEL caps
// them as it caps the library.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kernels/blend/lines.h"

namespace {

constexpr size_t kPixels = 4096;
constexpr uint32_t kWeight = 77;

// `samples` of each line a pixel; the destination takes `out` bytes a
// pixel in eighths (8: one sample, 1: one bit).
template <typename Sample, typename Form>
void RegisterRows(const char *layout, const Form *forms, size_t rows, size_t samples, size_t outEighths) {
    for (size_t r = 0; r < rows; ++r) {
        const Form &form = forms[r];
        if (form.level > kep::CpuLevelInUse()) continue;
        const std::string name = std::string("kernels/blend-") + layout + "/" + form.name;
        benchmark::RegisterBenchmark(
            name.c_str(), [samples, outEighths, run = form.run](benchmark::State &state) {
                std::mt19937 random(7);
                const size_t count = kPixels * samples;
                std::vector<Sample> first(count), second(count), out(count * outEighths / 8 + 1);
                for (size_t i = 0; i < count; ++i) {
                    first[i] = static_cast<Sample>(random() % 1000);
                    second[i] = static_cast<Sample>(random() % 1000);
                }
                for (auto _ : state) {
                    run(out.data(), first.data(), second.data(), count, kWeight);
                    benchmark::DoNotOptimize(out.data());
                }
                state.counters["MP/s"] =
                    benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
            });
    }
}

bool RegisterAll() {
    size_t rows = 0;
    const kep::BlendBytesForm *bytes = kep::BlendBytesForms(&rows);
    RegisterRows<uint8_t>("gray8", bytes, rows, 1, 8);
    RegisterRows<uint8_t>("rgb", bytes, rows, 3, 8);
    const kep::BlendGray16Form *words = kep::BlendGray16Forms(&rows);
    RegisterRows<uint16_t>("gray16", words, rows, 1, 8);
    const kep::BlendFloatForm *floats = kep::BlendFloatForms(&rows);
    RegisterRows<float>("float", floats, rows, 1, 8);
    const kep::BlendBytesForm *bits = kep::BlendBilevelForms(&rows);
    RegisterRows<uint8_t>("bilevel", bits, rows, 1, 1);
    return true;
}

const bool kRegistered = RegisterAll();

}  // namespace
