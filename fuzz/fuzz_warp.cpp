// KepRotate and KepDistort with arbitrary corners, angles and pivots on small
// images of every type (windowed sources included: a bilevel window may start
// inside a byte).
#include "fuzz_input.h"
#include "kepxfm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ImgSetMemoryLimit(256u << 20);
    int32_t type = static_cast<int32_t>(in.below(8));
    int32_t width = 1 + static_cast<int32_t>(in.below(24));
    int32_t height = 1 + static_cast<int32_t>(in.below(24));
    int32_t angle = in.take<int16_t>();
    int32_t pivot = static_cast<int32_t>(in.below(11));
    int32_t corners[8];
    // Corners within a few thousand pixels keep destinations small enough.
    for (int32_t &c : corners) c = in.take<int16_t>() % 3000;
    int32_t window[4] = {static_cast<int32_t>(in.below(8)), static_cast<int32_t>(in.below(8)), 0, 0};
    int32_t source = FuzzImage(in, type, width + window[0], height + window[1]);
    if (source < 0) return 0;
    window[2] = window[0] + width - 1;
    window[3] = window[1] + height - 1;
    ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, window);
    int32_t position[2] = {0, 0};
    int32_t turned = KepRotate(source, angle, pivot, position, nullptr);
    if (turned >= 0) ImgDestroy(turned);
    int32_t distorted = KepDistort(source, corners, nullptr);
    if (distorted >= 0) ImgDestroy(distorted);
    ImgDestroy(source);
    if (ImgImagesAlive() != 0) __builtin_trap();  // an image was left behind
    return 0;
}
