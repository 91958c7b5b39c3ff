// Rotation by 30 degrees and the keystone at sides of 512, 4,096 and 16,384
// pixels, ours and OpenCV (when built with it), on one thread and at the
// default threading: whether the cost of a pixel stays flat as the picture
// outgrows the caches.
//
// Names are "warp-size/<operation>/<layout>/<side>/<who>"; the "MP/s"
// counter counts destination pixels.  Timed as bench_operations.cpp times
// its cells (wall clock; ours makes and destroys its destination inside the
// loop, OpenCV writes into a ready store image).  Each benchmark makes its
// source and frees it at the end, so that the large ones do not stay in
// memory together.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench_images.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

#ifdef KEP_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Registers one benchmark for each pairing of operation, non-bilevel layout, side and thread
// setting, plus an OpenCV twin when that library is built in. RegisterAll only stores closures;
// the images are made when a benchmark runs, in RunOurs or RunOpenCv. Both runners take their
// source from bench::PatternImage and their geometry from TurnedSide and Keystone, so the two
// sides warp the same picture to matching sizes. Thread counts are process-wide state, so each
// runner saves the earlier setting and puts it back after its loop.
constexpr int32_t kSides[] = {512, 4096, 16384};

// `pixels` is the count for one iteration; the flag has the library multiply by the iterations and
// divide by the time. A 699 by 699 result gives 0.489 per iteration.
void SetRate(benchmark::State &state, double pixels) {
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Side of the box around a square turned by 30 degrees, side * (cos 30 + sin 30): 512 gives about
// 699.4, left unrounded.
double TurnedSide(int32_t side) { return side * (0.8660254037844386 + 0.5); }

// Four x, y pairs in the order top left, bottom left, bottom right, top right. For side 512: (64,
// 0), (0, 511), (511, 511), (447, 0). RunOpenCv lists its source corners in the same order, and
// the two must stay matched.
void Keystone(int32_t side, int32_t corners[8]) {
    const int32_t k[8] = {side / 8, 0, 0, side - 1, side - 1, side - 1, side - 1 - side / 8, 0};
    std::memcpy(corners, k, sizeof k);
}

// operation 0: rotation, 1: keystone; threads 1, or 0 for every processor.
void RunOurs(benchmark::State &state, int32_t operation, int32_t type, int32_t side, int threads) {
    const int32_t source = bench::PatternImage(type, side);
    if (source < 0) {
        state.SkipWithError("no memory for the source");
        return;
    }
    int32_t keystone[8];
    Keystone(side, keystone);
    const int32_t before = KrnSetWorkers(threads);
    for (auto _ : state) {
        const int32_t result = operation == 0 ? KepRotate(source, 300, 5, nullptr, nullptr)
                                              : KepDistort(source, keystone, nullptr);
        // Leaves the loop rather than the function, so the worker setting is still restored and
        // the source freed.
        if (result < 0) {
            state.SkipWithError(("error " + std::to_string(result)).c_str());
            break;
        }
        ImgDestroy(result);
    }
    KrnSetWorkers(before);
    ImgDestroy(source);
    const double out = operation == 0 ? TurnedSide(side) : side;
    SetRate(state, out * out);
}

#ifdef KEP_BENCH_OPENCV
int CvType(int32_t type) {
    switch (type) {
    case KEP_TYPE_GRAY8: return CV_8UC1;
    case KEP_TYPE_RGB: return CV_8UC3;
    case KEP_TYPE_GRAY16: return CV_16UC1;
    case KEP_TYPE_FLOAT: return CV_32FC1;
    default: return -1;
    }
}

// A header over the image's own memory, neither copied nor owned, so the image must outlive the
// view. The stride is passed because a line may be longer than its pixels.
cv::Mat CvView(int32_t image, int32_t type, int32_t width, int32_t height) {
    int32_t stride = 0;
    ImgGetInfo(image, IMG_INFO_LINE_BYTES, 0, 0, &stride);
    return cv::Mat(height, width, CvType(type), ImgLine(image, 0), static_cast<size_t>(stride));
}

void RunOpenCv(benchmark::State &state, int32_t operation, int32_t type, int32_t side, int threads) {
    const int32_t source = bench::PatternImage(type, side);
    const int32_t out = operation == 0 ? static_cast<int32_t>(TurnedSide(side) + 0.5) : side;
    const int32_t target = source < 0 ? -1 : ImgCreate(out, out, type, 0);
    // Catches either failure, since a missing source also leaves target at -1.
    if (target < 0) {
        if (source >= 0) ImgDestroy(source);
        state.SkipWithError("no memory for the images");
        return;
    }
    const cv::Mat from = CvView(source, type, side, side);
    const cv::Mat ready = CvView(target, type, out, out);
    cv::Mat m;
    if (operation == 0) {
        m = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f), 30.0, 1.0);
        // The matrix turns about the source's centre; this shift moves that centre to the
        // destination's. For side 512, out is 699, and 256 + 93.5 = 349.5, half of 699.
        m.at<double>(0, 2) += (out - side) / 2.0;
        m.at<double>(1, 2) += (out - side) / 2.0;
    } else {
        int32_t keystone[8];
        Keystone(side, keystone);
        const float s = static_cast<float>(side - 1);
        const cv::Point2f corners[4] = {{0, 0}, {0, s}, {s, s}, {s, 0}};
        cv::Point2f to[4];
        for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(keystone[2 * i]), float(keystone[2 * i + 1]));
        m = cv::getPerspectiveTransform(corners, to);
    }
    const int before = cv::getNumThreads();
    // A negative count puts OpenCV back to its default threading.
    cv::setNumThreads(threads == 1 ? 1 : -1);
    for (auto _ : state) {
        // Copies the header only, so each pass starts from the target's pixels again.
        cv::Mat result = ready;
        if (operation == 0) cv::warpAffine(from, result, m, cv::Size(out, out), cv::INTER_LINEAR);
        else cv::warpPerspective(from, result, m, cv::Size(out, out), cv::INTER_LINEAR);
        // OpenCV allocates a new buffer if size or type do not fit, which would add allocation to
        // the time and leave the target unwritten.
        if (result.data != ready.data) {
            state.SkipWithError("OpenCV made a destination of its own");
            break;
        }
        benchmark::DoNotOptimize(result.data);
    }
    cv::setNumThreads(before);
    ImgDestroy(target);
    ImgDestroy(source);
    SetRate(state, double(out) * out);
}
#endif

void RegisterAll() {
    const char *operations[2] = {"rotate-30", "keystone"};
    for (int32_t operation = 0; operation < 2; ++operation) {
        for (const auto &layout : bench::kLayouts) {
            // CvType has no case for bilevel and would return -1.
            if (layout.type == KEP_TYPE_BILEVEL) continue;
            for (const int32_t side : kSides) {
                const std::string name = std::string("warp-size/") + operations[operation] + "/" +
                                         layout.name + "/" + std::to_string(side);
                const int32_t type = layout.type;
                for (int threads : {1, 0}) {
                    // The closure runs after RegisterAll has returned, hence the capture by value.
                    // Real time is needed because the default CPU time covers the main thread only
                    // and would miss the workers' share.
                    benchmark::RegisterBenchmark(
                        (name + (threads == 1 ? "/ours" : "/ours-all")).c_str(),
                        [=](benchmark::State &s) { RunOurs(s, operation, type, side, threads); })
                        ->UseRealTime();
#ifdef KEP_BENCH_OPENCV
                    benchmark::RegisterBenchmark(
                        (name + (threads == 1 ? "/opencv" : "/opencv-all")).c_str(),
                        [=](benchmark::State &s) { RunOpenCv(s, operation, type, side, threads); })
                        ->UseRealTime();
#endif
                }
            }
        }
    }
}

// Initialising this constant runs the registration before main starts; the comma expression just
// supplies a value.
const bool kRegistered = (RegisterAll(), true);

}  // namespace
