#include "operations.h"

#include <cstring>

#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"

namespace kep::test {

int32_t PatternSource(int32_t type, int32_t width, int32_t height) {
    int32_t image = MakePatternImage(type, width, height, [type](int32_t x, int32_t y) {
        uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + (x * y) % 11);
        return type == 0 ? (v % 3 != 0) : v * (type == 4 ? 13u : type == 6 ? 251u : 1u);
    });
    if (type == 2) {
        uint8_t palette[768];
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
        ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette);
    }
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 1, 2835, nullptr);
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 2, 3937, nullptr);
    return image;
}

uint64_t Checksum(int32_t image) {
    ImageInfo info = InfoOf(image);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    mix(static_cast<uint64_t>(info.type));
    mix(static_cast<uint64_t>(info.width));
    mix(static_cast<uint64_t>(info.height));
    for (uint8_t byte : ImageBytes(image)) mix(byte);
    return hash;
}

namespace {

int32_t SaveAndLoad(int32_t source, const char *format, const ProgressInfo *progress) {
    FflMemoryImage memory{};
    int32_t saved = KepSaveMemoryImage(&memory, source, format, progress);
    if (saved < 0) {
        FflFreeMemory(&memory);
        return saved;
    }
    int32_t loaded = KepLoadMemoryImage(&memory, format, progress);
    FflFreeMemory(&memory);
    return loaded;
}

}  // namespace

std::vector<Operation> AllOperations() {
    std::vector<Operation> ops;
    const char *orientNames[] = {"", "mirror", "flip", "transpose", "turn-left", "turn-right", "half-turn"};
    for (int32_t code = 1; code <= 6; ++code)
        ops.push_back({std::string("orient-") + orientNames[code],
                       [code](int32_t s, const ProgressInfo *p) { return KepOrient(s, code, p); }});
    ops.push_back({"orient-copy", [](int32_t s, const ProgressInfo *p) { return KepOrient(s, 21, p); }});
    ops.push_back({"nearest-up", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 61, 40, 0, p); }});
    ops.push_back({"nearest-down", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 15, 9, 0, p); }});
    ops.push_back({"smooth-up", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 61, 40, 1, p); }});
    ops.push_back({"smooth-down", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 15, 9, 1, p); }});
    ops.push_back({"rotate-30", [](int32_t s, const ProgressInfo *p) {
                       int32_t position[2];
                       return KepRotate(s, 300, 5, position, p);
                   }});
    ops.push_back({"rotate-copy", [](int32_t s, const ProgressInfo *p) { return KepRotate(s, 0, 1, nullptr, p); }});
    ops.push_back({"keystone", [](int32_t s, const ProgressInfo *p) {
                       const int32_t corners[8] = {5, 0, 0, 22, 36, 22, 31, 0};
                       return KepDistort(s, corners, p);
                   }});
    ops.push_back({"pnm-round-trip", [](int32_t s, const ProgressInfo *p) { return SaveAndLoad(s, "FLTPNM32.DLL", p); },
                   true, {0, 1, 3, 4, 5, 6}});
    ops.push_back({"bmp-round-trip", [](int32_t s, const ProgressInfo *p) { return SaveAndLoad(s, "FLTBMP32.DLL", p); },
                   true, {0, 1, 2, 3}});
    return ops;
}

}  // namespace kep::test
