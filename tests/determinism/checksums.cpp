// Prints one checksum per routine and pixel layout for a seeded run of every
// image-level operation and every line routine.  Two builds of the library
// (compilers, CPUs, operating systems) must print the same lines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../hardening/operations.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace {

uint64_t Hash(const void *data, size_t bytes, uint64_t hash = 1469598103934665603ull) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

void Print(const std::string &name, uint64_t sum) {
    std::printf("%-40s %016llx\n", name.c_str(), static_cast<unsigned long long>(sum));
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

template <class F> Resampler R(F f) { return reinterpret_cast<Resampler>(f); }
template <class F> Blend B(F f) { return reinterpret_cast<Blend>(f); }

}  // namespace

int main() {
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
            size_t sourcePixels = routine.factor ? (factor > 0 ? static_cast<size_t>(d) : static_cast<size_t>(d) * static_cast<size_t>(-factor)) : static_cast<size_t>(s);
            auto a = Samples(random, routine.layout, sourcePixels + static_cast<size_t>(d));
            auto b = Samples(random, routine.layout, static_cast<size_t>(d));
            std::vector<uint8_t> out(static_cast<size_t>(d) * 4 + 16, 0);
            if (routine.blend)
                routine.blend(out.data(), a.data(), b.data(), d, static_cast<int32_t>(random() % 256));
            else
                routine.resample(out.data(), a.data(), d, routine.factor ? factor : s);
            sum = Hash(out.data(), out.size(), sum);
        }
        Print(routine.name, sum);
    }
    return 0;
}
