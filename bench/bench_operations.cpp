// Image-level operations: ours, OpenCV (when built with it) on one thread and
// at its default threading, and a memcpy of the source bytes as the memory's
// yardstick.
//
// Names are "<operation>/<layout>/<who>" (who: ours, opencv, opencv-all,
// memcpy); the "MP/s" counter counts source pixels for the orientation codes
// and destination pixels otherwise.
//
// Both sides are timed alike.  Ours makes its destination and destroys it
// inside the timed loop: the store takes a block from its pool of cleared
// blocks and clears a released one before pooling it, so that clearing is
// counted.  OpenCV writes into a ready destination made once before the loop
// in the same store, so both sides write into blocks of the same kind, with
// the same page policy (the store asks for 2 MiB pages for blocks of 4 MiB
// and more), reused from one iteration to the next.  Sources are store images
// on both sides.

#include <benchmark/benchmark.h>

#include <cstdint>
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

namespace {

constexpr int32_t kOrientSide = 8192;
constexpr int32_t kSide = 4096;

void SetRate(benchmark::State &state, double pixels) {
    state.counters["MP/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// `threads` 1, or 0 for every processor (the family's worker setting).
template <class Operation>
void RunOurs(benchmark::State &state, double pixels, int threads, Operation operation) {
    const int32_t before = KrnSetWorkers(threads);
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

// Registers one of ours on one thread and on every processor.
template <class Run>
void RegisterOurs(const std::string &name, Run run) {
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [run](benchmark::State &s) { run(s, 1); });
    benchmark::RegisterBenchmark((name + "/ours-all").c_str(), [run](benchmark::State &s) { run(s, 0); });
}

void RunMemcpy(benchmark::State &state, int32_t type, int32_t side) {
    int32_t source = bench::SourceImage(type, side);
    size_t bytes = bench::LineBytes(type, side);
    // memcpy at its best: the target sits at the source's offset within a
    // page, so that no store falsely aliases a later load 4 KB away.
    std::vector<uint8_t> area(bytes * static_cast<size_t>(side) + 4096);
    const uintptr_t shift = (reinterpret_cast<uintptr_t>(ImgLine(source, 0)) -
                             reinterpret_cast<uintptr_t>(area.data())) & 4095u;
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
    benchmark::RegisterBenchmark((name + "/opencv").c_str(), [run](benchmark::State &s) { run(s, 1); });
    benchmark::RegisterBenchmark((name + "/opencv-all").c_str(), [run](benchmark::State &s) { run(s, 0); });
}
#endif

struct Orientation {
    const char *name;
    int32_t code;
};
const Orientation kOrientations[] = {{"mirror", 1}, {"flip", 2}, {"transpose", 3},
                                     {"turn-left", 4}, {"turn-right", 5}, {"half-turn", 6}};

struct Factor {
    const char *name;
    double factor;
};
const Factor kFactors[] = {{"2x", 2.0}, {"1.5x", 1.5}, {"0.5x", 0.5}, {"0.37x", 0.37}};

void RegisterAll() {
    for (const auto &layout : bench::kLayouts) {
        const int32_t type = layout.type;
        const std::string suffix = std::string("/") + layout.name;
        benchmark::RegisterBenchmark(("memcpy-orient" + suffix + "/memcpy").c_str(),
                                     [type](benchmark::State &s) { RunMemcpy(s, type, kOrientSide); });
        benchmark::RegisterBenchmark(("memcpy" + suffix + "/memcpy").c_str(),
                                     [type](benchmark::State &s) { RunMemcpy(s, type, kSide); });

        for (const auto &o : kOrientations) {
            int32_t code = o.code;
            RegisterOurs(
                std::string("orient-") + o.name + suffix, [type, code](benchmark::State &s, int threads) {
                    int32_t source = bench::SourceImage(type, kOrientSide);
                    RunOurs(s, double(kOrientSide) * kOrientSide, threads,
                            [&] { return KepOrient(source, code, nullptr); });
                });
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
            RunOurs(s, turnedSide * turnedSide, threads, [&] { return KepRotate(source, 300, 5, nullptr, nullptr); });
        });
        int32_t keystone[8] = {kSide / 8, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1 - kSide / 8, 0};
        RegisterOurs("keystone" + suffix, [type, keystone](benchmark::State &s, int threads) {
            int32_t source = bench::SourceImage(type, kSide);
            RunOurs(s, double(kSide) * kSide, threads, [&] { return KepDistort(source, keystone, nullptr); });
        });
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
            cv::Point2f from[4] = {{0, 0}, {0, kSide - 1.0f}, {kSide - 1.0f, kSide - 1.0f}, {kSide - 1.0f, 0}};
            cv::Point2f to[4];
            for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(keystone[2 * i]), float(keystone[2 * i + 1]));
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
