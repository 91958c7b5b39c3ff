// The rows of the warp's tables on their own, in destination pixels per
// second: the figures beside the rows.  Rows the processor cannot run are
// left out.
//   - The blends of gray8, rgb, bilevel and float pixels (scripts/bench.sh
//     kernels/warp-blend-), on the spans of a 1, a 5 and a 30 degree turn of
//     a 512-pixel square source, 64 lines of it, each crossing the source.
//     The source stays in the caches, so the rows' own work is timed.
//   - The mapping's entry forms (kernels/warp-mapping), on every line of a
//     30 degree turn and of a keystone of a 1,024-pixel square, mapped as
//     the line loop maps them (four lines at a time where the form steps
//     lines together).
//
//   RegisterGroupBlends / RegisterEntryForms: the benchmarks, registered
//     with the program's others
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "kernels/warp/float_blend.h"
#include "kernels/warp/group_blend.h"
#include "warp/mapping_solver.h"
#include "warp/quad_warp.h"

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

// Random bytes, or for float pixels random values in 0 ... 1.
void Fill(uint8_t *line, size_t bytes, int32_t type, std::mt19937 &random) {
    if (type != KEP_TYPE_FLOAT) {
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(random());
        return;
    }
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const float f = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        std::memcpy(line + i, &f, 4);
    }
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
        Fill(ImgLine(source->access, y), lineBytes, type, random);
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
    forms = kep::FloatBlendForms(&count);
    RegisterLayout("float", KEP_TYPE_FLOAT, 4, forms, count);
}

struct Mapping {
    kep::WarpState state{};
    kep::WarpJob job{};
    kep::Quad d{};
};

// The source square turned by 30 degrees about its centre (an affine map:
// its denominators are 1), or stretched onto a keystone.
std::shared_ptr<Mapping> MappingOf(bool turn) {
    constexpr int32_t kSquare = 1024;
    auto m = std::make_shared<Mapping>();
    const kep::Quad s{{{0, 0}, {0, kSquare - 1}, {kSquare - 1, kSquare - 1}, {kSquare - 1, 0}}};
    if (turn) {
        const double c = std::cos(M_PI / 6), n = std::sin(M_PI / 6), h = (kSquare - 1) / 2.0;
        const double reach = h * (c + n);  // the turned square's half width
        for (int32_t k = 0; k < 4; ++k) {
            const double x = s.p[k].x - h, y = s.p[k].y - h;
            m->d.p[k] = kep::Point{static_cast<int32_t>(std::lround(c * x + n * y + reach)),
                                   static_cast<int32_t>(std::lround(-n * x + c * y + reach))};
        }
        // Destination to source: the inverse turn.
        kep::PerspectiveMap &map = m->state.map;
        map.dX = map.dY = 0.0;
        map.uX = c;
        map.uY = -n;
        map.uConst = h - c * reach + n * reach;
        map.vX = n;
        map.vY = c;
        map.vConst = h - n * reach - c * reach;
        m->job.destWidth = m->job.destHeight = static_cast<int32_t>(2 * reach) + 1;
    } else {
        m->d = kep::Quad{{{150, 0}, {0, kSquare - 1}, {kSquare - 1, kSquare - 1}, {kSquare - 151, 0}}};
        if (kep::SolveMapping(m->d.p, s.p, 4, &m->state.map) != 0) return nullptr;
        m->job.destWidth = m->job.destHeight = kSquare;
    }
    m->job.frameHeight = kSquare;
    m->job.validRect[2] = m->job.validRect[3] = kSquare - 1;
    return m;
}

void RegisterEntryForms() {
    size_t count;
    const kep::EntryFormRow *rows = kep::EntryForms(&count);
    for (bool turn : {true, false}) {
        const std::shared_ptr<Mapping> m = MappingOf(turn);
        if (!m) continue;
        for (size_t i = 0; i < count; ++i) {
            if (rows[i].level > kep::CpuLevelInUse()) continue;
            const std::string name =
                std::string("kernels/warp-mapping/") + (turn ? "30deg/" : "keystone/") + rows[i].name;
            benchmark::RegisterBenchmark(name.c_str(), [m, form = rows[i].run](benchmark::State &state) {
                const auto columns = static_cast<size_t>(m->job.destWidth);
                constexpr int32_t n = kep::kMappedLines;
                std::vector<kep::SpanEntry> entries(n * columns);
                std::vector<kep::Span> spans(n * columns);
                kep::SpanEntry *entrySets[n];
                kep::Span *spanSets[n];
                for (int32_t j = 0; j < n; ++j) {
                    entrySets[j] = entries.data() + j * columns;
                    spanSets[j] = spans.data() + j * columns;
                }
                const bool together = kep::LinesStepTogether(form, m->state.map);
                for (auto _ : state) {
                    for (int32_t y = m->job.destHeight - 1; y >= n - 1; y -= n) {
                        int32_t counts[n];
                        if (together) {
                            const int32_t ys[n] = {y, y - 1, y - 2, y - 3};
                            kep::MapScanLinesWith(form, m->state, m->job, m->d, ys, entrySets, spanSets,
                                                  counts);
                        } else {
                            for (int32_t j = 0; j < n; ++j)
                                counts[j] = kep::MapScanLineWith(form, m->state, m->job, entrySets[j],
                                                                 spanSets[j], m->d, y - j);
                        }
                        benchmark::DoNotOptimize(counts);
                    }
                }
                state.counters["MP/s"] = benchmark::Counter(
                    static_cast<double>(m->job.destWidth) * (m->job.destHeight / n * n) / 1e6,
                    benchmark::Counter::kIsIterationInvariantRate);
            });
        }
    }
}

const bool kRegistered = (RegisterGroupBlends(), RegisterEntryForms(), true);

}  // namespace
