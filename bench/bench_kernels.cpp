// Each row of the kernel tables on its own, on lines of 4,096 source
// pixels (the warp's rows: bench_warp_kernels.cpp), in destination pixels
// per second: the figures beside the rows
// (scripts/bench.sh kernels/ prints each row's gain over the row above).
// Rows the processor cannot run, or that the plan does not fit, are left
// out; KEP_CPU_LEVEL caps them as it caps the library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/bilevel_lines.h"
#include "engine/column_table.h"
#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/bands/bands.h"
#include "kernels/bands/bilevel.h"
#include "kernels/enlarge/bytes.h"
#include "kernels/enlarge/float.h"
#include "kernels/enlarge/words.h"
#include "kernels/halve/lines.h"
#include "kernels/mirror/pixels.h"
#include "kernels/nearest/columns.h"
#include "kernels/reduce/bilevel.h"
#include "kernels/reduce/bytes.h"
#include "kernels/reduce/float.h"
#include "kernels/reduce/words.h"
#include "kepimg.h"
#include "lines/line_plan.h"

namespace {

// The ratios below are worked out from this length in integers, so they round down: 4096 * 9 / 10
// gives 3,686 pixels and 4096 / 50 gives 81.
constexpr int32_t kLength = 4096;

// A label for the benchmark's name and the size it stands for. For the line kernels `destination`
// is the output width in pixels; RegisterBands reuses it for the number of source lines in a band.
struct Ratio {
    const char *name;
    int32_t destination;
};
// Slight reductions, the image benchmarks' two, and those past the blocks'
// limits, down to fifty whole pixels a step.
const Ratio kRatios[] = {
    {"0.9x", kLength * 9 / 10},    {"0.75x", kLength * 3 / 4}, {"0.5x", kLength / 2},
    {"0.37x", kLength * 37 / 100}, {"0.3x", kLength * 3 / 10}, {"0.22x", kLength * 22 / 100},
    {"0.2x", kLength / 5},         {"0.1x", kLength / 10},     {"0.02x", kLength / 50}};

// The image benchmarks' enlargements and a slight one.
const Ratio kEnlargements[] = {{"1.1x", kLength * 11 / 10}, {"1.5x", kLength * 3 / 2}, {"2x", kLength * 2}};

// Keeps a line plan together with the memory it was prepared in, so that neither outlives the
// other. The registering functions hold it by shared_ptr, so it is built once and never copied.
struct HeldPlan {
    HeldPlan(int32_t D, int32_t S, kep::LineLayout layout) : memory(kep::LinePlanBytes(D, S, layout)) {
        kep::PrepareLinePlan(&plan, memory.data(), D, S, layout);
    }
    // Sized by LinePlanBytes for the same D, S and layout that PrepareLinePlan gets; the three
    // arguments must stay the same in both calls. The vector is filled in the initializer list,
    // before the constructor's body hands out its address.
    std::vector<uint8_t> memory;
    kep::LinePlan plan;
};

// Every row of one table that the processor runs and the plan fits, on
// lines of `channels` samples a pixel.
template <typename Sample, typename Form, size_t N = sizeof(kRatios) / sizeof(kRatios[0])>
void RegisterTable(const char *operation, const Form *forms, size_t count, kep::LineLayout layout,
                   int channels, const Ratio (&ratios)[N] = kRatios) {
    for (const Ratio &ratio : ratios) {
        // One plan serves all rows of a ratio. It is made at registration because `fits` needs it,
        // and the copy of the shared_ptr in each benchmark's lambda keeps it alive after this
        // function has returned, when the benchmarks run.
        auto held = std::make_shared<HeldPlan>(ratio.destination, kLength, layout);
        for (size_t i = 0; i < count; ++i) {
            const Form &form = forms[i];
            // A row without a `fits` function takes any plan, so the pointer is tested before it
            // is called. The level test comes first and skips rows above the level in use.
            if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(held->plan))) continue;
            const std::string name = std::string("kernels/") + operation + "/" + ratio.name + "/" + form.name;
            benchmark::RegisterBenchmark(
                name.c_str(), [held, channels, run = form.run](benchmark::State &state) {
                    // Seeded anew in each benchmark, so the rows of a table work on the same input
                    // and their figures can be compared, whatever order or filter they run with.
                    std::mt19937 random(7);
                    // Lengths count samples, not pixels: an rgb line has 4096 * 3 = 12,288 of
                    // them. The 16 extra samples keep a row that touches a little past the end of
                    // its line inside the allocation.
                    std::vector<Sample> in(size_t(kLength) * channels + 16),
                        out(size_t(held->plan.D) * channels + 16);
                    // The cast keeps the low bits for bytes and words; for floats it gives whole
                    // values, so there are no NaNs or infinities in the input.
                    for (auto &v : in) v = static_cast<Sample>(random());
                    for (auto _ : state) {
                        run(held->plan, out.data(), in.data());
                        benchmark::DoNotOptimize(out.data());
                    }
                    // The library multiplies the value by the iterations and divides by the time.
                    // At 0.5x one call makes 2,048 pixels, or 0.002048 MP, so 1,000 calls in a
                    // millisecond show as 2,048 MP/s.
                    state.counters["MP/s"] =
                        benchmark::Counter(held->plan.D / 1e6, benchmark::Counter::kIsIterationInvariantRate);
                });
        }
    }
}

// The bilevel rows, on packed lines from a byte's top bit.
void RegisterBits() {
    size_t count = 0;
    const kep::ReduceBitsForm *forms = kep::ReduceBitsForms(&count);
    for (const Ratio &ratio : kRatios) {
        // As in RegisterTable, the plan is shared by the rows and kept alive by their lambdas.
        // This table has its own function because its rows take two more arguments, a 0 and a
        // scratch buffer.
        auto held = std::make_shared<HeldPlan>(ratio.destination, kLength, kep::LineLayout::kBilevel);
        for (size_t i = 0; i < count; ++i) {
            const kep::ReduceBitsForm &form = forms[i];
            if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(held->plan))) continue;
            const std::string name = std::string("kernels/reduce-bilevel/") + ratio.name + "/" + form.name;
            benchmark::RegisterBenchmark(name.c_str(), [held, run = form.run](benchmark::State &state) {
                std::mt19937 random(7);
                // The input holds eight pixels a byte, 4096 / 8 = 512 bytes and 16 to spare,
                // whereas the output has room for a whole byte per destination pixel. The scratch
                // buffer, a byte per source pixel and 32 more, is allocated outside the timed
                // loop.
                std::vector<uint8_t> in(kLength / 8 + 16), out(size_t(held->plan.D) + 16),
                    scratch(kLength + 32);
                for (auto &v : in) v = static_cast<uint8_t>(random());
                for (auto _ : state) {
                    run(held->plan, out.data(), in.data(), 0, scratch.data());
                    benchmark::DoNotOptimize(out.data());
                }
                state.counters["MP/s"] =
                    benchmark::Counter(held->plan.D / 1e6, benchmark::Counter::kIsIterationInvariantRate);
            });
        }
    }
}

// The band sums' rows: one band of 2, 4 and 16 lines (0.5x, 0.25x and
// 0.06x of the height) over lines of 4,096 samples, started, added and
// closed, in destination samples per second.
void RegisterBands() {
    // The four tables share the BandForm type, so one loop can serve them all; `forms` is the
    // function that returns a table and its row count, and `sampleBytes` decides how the input is
    // filled and how large the buffers are.
    struct Table {
        const char *name;
        size_t sampleBytes;
        const kep::BandForm *(*forms)(size_t *);
    };
    const Table tables[] = {{"bands-bytes", 1, kep::BandsBytesForms},
                            {"bands-gray16", 2, kep::BandsWordsForms},
                            {"bands-float", 4, kep::BandsFloatForms},
                            {"bands-bilevel", 1, kep::BandsBilevelForms}};
    // Here `destination` is the number of lines summed into one output line, not a width: 0.25x
    // means four lines.
    const Ratio heights[] = {{"0.5x", 2}, {"0.25x", 4}, {"0.06x", 16}};
    for (const Table &table : tables) {
        size_t count = 0;
        const kep::BandForm *forms = table.forms(&count);
        for (const Ratio &height : heights) {
            const int32_t lines = height.destination;
            // The first number is the band's total weight: 256 for every line but the last, which
            // counts 128. Four lines give 3 * 256 + 128 = 896. It must agree with the weights
            // passed in the timed loop, since `fits` judges the row by it.
            const kep::BandFacts facts{int64_t{lines - 1} * 256 + 128, size_t(kLength), false};
            for (size_t i = 0; i < count; ++i) {
                const kep::BandForm &form = forms[i];
                if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(facts))) continue;
                const std::string name =
                    std::string("kernels/") + table.name + "/" + height.name + "/" + form.name;
                const size_t bytes = table.sampleBytes;
                // The name tells bilevel apart, because its samples are one byte each, just like
                // those of bands-bytes. Renaming the table's entry means changing this string too.
                const bool bilevel = std::string(table.name) == "bands-bilevel";
                // `form.run` is a group of function pointers here, not a single function, and is
                // copied into the lambda as `s`. The input lines are made inside the benchmark, so
                // registering costs no memory for them.
                benchmark::RegisterBenchmark(
                    name.c_str(), [lines, bytes, bilevel, s = form.run](benchmark::State &state) {
                        std::mt19937 random(7);
                        std::vector<std::vector<uint8_t>> in(size_t(lines),
                                                             std::vector<uint8_t>(bytes * kLength));
                        for (auto &line : in)
                            for (size_t k = 0; k < kLength; ++k) {
                                // Floats of whole values (the sums' integer forms), or random bytes.
                                if (bytes == 4)
                                    reinterpret_cast<float *>(line.data())[k] = float(random() % 20000);
                                else if (bytes == 2)
                                    reinterpret_cast<uint16_t *>(line.data())[k] = uint16_t(random());
                                else line[k] = uint8_t(random());
                            }
                        // Zeroed once only, not per iteration: the start step is handed the first
                        // line and begins each band afresh.
                        std::vector<int64_t> sums(kLength + 2);
                        // The 32-bit sums use the storage of the 64-bit ones. Its 4,098 * 8 bytes
                        // have room for 8,196 narrow sums, more than the line needs.
                        auto *narrow = reinterpret_cast<int32_t *>(sums.data());
                        // `out` takes the closed line in the table's sample size. `packed` is used
                        // only by bilevel rows that leave bytes behind, and needs one bit per
                        // sample.
                        std::vector<uint8_t> out(bytes * kLength + 16), packed(kLength / 8 + 16);
                        // The same weight as in the facts above, worked out again because the
                        // lambda captures only `lines`. The largest, for 16 lines, is 15 * 256 +
                        // 128 = 3,968, so the cast to int32_t for the narrow close loses nothing.
                        const int64_t total = int64_t{lines - 1} * 256 + 128;
                        for (auto _ : state) {
                            // Each step is called only if the row has it, so a row can fill in the
                            // wide functions or the narrow ones and leave the others null. Start
                            // must come before add, and add before close, as all three work on the
                            // same sums.
                            if (s.start) s.start(sums.data(), in[0].data(), kLength, 256);
                            if (s.narrowStart) s.narrowStart(narrow, in[0].data(), kLength, 256);
                            for (int32_t j = 1; j + 1 < lines; ++j) {
                                if (s.add) s.add(sums.data(), in[size_t(j)].data(), kLength, 256);
                                if (s.narrowAdd) s.narrowAdd(narrow, in[size_t(j)].data(), kLength, 256);
                            }
                            // The last line is not added to the sums beforehand: close receives it
                            // directly with its weight of 128 and the total weight, and writes the
                            // output in the same pass.
                            const uint8_t *last = in[size_t(lines - 1)].data();
                            if (s.close) s.close(out.data(), sums.data(), last, kLength, 128, total);
                            if (s.narrowClose)
                                s.narrowClose(out.data(), narrow, last, kLength, 128, int32_t(total));
                            // Bilevel bytes are packed after, as the walk packs them.
                            if (bilevel && !s.packs)
                                kep::PackBilevelLine(packed.data(), out.data(), kLength,
                                                     kep::kBilevelReduceThreshold);
                            benchmark::DoNotOptimize(out.data());
                        }
                        // Counts the one line produced, whatever the band's height. A 16-line band
                        // reads 65,536 samples for its 4,096, so figures compare between rows of
                        // one height, not between heights.
                        state.counters["MP/s"] =
                            benchmark::Counter(kLength / 1e6, benchmark::Counter::kIsIterationInvariantRate);
                    });
            }
        }
    }
}

// The reversed copies, a line of 4,096 pixels of each size.
void RegisterMirror() {
    const char *const layouts[] = {"gray8", "gray16", "rgb", "quad"};
    // `size` is the pixel's size in bytes and also picks the name, so `layouts` must stay in order
    // of size: gray16 is second with 2 bytes, rgb third with 3.
    for (size_t size = 1; size <= 4; ++size) {
        size_t count = 0;
        const kep::MirrorForm *forms = kep::MirrorForms(size, &count);
        for (size_t i = 0; i < count; ++i) {
            if (forms[i].level > kep::CpuLevelInUse()) continue;
            const std::string name = std::string("kernels/mirror-") + layouts[size - 1] + "/" + forms[i].name;
            benchmark::RegisterBenchmark(name.c_str(), [size, run = forms[i].run](benchmark::State &state) {
                std::mt19937 random(7);
                // The buffers are sized in bytes, 12,288 for rgb, but the row is given the length
                // in pixels. There are no spare bytes here, so a row has to stay exactly within
                // its line.
                std::vector<uint8_t> in(size_t(kLength) * size), out(size_t(kLength) * size);
                for (auto &v : in) v = static_cast<uint8_t>(random());
                for (auto _ : state) {
                    run(out.data(), in.data(), kLength);
                    benchmark::DoNotOptimize(out.data());
                }
                state.counters["MP/s"] =
                    benchmark::Counter(kLength / 1e6, benchmark::Counter::kIsIterationInvariantRate);
            });
        }
    }
}

// The halvings, 4,096 destination pixels of each layout from two lines of
// twice that.
void RegisterHalve() {
    struct Layout {
        const char *name;
        int32_t type;
        size_t pixelBytes;
    };
    const Layout layouts[] = {{"gray8", KEP_TYPE_GRAY8, 1},
                              {"rgb", KEP_TYPE_RGB, 3},
                              {"quad", KEP_TYPE_QUAD, 4},
                              {"gray16", KEP_TYPE_GRAY16, 2},
                              {"float", KEP_TYPE_FLOAT, 4}};
    for (const Layout &layout : layouts) {
        size_t count = 0;
        const kep::HalveForm *forms = kep::HalveForms(layout.type, &count);
        for (size_t i = 0; i < count; ++i) {
            if (forms[i].level > kep::CpuLevelInUse()) continue;
            const std::string name = std::string("kernels/halve-") + layout.name + "/" + forms[i].name;
            benchmark::RegisterBenchmark(
                name.c_str(), [bytes = layout.pixelBytes, run = forms[i].run](benchmark::State &state) {
                    std::mt19937 random(7);
                    // Room for two source lines of 8,192 pixels at four bytes each, the widest
                    // layouts' size: 16,384 floats, or 65,536 bytes. Every layout uses this one
                    // buffer.
                    std::vector<float> values(2 * size_t(kLength) * 2);
                    // Made as floats so that the float rows average ordinary finite values; the
                    // other layouts read the same bytes as their pixels.
                    for (auto &v : values) v = static_cast<float>(random() % 100000) / 7.0f;
                    std::vector<uint8_t> out(size_t(kLength) * bytes);
                    const auto *top = reinterpret_cast<const uint8_t *>(values.data());
                    // The second line starts 32,768 bytes in for every layout. Narrower pixels
                    // fill only the front of each half: gray8 reads 8,192 bytes from either place.
                    const uint8_t *bottom = top + 2 * size_t(kLength) * 4;
                    for (auto _ : state) {
                        // The length is in destination pixels, so the row reads twice as many from
                        // each of the two lines.
                        run(out.data(), top, bottom, kLength);
                        benchmark::DoNotOptimize(out.data());
                    }
                    state.counters["MP/s"] =
                        benchmark::Counter(kLength / 1e6, benchmark::Counter::kIsIterationInvariantRate);
                });
        }
    }
}

// The nearest columns, lines of 4,096 source pixels to half, 0.37x, 1.5x
// and twice the width, the blocks planned as a call plans them.
void RegisterNearest() {
    struct Layout {
        const char *name;
        int32_t type;
        uint32_t pixelBytes;
    };
    const Layout layouts[] = {{"bilevel", KEP_TYPE_BILEVEL, 0},
                              {"gray8", KEP_TYPE_GRAY8, 1},
                              {"rgb", KEP_TYPE_RGB, 3},
                              {"quad", KEP_TYPE_QUAD, 4}};
    const Ratio ratios[] = {
        {"0.37x", kLength * 37 / 100}, {"0.5x", kLength / 2}, {"1.5x", kLength * 3 / 2}, {"2x", kLength * 2}};
    // `columns` holds raw pointers into `table` and `blocks`, so the vectors live beside it and
    // must not be resized once their addresses are stored. The shared_ptr in the lambdas keeps the
    // whole set alive until the last benchmark using it is gone.
    struct Held {
        std::vector<uint32_t> table;
        std::vector<kep::ColumnBlock> blocks;
        std::vector<kep::BitBlock> bits;
        kep::NearestColumns columns;
    };
    for (const Layout &layout : layouts)
        for (const Ratio &ratio : ratios) {
            const uint32_t W = kLength, Wd = static_cast<uint32_t>(ratio.destination);
            auto held = std::make_shared<Held>();
            held->table.resize(Wd);
            kep::FillColumnTable(held->table.data(), layout.type, Wd, W, 0);
            // Starts with no blocks of either kind; the branches below fill in the plan that suits
            // the layout. The table has to be filled before this point's planning calls, which
            // read it.
            held->columns = kep::NearestColumns{layout.type,        layout.pixelBytes, W, Wd,
                                                held->table.data(), nullptr,           0, 0,
                                                kep::BitBlockPlan{}};
            // Bilevel lines get bit blocks, planned with the source line's length in bytes, (4096
            // + 7) / 8 = 512. Other layouts get column blocks.
            if (layout.type == KEP_TYPE_BILEVEL) {
                held->bits.resize(kep::BitBlockCapacity(Wd));
                held->columns.bits =
                    kep::PlanBitBlocks(held->bits.data(), held->table.data(), Wd, (W + 7) / 8);
            } else {
                // The vector is sized to the capacity for this width, while `blockCount` takes the
                // number that the planning call returns. The same call sets `blocksCover` through
                // its last argument.
                held->blocks.resize(kep::ColumnBlockCapacity(layout.pixelBytes, Wd));
                held->columns.blocks = held->blocks.data();
                held->columns.blockCount = kep::PlanColumnBlocks(held->blocks.data(), held->blocks.size(),
                                                                 held->table.data(), layout.pixelBytes, Wd, W,
                                                                 &held->columns.blocksCover);
            }
            size_t count = 0;
            const kep::NearestForm *forms = kep::NearestForms(layout.type, &count);
            for (size_t i = 0; i < count; ++i) {
                const kep::NearestForm &form = forms[i];
                // `fits` is given the finished columns, so the planning above must be done before
                // any row is chosen.
                if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(held->columns))) continue;
                const std::string name =
                    std::string("kernels/nearest-") + layout.name + "/" + ratio.name + "/" + form.name;
                // A pixel size of 0 marks bilevel, whose lines round up to whole bytes: 1,515
                // pixels at 0.37x take (1515 + 7) / 8 = 190 bytes.
                const size_t inBytes = layout.pixelBytes ? size_t(W) * layout.pixelBytes : (W + 7) / 8;
                const size_t outBytes = layout.pixelBytes ? size_t(Wd) * layout.pixelBytes : (Wd + 7) / 8;
                benchmark::RegisterBenchmark(
                    name.c_str(), [held, inBytes, outBytes, run = form.run](benchmark::State &state) {
                        std::mt19937 random(7);
                        std::vector<uint8_t> in(inBytes), out(outBytes);
                        for (auto &v : in) v = static_cast<uint8_t>(random());
                        for (auto _ : state) {
                            run(held->columns, out.data(), in.data(), 0);
                            benchmark::DoNotOptimize(out.data());
                        }
                        state.counters["MP/s"] = benchmark::Counter(
                            held->columns.Wd / 1e6, benchmark::Counter::kIsIterationInvariantRate);
                    });
            }
        }
}

// `count` is reused throughout: each call that fetches a table overwrites it, so the matching
// registration has to follow before the next fetch. The sample type, the layout and the number of
// channels must also agree, as they set the buffers' size and the plan the row runs on.
void RegisterAll() {
    RegisterBits();
    RegisterBands();
    RegisterMirror();
    RegisterHalve();
    RegisterNearest();
    size_t count = 0;
    const kep::ReduceWordsForm *words = kep::ReduceWordsForms(&count);
    RegisterTable<uint16_t>("reduce-gray16", words, count, kep::LineLayout::kGray16, 1);
    const kep::ReduceBytesForm *gray = kep::ReduceGrayForms(&count);
    RegisterTable<uint8_t>("reduce-gray8", gray, count, kep::LineLayout::kGray8, 1);
    const kep::ReduceBytesForm *rgb = kep::ReduceRgbForms(&count);
    RegisterTable<uint8_t>("reduce-rgb", rgb, count, kep::LineLayout::kRgb, 3);
    const kep::ReduceBytesForm *quad = kep::ReduceQuadForms(&count);
    RegisterTable<uint8_t>("reduce-quad", quad, count, kep::LineLayout::kQuad, 4);
    const kep::ReduceFloatForm *floats = kep::ReduceFloatForms(&count);
    RegisterTable<float>("reduce-float", floats, count, kep::LineLayout::kFloat, 1);
    const kep::EnlargeBytesForm *up = kep::EnlargeGrayForms(&count);
    // The enlarging tables replace the default reductions with kEnlargements, so their plans have
    // destinations longer than the source, from 4,505 to 8,192 pixels.
    RegisterTable<uint8_t>("enlarge-gray8", up, count, kep::LineLayout::kGray8, 1, kEnlargements);
    up = kep::EnlargeRgbForms(&count);
    RegisterTable<uint8_t>("enlarge-rgb", up, count, kep::LineLayout::kRgb, 3, kEnlargements);
    const kep::EnlargeWordsForm *upWords = kep::EnlargeWordsForms(&count);
    RegisterTable<uint16_t>("enlarge-gray16", upWords, count, kep::LineLayout::kGray16, 1, kEnlargements);
    const kep::EnlargeFloatForm *upFloats = kep::EnlargeFloatForms(&count);
    RegisterTable<float>("enlarge-float", upFloats, count, kep::LineLayout::kFloat, 1, kEnlargements);
}

// Initializing this constant registers the benchmarks during static initialization. RegisterAll
// returns nothing, so the comma supplies the value.
const bool kRegistered = (RegisterAll(), true);

}  // namespace
