// KepScale with arbitrary sizes and methods, and KepOrient with any code, on
// small images of every type (windowed sources included).
#include <algorithm>

#include "fuzz_input.h"
#include "kepxfm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ImgSetMemoryLimit(256u << 20);
    int32_t type = static_cast<int32_t>(in.below(8));
    int32_t width = 1 + static_cast<int32_t>(in.below(40));
    int32_t height = 1 + static_cast<int32_t>(in.below(40));
    int32_t newWidth = in.take<int32_t>();
    int32_t newHeight = in.take<int32_t>();
    int32_t method = in.take<int8_t>();
    int32_t code = in.take<int8_t>();
    int32_t window[4] = {static_cast<int32_t>(in.below(8)), static_cast<int32_t>(in.below(8)), 0, 0};
    // Keep the work (each source line is resampled to the new width, each
    // new line written) within some 64 K pixels, so that a run tries many
    // shapes rather than a few big ones; huge requests are tested elsewhere.
    // The bits above the low 16, which the call ignores, are kept.
    const int64_t lines = std::max<int64_t>(newHeight & 0xFFFF, height);
    if ((newWidth & 0xFFFF) * lines > (1 << 16)) {
        newWidth = static_cast<int32_t>((static_cast<uint32_t>(newWidth) & 0xFFFF0000u) | (newWidth & 0x7FF));
        newHeight =
            static_cast<int32_t>((static_cast<uint32_t>(newHeight) & 0xFFFF0000u) | (newHeight & 0x1F));
    }
    int32_t source = FuzzImage(in, type, width + window[0], height + window[1]);
    if (source < 0) return 0;
    window[2] = window[0] + width - 1;
    window[3] = window[1] + height - 1;
    ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, window);
    int32_t scaled = KepScale(source, newWidth, newHeight, method, nullptr);
    if (scaled >= 0) ImgDestroy(scaled);
    int32_t turned = KepOrient(source, code, nullptr);
    if (turned >= 0) ImgDestroy(turned);
    ImgDestroy(source);
    if (ImgImagesAlive() != 0) __builtin_trap();
    return 0;
}
