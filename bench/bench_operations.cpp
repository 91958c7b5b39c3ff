// Image-level operations: ours, OpenCV on one thread (when built with it),
// and a memcpy of the source bytes as the memory's yardstick.
//
// Names are "<operation>/<layout>/<who>"; the "MP/s" counter counts source
// pixels for the orientation codes and destination pixels otherwise.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_images.h"
#include "kepimg.h"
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

template <class Operation>
void RunOurs(benchmark::State &state, double pixels, Operation operation) {
    for (auto _ : state) {
        int32_t result = operation();
        if (result < 0) {
            state.SkipWithError(("error " + std::to_string(result)).c_str());
            return;
        }
        state.PauseTiming();
        ImgDestroy(result);
        state.ResumeTiming();
    }
    SetRate(state, pixels);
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

template <class Operation>
void RunOpenCv(benchmark::State &state, double pixels, Operation operation) {
    cv::setNumThreads(1);
    for (auto _ : state) {
        // A new destination every time, as our operations make a new image.
        cv::Mat result;
        operation(result);
        benchmark::DoNotOptimize(result.data);
    }
    SetRate(state, pixels);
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
            benchmark::RegisterBenchmark(
                (std::string("orient-") + o.name + suffix + "/ours").c_str(), [type, code](benchmark::State &s) {
                    int32_t source = bench::SourceImage(type, kOrientSide);
                    RunOurs(s, double(kOrientSide) * kOrientSide,
                            [&] { return KepOrient(source, code, nullptr); });
                });
#ifdef KEP_BENCH_OPENCV
            if (CvType(type) < 0) continue;
            benchmark::RegisterBenchmark(
                (std::string("orient-") + o.name + suffix + "/opencv").c_str(), [type, code](benchmark::State &s) {
                    cv::Mat source = CvView(bench::SourceImage(type, kOrientSide), type, kOrientSide);
                    RunOpenCv(s, double(kOrientSide) * kOrientSide, [&](cv::Mat &out) {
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
                benchmark::RegisterBenchmark((name + "/ours").c_str(), [type, side, method](benchmark::State &s) {
                    int32_t source = bench::SourceImage(type, kSide);
                    RunOurs(s, double(side) * side,
                            [&] { return KepScale(source, side, side, method, nullptr); });
                });
#ifdef KEP_BENCH_OPENCV
                if (CvType(type) < 0) continue;
                benchmark::RegisterBenchmark((name + "/opencv").c_str(), [type, side, method](benchmark::State &s) {
                    cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
                    int interpolation = !method ? cv::INTER_NEAREST
                                                : (side > kSide ? cv::INTER_LINEAR : cv::INTER_AREA);
                    RunOpenCv(s, double(side) * side, [&](cv::Mat &out) {
                        cv::resize(source, out, cv::Size(side, side), 0, 0, interpolation);
                    });
                });
#endif
            }
        }

        // A 30-degree turn about the centre; the destination holds the turned rectangle.
        const double turnedSide = kSide * (0.8660254037844386 + 0.5);
        benchmark::RegisterBenchmark(("rotate-30" + suffix + "/ours").c_str(), [type, turnedSide](benchmark::State &s) {
            int32_t source = bench::SourceImage(type, kSide);
            RunOurs(s, turnedSide * turnedSide, [&] { return KepRotate(source, 300, 5, nullptr, nullptr); });
        });
        int32_t keystone[8] = {kSide / 8, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1 - kSide / 8, 0};
        benchmark::RegisterBenchmark(("keystone" + suffix + "/ours").c_str(), [type, keystone](benchmark::State &s) {
            int32_t source = bench::SourceImage(type, kSide);
            RunOurs(s, double(kSide) * kSide, [&] { return KepDistort(source, keystone, nullptr); });
        });
#ifdef KEP_BENCH_OPENCV
        if (CvType(type) < 0) continue;
        benchmark::RegisterBenchmark(("rotate-30" + suffix + "/opencv").c_str(), [type, turnedSide](benchmark::State &s) {
            cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
            int out = static_cast<int>(turnedSide + 0.5);
            cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kSide / 2.0f, kSide / 2.0f), 30.0, 1.0);
            m.at<double>(0, 2) += (out - kSide) / 2.0;
            m.at<double>(1, 2) += (out - kSide) / 2.0;
            RunOpenCv(s, turnedSide * turnedSide, [&](cv::Mat &result) {
                cv::warpAffine(source, result, m, cv::Size(out, out), cv::INTER_LINEAR);
            });
        });
        benchmark::RegisterBenchmark(("keystone" + suffix + "/opencv").c_str(), [type, keystone](benchmark::State &s) {
            cv::Mat source = CvView(bench::SourceImage(type, kSide), type, kSide);
            cv::Point2f from[4] = {{0, 0}, {0, kSide - 1.0f}, {kSide - 1.0f, kSide - 1.0f}, {kSide - 1.0f, 0}};
            cv::Point2f to[4];
            for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(keystone[2 * i]), float(keystone[2 * i + 1]));
            cv::Mat m = cv::getPerspectiveTransform(from, to);
            RunOpenCv(s, double(kSide) * kSide, [&](cv::Mat &result) {
                cv::warpPerspective(source, result, m, cv::Size(kSide, kSide), cv::INTER_LINEAR);
            });
        });
#endif
    }
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
