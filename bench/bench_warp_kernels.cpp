// The rows of the warp's blend tables for gray8, rgb and bilevel pixels on
// their own, on the spans of a 1, a 5 and a 30 degree turn of a 512-pixel square
// source (64 lines of it, each crossing the source), in destination pixels
// per second: the figures beside the rows (scripts/bench.sh
// kernels/warp-blend-).  The source stays in the caches, so the rows' own
// work is timed.  Rows the processor cannot run are left out.
//
//   RegisterGroupBlends: the benchmarks, registered with the program's others
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "kernels/warp/group_blend.h"

namespace {

constexpr int32_t kSide = 512, kLines = 64;

struct Source {
    int32_t image = -1, access = -1;
    ~Source() {
        if (access >= 0) ImgClose(access);
        if (image >= 0) ImgDestroy(image);
    }
};

// Spans that start on the left edge, further down for each line, and walk
// the source at `degrees`, as a turn's destination lines do.
std::vector<std::vector<kep::SpanEntry>> TurnSpans(double degrees) {
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    std::vector<std::vector<kep::SpanEntry>> spans;
    for (int32_t k = 0; k < kLines; ++k) {
        std::vector<kep::SpanEntry> span;
        const double x0 = 0.25, y0 = 4.0 * k + 0.5;
        for (int32_t t = 0;; ++t) {
            const double x = x0 + t * c, y = y0 + t * s;
            if (x >= kSide - 1 || y >= kSide - 1) break;
            const auto sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
            span.push_back(
                {sx, static_cast<int32_t>((x - sx) * 128), sy, static_cast<int32_t>((y - sy) * 128)});
        }
        spans.push_back(span);
    }
    return spans;
}

void RegisterLayout(const char *layout, int32_t type, size_t pixelBytes, const kep::SpanBlendForm *forms,
                    size_t count) {
    auto source = std::make_shared<Source>();
    source->image = ImgCreate(kSide, kSide, type, 0);
    if (source->image < 0) return;
    source->access = ImgOpen(source->image, IMG_READ_WRITE, nullptr);
    std::mt19937 random(7);
    const size_t lineBytes = type == KEP_TYPE_BILEVEL ? kSide / 8 : kSide * pixelBytes;
    for (int32_t y = 0; y < kSide; ++y) {
        uint8_t *line = ImgLine(source->access, y);
        for (size_t i = 0; i < lineBytes; ++i) line[i] = static_cast<uint8_t>(random());
    }
    for (double degrees : {1.0, 5.0, 30.0}) {
        auto spans = std::make_shared<std::vector<std::vector<kep::SpanEntry>>>(TurnSpans(degrees));
        for (size_t i = 0; i < count; ++i) {
            const kep::SpanBlendForm &form = forms[i];
            if (form.level > kep::CpuLevelInUse()) continue;
            const std::string name = std::string("kernels/warp-blend-") + layout + "/" +
                                     std::to_string(static_cast<int>(degrees)) + "deg/" + form.name;
            benchmark::RegisterBenchmark(
                name.c_str(), [source, spans, pixelBytes, run = form.run](benchmark::State &state) {
                    const kep::SpanSource from{source->access, kSide - 1, kSide - 1};
                    std::vector<uint8_t> out(4 * size_t(kSide) * 2 + 16);
                    int64_t pixels = 0;
                    for (const auto &span : *spans) pixels += static_cast<int64_t>(span.size());
                    for (auto _ : state) {
                        for (const auto &span : *spans) {
                            kep::SourceLines lines;
                            const auto xs = static_cast<int32_t>(span.size()) - 1;
                            run(out.data() + pixelBytes * static_cast<size_t>(xs), span.data(), 0, xs, from,
                                lines);
                        }
                        benchmark::DoNotOptimize(out.data());
                    }
                    state.counters["MP/s"] = benchmark::Counter(
                        static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
                });
        }
    }
}

void RegisterGroupBlends() {
    size_t count;
    const kep::SpanBlendForm *forms = kep::Gray8BlendForms(&count);
    RegisterLayout("gray8", KEP_TYPE_GRAY8, 1, forms, count);
    forms = kep::RgbBlendForms(&count);
    RegisterLayout("rgb", KEP_TYPE_RGB, 3, forms, count);
    forms = kep::BilevelBlendForms(&count);
    RegisterLayout("bilevel", KEP_TYPE_BILEVEL, 0, forms, count);
}

const bool kRegistered = (RegisterGroupBlends(), true);

}  // namespace
