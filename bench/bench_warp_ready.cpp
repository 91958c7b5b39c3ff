// The warp alone at sides of 512, 4,096 and 16,384 pixels: rotation by 30
// degrees and the keystone written into a destination made and touched once
// before the loop, so that neither the store's clearing of a released block
// nor the system's first touch of a fresh one (blocks above the store's pool
// come straight from the system) is in the figure: the cost of a pixel of
// the warp itself, which is to stay flat as the picture outgrows the caches.
//
// Names are "kernels/warp-ready/<operation>/<layout>/<side>/<threads>"
// (threads 1 or all); "MP/s" counts destination pixels, by the wall clock.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench_images.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "warp/quad_warp.h"
#include "warp/warp_source.h"

namespace {

// operation 0: the corners of a 30-degree turn, shifted to start at 0;
// 1: the keystone of bench_operations.cpp.
kep::Quad TargetOf(int32_t operation, int32_t side, int32_t *width, int32_t *height) {
    const int32_t last = side - 1;
    if (operation == 1) {
        *width = *height = side;
        return kep::Quad{{{side / 8, 0}, {0, last}, {last, last}, {last - side / 8, 0}}};
    }
    const double c = 0.8660254037844386, n = 0.5;
    auto at = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    const kep::Quad d{{{0, at(last * n)},
                       {at(last * n), at(last * (n + c))},
                       {at(last * (c + n)), at(last * c)},
                       {at(last * c), 0}}};
    *width = at(last * (c + n)) + 1;
    *height = at(last * (n + c)) + 1;
    return d;
}

void RunWarp(benchmark::State &state, int32_t operation, int32_t type, size_t pixelBytes, int32_t side,
             int threads) {
    int32_t width = 0, height = 0;
    const kep::Quad d = TargetOf(operation, side, &width, &height);
    const int32_t source = bench::PatternImage(type, side);
    const int32_t target = source < 0 ? -1 : ImgCreate(width, height, type, 0);
    if (target < 0) {
        if (source >= 0) ImgDestroy(source);
        state.SkipWithError("no memory for the images");
        return;
    }
    for (int32_t y = 0; y < height; ++y) std::memset(ImgLine(target, y), 1, pixelBytes * width);
    kep::WarpJob job{};
    const uint16_t frame[2] = {static_cast<uint16_t>(side), static_cast<uint16_t>(side)};
    kep::FillWarpSource(source, frame, job);
    job.destWidth = width;
    job.destHeight = height;
    const kep::Quad s{{{0, 0}, {0, side - 1}, {side - 1, side - 1}, {side - 1, 0}}};
    const int32_t before = KrnSetWorkers(threads);
    for (auto _ : state) {
        if (const int32_t result = kep::WarpImage(source, &s, target, &d, job, nullptr)) {
            state.SkipWithError(("error " + std::to_string(result)).c_str());
            break;
        }
    }
    KrnSetWorkers(before);
    ImgDestroy(target);
    ImgDestroy(source);
    state.counters["MP/s"] =
        benchmark::Counter(double(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterAll() {
    const struct {
        const char *name;
        int32_t type;
        size_t bytes;
    } layouts[] = {{"gray8", KEP_TYPE_GRAY8, 1},
                   {"rgb", KEP_TYPE_RGB, 3},
                   {"gray16", KEP_TYPE_GRAY16, 2},
                   {"float", KEP_TYPE_FLOAT, 4}};
    const char *operations[2] = {"rotate-30", "keystone"};
    for (int32_t operation = 0; operation < 2; ++operation)
        for (const auto &layout : layouts)
            for (const int32_t side : {512, 4096, 16384})
                for (const int threads : {1, 0}) {
                    const std::string name = std::string("kernels/warp-ready/") + operations[operation] +
                                             "/" + layout.name + "/" + std::to_string(side) +
                                             (threads == 1 ? "/1" : "/all");
                    const int32_t type = layout.type;
                    const size_t bytes = layout.bytes;
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) {
                        RunWarp(s, operation, type, bytes, side, threads);
                    })->UseRealTime();
                }
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
