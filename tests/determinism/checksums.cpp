// Prints one checksum per routine and pixel layout for a seeded run of every
// image-level operation and every line routine.  Two builds of the library
// (compilers, CPUs, operating systems, processor levels) must print the same
// lines, and the same as tests/data/golden-checksums.txt.
//
//   kepxfm_checksums                 print the lines
//   kepxfm_checksums --compare FILE  print them and compare with FILE: every
//                                    line that differs is named, exit 1
//   ... --workers N                  every call on N worker threads (0: one
//                                    per processor), however small
//
// The golden file changes only on purpose, in a commit that says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../hardening/operations.h"
#include "engine/line_rounds.h"
#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"

namespace {

uint64_t Hash(const void *data, size_t bytes, uint64_t hash = 1469598103934665603ull) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// Every line printed, kept for the comparison with the golden file.
std::vector<std::pair<std::string, std::string>> printed;

void Print(const std::string &name, uint64_t sum) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
    std::printf("%-40s %s\n", name.c_str(), hex);
    printed.emplace_back(name, hex);
}

// Names each line that differs from the golden file, is missing from it or
// is new; 0 when every line agrees.
int CompareWith(const char *path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 1;
    }
    std::map<std::string, std::string> golden;
    std::string name, sum;
    while (in >> name >> sum) golden[name] = sum;
    int differ = 0;
    for (const auto &[line, value] : printed) {
        auto found = golden.find(line);
        if (found == golden.end()) {
            std::fprintf(stderr, "new, not in the golden file: %s %s\n", line.c_str(), value.c_str());
            ++differ;
        } else {
            if (found->second != value) {
                std::fprintf(stderr, "differs: %s: golden %s, this build %s\n", line.c_str(),
                             found->second.c_str(), value.c_str());
                ++differ;
            }
            golden.erase(found);
        }
    }
    for (const auto &[line, value] : golden) {
        std::fprintf(stderr, "missing from this build: %s %s\n", line.c_str(), value.c_str());
        ++differ;
    }
    if (differ) std::fprintf(stderr, "%d of %zu lines differ from %s\n", differ, printed.size(), path);
    else std::fprintf(stderr, "%zu checksums agree with %s\n", printed.size(), path);
    return differ ? 1 : 0;
}

// Seeded noise over a layout's whole range (12-bit samples within 12 bits,
// floats finite with fractions), so that every output bit depends on the
// arithmetic and not only on the pattern's gentle slopes.
int32_t NoiseSource(int32_t type, int32_t width, int32_t height) {
    std::mt19937 random(static_cast<uint32_t>(7919 * type + width));
    int32_t image = kep::test::MakeImage(type, width, height, [&](int32_t, uint8_t *line) {
        switch (type) {
        case 0:
            for (int32_t i = 0; i < (width + 7) / 8; ++i) line[i] = static_cast<uint8_t>(random());
            break;
        case 1:
        case 2:
            for (int32_t i = 0; i < width; ++i) line[i] = static_cast<uint8_t>(random());
            break;
        case 3:
            for (int32_t i = 0; i < 3 * width; ++i) line[i] = static_cast<uint8_t>(random());
            break;
        case 4:
        case 6:
            for (int32_t i = 0; i < width; ++i) {
                uint16_t w = static_cast<uint16_t>(random() & (type == 4 ? 0xFFFu : 0xFFFFu));
                std::memcpy(line + 2 * i, &w, 2);
            }
            break;
        case 5:
            for (int32_t i = 0; i < width; ++i) {
                float f = static_cast<float>(static_cast<int32_t>(random() % 2000001) - 1000000) / 37.0f;
                std::memcpy(line + 4 * i, &f, 4);
            }
            break;
        default:
            for (int32_t i = 0; i < 4 * width; ++i) line[i] = static_cast<uint8_t>(random());
            break;
        }
    });
    if (image >= 0 && type == 2) {
        uint8_t palette[768];
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 37 + 11);
        ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette);
    }
    return image;
}

// Wide sources for the image-level operations: lines long enough for every
// block form of every processor level and a remainder after the last block,
// each scaled by the factors the benchmarks use, rotated and distorted.
void PrintWideOperations() {
    const int32_t w = 613, h = 71;
    struct Wide {
        const char *name;
        std::function<int32_t(int32_t)> run;
    };
    const int32_t keystone[8] = {40, 0, 0, h - 1, w - 1, h - 1, w - 41, 0};
    const std::vector<Wide> calls = {
        {"orient-mirror", [](int32_t s) { return KepOrient(s, 1, nullptr); }},
        {"orient-flip", [](int32_t s) { return KepOrient(s, 2, nullptr); }},
        {"orient-transpose", [](int32_t s) { return KepOrient(s, 3, nullptr); }},
        {"orient-turn-left", [](int32_t s) { return KepOrient(s, 4, nullptr); }},
        {"orient-turn-right", [](int32_t s) { return KepOrient(s, 5, nullptr); }},
        {"orient-half-turn", [](int32_t s) { return KepOrient(s, 6, nullptr); }},
        {"nearest-2x", [=](int32_t s) { return KepScale(s, 2 * w, 2 * h, 0, nullptr); }},
        {"nearest-1.5x", [=](int32_t s) { return KepScale(s, 3 * w / 2, 3 * h / 2, 0, nullptr); }},
        {"nearest-0.5x", [=](int32_t s) { return KepScale(s, w / 2, h / 2, 0, nullptr); }},
        {"nearest-0.37x", [=](int32_t s) { return KepScale(s, w * 37 / 100, h * 37 / 100, 0, nullptr); }},
        {"smooth-2x", [=](int32_t s) { return KepScale(s, 2 * w, 2 * h, 1, nullptr); }},
        {"smooth-1.5x", [=](int32_t s) { return KepScale(s, 3 * w / 2, 3 * h / 2, 1, nullptr); }},
        {"smooth-0.5x", [=](int32_t s) { return KepScale(s, w / 2, h / 2, 1, nullptr); }},
        {"smooth-0.37x", [=](int32_t s) { return KepScale(s, w * 37 / 100, h * 37 / 100, 1, nullptr); }},
        {"smooth-wider-shorter", [=](int32_t s) { return KepScale(s, 2 * w + 7, h / 3, 1, nullptr); }},
        {"rotate-30",
         [](int32_t s) {
             int32_t position[2];
             return KepRotate(s, 300, 5, position, nullptr);
         }},
        {"rotate-minus-123.4",
         [](int32_t s) {
             int32_t position[2];
             return KepRotate(s, -1234, 1, position, nullptr);
         }},
        {"keystone", [&](int32_t s) { return KepDistort(s, keystone, nullptr); }},
    };
    for (int32_t type = 0; type <= 7; ++type) {
        int32_t source = NoiseSource(type, w, h);
        for (const auto &call : calls) {
            int32_t result = source >= 0 ? call.run(source) : source;
            uint64_t sum = result >= 0 ? kep::test::Checksum(result) : uint64_t(uint32_t(result));
            if (result >= 0) ImgDestroy(result);
            Print(std::string("wide/") + call.name + "/type" + std::to_string(type), sum);
        }
        if (source >= 0) ImgDestroy(source);
    }
}

// Seeded samples of a layout: bytes for 8-bit and 3-byte lines, 16-bit words,
// and floats spread over a wide range with fractions.
std::vector<uint8_t> Samples(std::mt19937 &random, int layout, size_t pixels) {
    static const size_t kBytes[] = {1, 1, 3, 2, 4};
    std::vector<uint8_t> bytes(pixels * kBytes[layout] + 16);
    if (layout == 4) {
        for (size_t i = 0; i < pixels + 4; ++i) {
            float f = static_cast<float>(static_cast<int32_t>(random() % 2000001) - 1000000) / 37.0f;
            std::memcpy(bytes.data() + 4 * i, &f, 4);
        }
    } else {
        for (auto &b : bytes) b = static_cast<uint8_t>(random());
    }
    return bytes;
}

using Resampler = void(KEP_CALL *)(void *, const void *, int32_t, int32_t);
using Blend = void(KEP_CALL *)(void *, const void *, const void *, int32_t, int32_t);

struct LineRoutine {
    const char *name;
    int layout;  // 0 bilevel, 1 8-bit, 2 3-byte, 3 16-bit, 4 float
    Resampler resample;
    Blend blend;
    bool factor;
};

template <class F>
Resampler R(F f) {
    return reinterpret_cast<Resampler>(f);
}
template <class F>
Blend B(F f) {
    return reinterpret_cast<Blend>(f);
}

}  // namespace

int main(int argc, char **argv) {
    const char *golden = nullptr;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && std::strcmp(argv[i], "--compare") == 0) {
            golden = argv[i + 1];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--workers") == 0) {
            // Every call on that many workers, however small its image.
            KrnSetWorkers(std::atoi(argv[i + 1]));
            kep::SetParallelThreshold(0);
            // and in small rounds, so that the round boundaries are crossed.
            kep::SetRoundBytesPerWorker(16 << 10);
        } else {
            std::fprintf(stderr, "usage: kepxfm_checksums [--compare GOLDEN-FILE] [--workers N]\n");
            return 2;
        }
    }
    // Which forms ran is part of the record: KEP_CPU_LEVEL caps them.
    std::fprintf(stderr, "processor level in use: %s\n", kep::CpuLevelName(kep::CpuLevelInUse()));
    using kep::test::AllOperations;
    using kep::test::Checksum;
    using kep::test::PatternSource;

    for (const auto &op : AllOperations())
        for (int32_t type : op.everywhere ? op.types : std::vector<int32_t>{})
            for (bool windowed : {false, true}) {
                int32_t source = PatternSource(type, 41, 27, windowed);
                int32_t result = op.bind(source)(nullptr);
                uint64_t sum = result >= 0 ? Checksum(result) : uint64_t(uint32_t(result));
                if (result >= 0) ImgDestroy(result);
                ImgDestroy(source);
                Print(op.name + "/type" + std::to_string(type) + (windowed ? "/windowed" : ""), sum);
            }

    const LineRoutine routines[] = {
        {"KepScaleGray", 1, R(KepScaleGray), nullptr, false},
        {"KepScaleBilevel", 0, R(KepScaleBilevel), nullptr, false},
        {"KepScaleChunks", 2, R(KepScaleChunks), nullptr, false},
        {"KepScaleGray12", 3, R(KepScaleGray12), nullptr, false},
        {"KepScaleGray16", 3, R(KepScaleGray16), nullptr, false},
        {"KepScaleFloat", 4, R(KepScaleFloat), nullptr, false},
        {"KepScaleBilinearGray", 1, R(KepScaleBilinearGray), nullptr, false},
        {"KepScaleBilinearChunks", 2, R(KepScaleBilinearChunks), nullptr, false},
        {"KepScaleBilinearLineGray12", 3, R(KepScaleBilinearLineGray12), nullptr, false},
        {"KepScaleBilinearLineGray16", 3, R(KepScaleBilinearLineGray16), nullptr, false},
        {"KepScaleBilinearLineFloat", 4, R(KepScaleBilinearLineFloat), nullptr, false},
        {"KepScaleBilinear", 1, nullptr, B(KepScaleBilinear), false},
        {"KepScaleBilinearGray12", 3, nullptr, B(KepScaleBilinearGray12), false},
        {"KepScaleBilinearGray16", 3, nullptr, B(KepScaleBilinearGray16), false},
        {"KepScaleBilinearFloat", 4, nullptr, B(KepScaleBilinearFloat), false},
        {"KepScaleFactorBilevel", 0, R(KepScaleFactorBilevel), nullptr, true},
        {"KepScaleFactorGray", 1, R(KepScaleFactorGray), nullptr, true},
        {"KepScaleFactorChunks", 2, R(KepScaleFactorChunks), nullptr, true},
        {"KepScaleFactorGray12", 3, R(KepScaleFactorGray12), nullptr, true},
        {"KepScaleFactorGray16", 3, R(KepScaleFactorGray16), nullptr, true},
        {"KepScaleFactorFloat", 4, R(KepScaleFactorFloat), nullptr, true},
    };
    for (const auto &routine : routines) {
        std::mt19937 random(2024);
        uint64_t sum = 1469598103934665603ull;
        for (int round = 0; round < 200; ++round) {
            int32_t d = 1 + static_cast<int32_t>(random() % 3000);
            int32_t s = 1 + static_cast<int32_t>(random() % 3000);
            int32_t factor = static_cast<int32_t>(random() % 9) - 4;
            if (factor == 0) factor = 3;
            size_t sourcePixels = routine.factor
                                      ? (factor > 0 ? static_cast<size_t>(d)
                                                    : static_cast<size_t>(d) * static_cast<size_t>(-factor))
                                      : static_cast<size_t>(s);
            auto a = Samples(random, routine.layout, sourcePixels + static_cast<size_t>(d));
            auto b = Samples(random, routine.layout, static_cast<size_t>(d));
            std::vector<uint8_t> out(static_cast<size_t>(d) * 4 + 16, 0);
            if (routine.blend)
                routine.blend(out.data(), a.data(), b.data(), d, static_cast<int32_t>(random() % 256));
            else routine.resample(out.data(), a.data(), d, routine.factor ? factor : s);
            sum = Hash(out.data(), out.size(), sum);
        }
        Print(routine.name, sum);
    }
    PrintWideOperations();
    return golden ? CompareWith(golden) : 0;
}
