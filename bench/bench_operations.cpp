// Image-level operations: ours, OpenCV and libvips (each when built with it)
// on one thread and at their default threading, and a memcpy of the source
// bytes as the memory's yardstick.
//
// Names are "<operation>/<layout>/<who>" (who: ours, ours-all, opencv,
// opencv-all, vips, vips-all, memcpy); the "MP/s" counter counts source
// pixels for the orientation codes and destination pixels otherwise.  Every
// benchmark here is timed by the wall clock: the -all runs, and libvips even
// on one worker, compute on threads other than the timing one, whose CPU time
// would leave their work out.
//
// All sides are timed alike, and every source is a store image.  Ours makes
// its destination and destroys it inside the timed loop: the store takes a
// block from its pool of cleared blocks and clears a released one before
// pooling it, so that clearing is counted.  OpenCV writes into a ready
// destination made once before the loop in the same store, so both sides
// write into blocks of the same kind, with the same page policy (the store
// asks for 2 MiB pages for blocks of 4 MiB and more), reused from one
// iteration to the next (ours after one untimed call, which makes the first
// block).  libvips wraps the same source memory
// (vips_image_new_from_memory), builds its pipeline each iteration and
// computes it with vips_image_write() into a ready store destination wrapped
// the same way, with its operation cache off; before timing, that this
// writes into the ready block (and, for the orientations, gives our bytes) is
// checked once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_images.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

#ifdef KEP_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#ifdef KEP_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kOrientSide = 8192;
constexpr int32_t kSide = 4096;

void SetRate(benchmark::State &state, double pixels) {
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef KEP_BENCH_NO_WORKERS
// An older tree's library (scripts/bench.sh --before) works on one thread.
int32_t KrnSetWorkers(int32_t) { return 1; }
int32_t KrnWorkers() { return 1; }
#endif

// The family's default, read before any benchmark sets its own: KEP_THREADS
// when set, else one per processor.  The peers' defaults follow their own
// settings the same way (OpenCV's the processors the process may use,
// libvips' VIPS_CONCURRENCY), so a run confined to a few cores gives each
// side those cores by KEP_THREADS and VIPS_CONCURRENCY.
const int32_t kDefaultWorkers = KrnWorkers();

// `threads` 1, or 0 for the family's default.
template <class Operation>
void RunOurs(benchmark::State &state, double pixels, int threads, Operation operation) {
    const int32_t before = KrnSetWorkers(threads == 1 ? 1 : kDefaultWorkers);
    // One call before timing, as the peers' destination is made before
    // theirs: the first call's destination is fresh memory, whose first touch
    // (the kernel clearing new 2 MiB pages) cost 30-60 times the call itself
    // on this machine's 4096^2 mirror, and a cell that slow is timed on that
    // one iteration alone.  From then on the store's pool holds the block.
    const int32_t warm = operation();
    if (warm >= 0) ImgDestroy(warm);
    for (auto _ : state) {
        int32_t result = operation();
        if (result < 0) {
            state.SkipWithError(("error " + std::to_string(result)).c_str());
            return;
        }
        // Timed: releasing the destination is part of making one.
        ImgDestroy(result);
    }
    KrnSetWorkers(before);
    SetRate(state, pixels);
}

// KEP_BENCH_OURS_ONLY=1 registers only ours: scripts/bench.sh --before times
// an older tree's library so, and takes the peers from this tree's run.
bool OursOnly() {
    static const bool only = [] {
        const char *text = std::getenv("KEP_BENCH_OURS_ONLY");
        return text != nullptr && std::strcmp(text, "1") == 0;
    }();
    return only;
}

// Registers one of ours on one thread and at the family's default (an older
// library without workers: on one thread only).
template <class Run>
void RegisterOurs(const std::string &name, Run run) {
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [run](benchmark::State &s) {
        run(s, 1);
    })->UseRealTime();
#ifndef KEP_BENCH_NO_WORKERS
    benchmark::RegisterBenchmark((name + "/ours-all").c_str(), [run](benchmark::State &s) {
        run(s, 0);
    })->UseRealTime();
#endif
}

void RunMemcpy(benchmark::State &state, int32_t type, int32_t side) {
    int32_t source = bench::SourceImage(type, side);
    size_t bytes = bench::LineBytes(type, side);
    // memcpy at its best: the target sits at the source's offset within a
    // page, so that no store falsely aliases a later load 4 KB away.
    std::vector<uint8_t> area(bytes * static_cast<size_t>(side) + 4096);
    const uintptr_t shift =
        (reinterpret_cast<uintptr_t>(ImgLine(source, 0)) - reinterpret_cast<uintptr_t>(area.data())) & 4095u;
    uint8_t *target = area.data() + shift;
    for (auto _ : state) {
        for (int32_t y = 0; y < side; ++y)
            std::memcpy(target + static_cast<size_t>(y) * bytes, ImgLine(source, y), bytes);
        benchmark::DoNotOptimize(target);
    }
    SetRate(state, double(side) * side);
}

#ifdef KEP_BENCH_OPENCV
int CvType(int32_t type) {
    switch (type) {
    case 1: return CV_8UC1;
    case 3: return CV_8UC3;
    case 6: return CV_16UC1;
    case 5: return CV_32FC1;
    default: return -1;
    }
}

cv::Mat CvView(int32_t image, int32_t type, int32_t side) {
    int32_t stride = 0;
    ImgGetInfo(image, IMG_INFO_LINE_BYTES, 0, 0, &stride);
    return cv::Mat(side, side, CvType(type), ImgLine(image, 0), static_cast<size_t>(stride));
}

// `threads` 1, or 0 for OpenCV's default (every processor).  The destination
// of width x height is a store image made once, so OpenCV's create() keeps it.
template <class Operation>
void RunOpenCv(benchmark::State &state, double pixels, int32_t type, int32_t width, int32_t height,
               int threads, Operation operation) {
    const int before = cv::getNumThreads();
    cv::setNumThreads(threads == 1 ? 1 : -1);
    int32_t target = ImgCreate(width, height, type, 0);
    int32_t stride = 0;
    ImgGetInfo(target, IMG_INFO_LINE_BYTES, 0, 0, &stride);
    cv::Mat ready(height, width, CvType(type), ImgLine(target, 0), static_cast<size_t>(stride));
    for (auto _ : state) {
        cv::Mat result = ready;
        operation(result);
        if (result.data != ready.data) {
            state.SkipWithError("OpenCV made a destination of its own");
            break;
        }
        benchmark::DoNotOptimize(result.data);
    }
    ImgDestroy(target);
    cv::setNumThreads(before);
    SetRate(state, pixels);
}

// Registers an OpenCV benchmark on one thread and at its default threading.
template <class Run>
void RegisterOpenCv(const std::string &name, Run run) {
    if (OursOnly()) return;
    benchmark::RegisterBenchmark((name + "/opencv").c_str(), [run](benchmark::State &s) {
        run(s, 1);
    })->UseRealTime();
    benchmark::RegisterBenchmark((name + "/opencv-all").c_str(), [run](benchmark::State &s) {
        run(s, 0);
    })->UseRealTime();
}
#endif

#ifdef KEP_BENCH_VIPS
// libvips runs a lazy pipeline: each iteration builds it on the wrapped
// source and computes it into the ready destination, wrapped as a memory
// image, which vips_image_write() fills region by region on its workers.
// The operation cache is off, so no iteration reuses an earlier one's pixels.
bool VipsReady() {
    static const bool ready = [] {
        if (VIPS_INIT("kepxfm_bench") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    return ready;
}

VipsBandFormat VipsFormatOf(int32_t type) {
    switch (type) {
    case 1:
    case 3: return VIPS_FORMAT_UCHAR;
    case 6: return VIPS_FORMAT_USHORT;
    case 5: return VIPS_FORMAT_FLOAT;
    default: return VIPS_FORMAT_NOTSET;
    }
}

// libvips has no line stride: the store image must have packed lines.
VipsImage *VipsView(int32_t image, int32_t type, int32_t width, int32_t height) {
    int32_t stride = 0;
    ImgGetInfo(image, IMG_INFO_LINE_BYTES, 0, 0, &stride);
    const size_t bytes = bench::LineBytes(type, width);
    if (static_cast<size_t>(stride) != bytes) return nullptr;
    return vips_image_new_from_memory(ImgLine(image, 0), bytes * static_cast<size_t>(height), width, height,
                                      type == 3 ? 3 : 1, VipsFormatOf(type));
}

// `threads` 1, or 0 for libvips' default concurrency (every processor).
// `build` makes the pipeline from the wrapped source: int(VipsImage *, VipsImage **).
// `expected`, when not -1, is our result, which libvips' must equal.
template <class Build>
void RunVips(benchmark::State &state, double pixels, int32_t type, int32_t side, int32_t width,
             int32_t height, int threads, Build build, int32_t expected = -1) {
    if (!VipsReady()) {
        state.SkipWithError("libvips did not start");
        return;
    }
    const int before = vips_concurrency_get();
    vips_concurrency_set(threads == 1 ? 1 : 0);
    int32_t target = ImgCreate(width, height, type, 0);
    VipsImage *source = VipsView(bench::SourceImage(type, side), type, side, side);
    VipsImage *check = VipsView(target, type, width, height);
    const size_t bytes = bench::LineBytes(type, width) * static_cast<size_t>(height);
    // Once, untimed: the pipeline gives the destination's size and, written
    // into the ready buffer, the same bytes libvips makes in its own memory.
    std::string error;
    if (!source || !check) {
        error = "store lines not packed";
    } else {
        VipsImage *out = nullptr;
        void *own = nullptr;
        size_t ownBytes = 0;
        if (build(source, &out) != 0) error = vips_error_buffer();
        else if (out->Xsize != width || out->Ysize != height) error = "libvips made another size";
        else if (vips_image_write(out, check) != 0 || !(own = vips_image_write_to_memory(out, &ownBytes)))
            error = vips_error_buffer();
        else if (ownBytes != bytes || std::memcmp(own, ImgLine(target, 0), bytes) != 0)
            error = "libvips wrote elsewhere";
        for (int32_t y = 0; error.empty() && expected >= 0 && y < height; ++y)
            if (std::memcmp(ImgLine(expected, y), ImgLine(target, y), bench::LineBytes(type, width)) != 0)
                error = "other pixels than ours";
        g_free(own);
        if (out) g_object_unref(out);
    }
    if (check) g_object_unref(check);
    if (error.empty()) {
        for (auto _ : state) {
            VipsImage *out = nullptr;
            VipsImage *ready = VipsView(target, type, width, height);
            const int failed = build(source, &out) != 0 || vips_image_write(out, ready) != 0;
            if (out) g_object_unref(out);
            g_object_unref(ready);
            if (failed) {
                error = vips_error_buffer();
                break;
            }
            benchmark::DoNotOptimize(ImgLine(target, 0));
        }
    }
    if (!error.empty()) {
        vips_error_clear();
        state.SkipWithError(("libvips: " + error).c_str());
    }
    if (source) g_object_unref(source);
    ImgDestroy(target);
    vips_concurrency_set(before);
    SetRate(state, pixels);
}

// Registers a libvips benchmark on one thread and at its default concurrency.
template <class Run>
void RegisterVips(const std::string &name, Run run) {
    if (OursOnly()) return;
    benchmark::RegisterBenchmark((name + "/vips").c_str(), [run](benchmark::State &s) {
        run(s, 1);
    })->UseRealTime();
    benchmark::RegisterBenchmark((name + "/vips-all").c_str(), [run](benchmark::State &s) {
        run(s, 0);
    })->UseRealTime();
}
#endif

struct Orientation {
    const char *name;
    int32_t code;
};
const Orientation kOrientations[] = {{"mirror", 1},    {"flip", 2},       {"transpose", 3},
                                     {"turn-left", 4}, {"turn-right", 5}, {"half-turn", 6}};

struct Factor {
    const char *name;
    double factor;
};
const Factor kFactors[] = {{"2x", 2.0}, {"1.5x", 1.5}, {"0.5x", 0.5}, {"0.37x", 0.37}};

// memcpy of the orientations' and the other operations' sources.
void RegisterMemcpy(int32_t type, const std::string &suffix) {
    benchmark::RegisterBenchmark(("memcpy-orient" + suffix + "/memcpy").c_str(), [type](benchmark::State &s) {
        RunMemcpy(s, type, kOrientSide);
    })->UseRealTime();
    benchmark::RegisterBenchmark(("memcpy" + suffix + "/memcpy").c_str(), [type](benchmark::State &s) {
        RunMemcpy(s, type, kSide);
    })->UseRealTime();
}

void RegisterAll() {
    for (const auto &layout : bench::kLayouts) {
        const int32_t type = layout.type;
        const std::string suffix = std::string("/") + layout.name;
        if (!OursOnly()) RegisterMemcpy(type, suffix);

        for (const auto &o : kOrientations) {
            int32_t code = o.code;
            RegisterOurs(std::string("orient-") + o.name + suffix,
                         [type, code](benchmark::State &s, int threads) {
                             int32_t source = bench::SourceImage(type, kOrientSide);
                             RunOurs(s, double(kOrientSide) * kOrientSide, threads,
                                     [&] { return KepOrient(source, code, nullptr); });
                         });
#ifdef KEP_BENCH_VIPS
            // libvips has no transpose: a quarter turn then a mirror, one pipeline.
            if (VipsFormatOf(type) != VIPS_FORMAT_NOTSET)
                RegisterVips(
                    std::string("orient-") + o.name + suffix, [type, code](benchmark::State &s, int threads) {
                        int32_t source = bench::SourceImage(type, kOrientSide);
                        int32_t ours = KepOrient(source, code, nullptr);
                        RunVips(
                            s, double(kOrientSide) * kOrientSide, type, kOrientSide, kOrientSide, kOrientSide,
                            threads,
                            [code](VipsImage *in, VipsImage **out) {
                                switch (code) {
                                case 1: return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
                                case 2: return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
                                case 3: {
                                    VipsImage *turned = nullptr;
                                    if (vips_rot(in, &turned, VIPS_ANGLE_D90, nullptr) != 0) return -1;
                                    int result = vips_flip(turned, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
                                    g_object_unref(turned);
                                    return result;
                                }
                                case 4: return vips_rot(in, out, VIPS_ANGLE_D270, nullptr);
                                case 5: return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
                                default: return vips_rot(in, out, VIPS_ANGLE_D180, nullptr);
                                }
                            },
                            ours);
                        ImgDestroy(ours);
                    });
#endif
#ifdef KEP_BENCH_OPENCV
            if (CvType(type) < 0) continue;
            RegisterOpenCv(
                std::string("orient-") + o.name + suffix, [type, code](benchmark::State &s, int threads) {
                    cv::Mat source = CvView(bench::SourceImage(type, kOrientSide), type, kOrientSide);
                    RunOpenCv(s, double(kOrientSide) * kOrientSide, type, kOrientSide, kOrientSide, threads,
                              [&](cv::Mat &out) {
                                  switch (code) {
                                  case 1: cv::flip(source, out, 1); break;
                                  case 2: cv::flip(source, out, 0); break;
                                  case 3: cv::transpose(source, out); break;
                                  case 4: cv::rotate(source, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
                                  case 5: cv::rotate(source, out, cv::ROTATE_90_CLOCKWISE); break;
                                  default: cv::flip(source, out, -1); break;
                                  }
                              });
                });
#endif
        }

        for (int method = 0; method <= 1; ++method) {
            for (const auto &f : kFactors) {
                int32_t side = static_cast<int32_t>(kSide * f.factor + 0.5);
                std::string name = std::string(method ? "smooth-" : "nearest-") + f.name + suffix;
                RegisterOurs(name, [type, side, method](benchmark::State &s, int threads) {
                    int32_t source = bench::SourceImage(type, kSide);
                    RunOurs(s, double(side) * side, threads,
                            [&] { return KepScale(source, side, side, method, nullptr); });
                });
#ifdef KEP_BENCH_VIPS
                // vips_resize with the nearest kernel, or with the linear one
                // for smooth: the kernel nearest to ours and OpenCV's
                // (interpolation up, averaging down); its default, lanczos3,
                // does other work.
                if (VipsFormatOf(type) != VIPS_FORMAT_NOTSET)
                    RegisterVips(name, [type, side, method](benchmark::State &s, int threads) {
                        const double scale = double(side) / kSide;
                        const VipsKernel kernel = method ? VIPS_KERNEL_LINEAR : VIPS_KERNEL_NEAREST;
                        RunVips(s, double(side) * side, type, kSide, side, side, threads,
                                [scale, kernel](VipsImage *in, VipsImage **out) {
                                    return vips_resize(in, out, scale, "vscale", scale, "kernel", kernel,
                                                       nullptr);
                                });
                    });
#endif
#ifdef KEP_BENCH_OPENCV
                if (CvType(type) < 0) continue;
                RegisterOpenCv(name, [type, side, method](benchmark::State &s, int threads) {
                    cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
                    int interpolation = !method ? cv::INTER_NEAREST
                                                : (side > kSide ? cv::INTER_LINEAR : cv::INTER_AREA);
                    RunOpenCv(s, double(side) * side, type, side, side, threads, [&](cv::Mat &out) {
                        cv::resize(source, out, cv::Size(side, side), 0, 0, interpolation);
                    });
                });
#endif
            }
        }

        // A 30-degree turn about the centre; the destination holds the turned rectangle.
        const double turnedSide = kSide * (0.8660254037844386 + 0.5);
        RegisterOurs("rotate-30" + suffix, [type, turnedSide](benchmark::State &s, int threads) {
            int32_t source = bench::SourceImage(type, kSide);
            RunOurs(s, turnedSide * turnedSide, threads,
                    [&] { return KepRotate(source, 300, 5, nullptr, nullptr); });
        });
        int32_t keystone[8] = {kSide / 8, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1 - kSide / 8, 0};
        RegisterOurs("keystone" + suffix, [type, keystone](benchmark::State &s, int threads) {
            int32_t source = bench::SourceImage(type, kSide);
            RunOurs(s, double(kSide) * kSide, threads, [&] { return KepDistort(source, keystone, nullptr); });
        });
#ifdef KEP_BENCH_VIPS
        // vips_affine with the bilinear interpolator and the output area set
        // to the turned rectangle (vips_rotate picks its own bounding box).
        // No keystone: libvips has no perspective warp; vips_mapim would time
        // a coordinate image built from arithmetic operations as much as the warp.
        if (VipsFormatOf(type) != VIPS_FORMAT_NOTSET)
            RegisterVips("rotate-30" + suffix, [type, turnedSide](benchmark::State &s, int threads) {
                const int out = static_cast<int>(turnedSide + 0.5);
                const double c = 0.8660254037844386, n = 0.5;
                VipsInterpolate *bilinear = VipsReady() ? vips_interpolate_new("bilinear") : nullptr;
                VipsArrayInt *area = vips_array_int_newv(4, 0, 0, out, out);
                RunVips(s, turnedSide * turnedSide, type, kSide, out, out, threads,
                        [&](VipsImage *in, VipsImage **result) {
                            // Counter-clockwise on screen, about the centres.
                            return vips_affine(in, result, c, n, -n, c, "interpolate", bilinear, "oarea",
                                               area, "idx", -kSide / 2.0, "idy", -kSide / 2.0, "odx",
                                               out / 2.0, "ody", out / 2.0, nullptr);
                        });
                vips_area_unref(VIPS_AREA(area));
                if (bilinear) g_object_unref(bilinear);
            });
#endif
#ifdef KEP_BENCH_OPENCV
        if (CvType(type) < 0) continue;
        RegisterOpenCv("rotate-30" + suffix, [type, turnedSide](benchmark::State &s, int threads) {
            cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
            int out = static_cast<int>(turnedSide + 0.5);
            cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kSide / 2.0f, kSide / 2.0f), 30.0, 1.0);
            m.at<double>(0, 2) += (out - kSide) / 2.0;
            m.at<double>(1, 2) += (out - kSide) / 2.0;
            RunOpenCv(s, turnedSide * turnedSide, type, out, out, threads, [&](cv::Mat &result) {
                cv::warpAffine(source, result, m, cv::Size(out, out), cv::INTER_LINEAR);
            });
        });
        RegisterOpenCv("keystone" + suffix, [type, keystone](benchmark::State &s, int threads) {
            cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
            cv::Point2f from[4] = {
                {0, 0}, {0, kSide - 1.0f}, {kSide - 1.0f, kSide - 1.0f}, {kSide - 1.0f, 0}};
            cv::Point2f to[4];
            for (int i = 0; i < 4; ++i)
                to[i] = cv::Point2f(float(keystone[2 * i]), float(keystone[2 * i + 1]));
            cv::Mat m = cv::getPerspectiveTransform(from, to);
            RunOpenCv(s, double(kSide) * kSide, type, kSide, kSide, threads, [&](cv::Mat &result) {
                cv::warpPerspective(source, result, m, cv::Size(kSide, kSide), cv::INTER_LINEAR);
            });
        });
#endif
    }
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
