// The exported line routines at typical lengths, in destination pixels per
// second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kepxfm.h"

namespace {

constexpr int32_t kLength = 4096;

// Repeatable input from a fixed seed. Values below 60,000 fit uint16_t and float unchanged, while
// uint8_t keeps the low eight bits: 300 becomes 44.
template <class T>
std::vector<T> Noise(size_t count) {
    std::mt19937 random(7);
    std::vector<T> values(count);
    for (auto &v : values) v = static_cast<T>(random() % 60000);
    return values;
}

// Times one routine between two widths. The buffers are sized in units, with 8 to spare, but the
// routine gets both widths in pixels: three-byte chunks at 4,096 pixels need 12,288 bytes of input
// and still pass 4096.
template <class T, class Routine>
void Resample(benchmark::State &state, Routine routine, int32_t destination, int32_t source,
              int32_t unitsPerPixel = 1) {
    auto in = Noise<T>(static_cast<size_t>(source) * unitsPerPixel + 8);
    std::vector<T> out(static_cast<size_t>(destination) * unitsPerPixel + 8);
    for (auto _ : state) {
        routine(out.data(), in.data(), destination, source);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(destination / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Defines and registers two benchmarks per routine, one to 8,192 pixels and one to 1,515. The last
// BENCHMARK has no semicolon, so the line using the macro supplies it.
#define LINE_BENCH(name, T, routine, units)                                                                \
    void name##_Up(benchmark::State &s) { Resample<T>(s, routine, kLength * 2, kLength, units); }          \
    void name##_Down(benchmark::State &s) { Resample<T>(s, routine, kLength * 37 / 100, kLength, units); } \
    BENCHMARK(name##_Up);                                                                                  \
    BENCHMARK(name##_Down)

LINE_BENCH(lines_nearest_gray, uint8_t, KepScaleGray, 1);
LINE_BENCH(lines_nearest_chunks, uint8_t, KepScaleChunks, 3);
LINE_BENCH(lines_nearest_gray16, uint16_t, KepScaleGray16, 1);
LINE_BENCH(lines_nearest_float, float, KepScaleFloat, 1);
LINE_BENCH(lines_bilinear_gray, uint8_t, KepScaleBilinearGray, 1);
LINE_BENCH(lines_bilinear_chunks, uint8_t, KepScaleBilinearChunks, 3);
LINE_BENCH(lines_bilinear_gray16, uint16_t, KepScaleBilinearLineGray16, 1);
LINE_BENCH(lines_bilinear_float, float, KepScaleBilinearLineFloat, 1);

void lines_blend_gray(benchmark::State &state) {
    // The input is made before the loop, so only the blend itself is timed.
    auto a = Noise<uint8_t>(kLength), b = Noise<uint8_t>(kLength);
    std::vector<uint8_t> out(kLength);
    for (auto _ : state) {
        KepScaleBilinear(out.data(), a.data(), b.data(), kLength, 77);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kLength / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(lines_blend_gray);

void lines_factor_gray(benchmark::State &state) {
    auto in = Noise<uint8_t>(kLength);
    std::vector<uint8_t> out(kLength * 3);
    for (auto _ : state) {
        // The third argument is the destination's length, 12,288 pixels, three for each source
        // pixel; the output buffer has exactly that size.
        KepScaleFactorGray(out.data(), in.data(), kLength * 3, 3);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the pixels written, three times those read, in keeping with the other rates here.
    state.counters["MP/s"] =
        benchmark::Counter(kLength * 3 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(lines_factor_gray);

}  // namespace
