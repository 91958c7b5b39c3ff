// Conversions for formats that cannot hold an image's type.
//
//   ConversionTargets: what each type may become
//   CopyAttributes: resolution and texts go with the pixels
//   GrayLevel / FloatLevel / NewLike / EachLine / RgbToPalette (exact or quantised)
//   ConvertImage

#include "adapt.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libimagequant.h>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image_files.h"
#include "held_image.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "messages.h"

// libimagequant runs its loops on OpenMP threads; declared weak so that the
// tool runs as well with a build of it that has none.  The Windows build's
// copy is compiled without OpenMP (scripts/build-windows-codecs.sh).
#if !defined(_WIN32)
extern "C" void omp_set_num_threads(int) __attribute__((weak));
#endif

namespace tool {

namespace {

enum : int32_t {
    kBilevel = 0,
    kGray8 = 1,
    kPalette = 2,
    kRgb = 3,
    kGray12 = 4,
    kFloat = 5,
    kGray16 = 6,
};

void CopyAttributes(int32_t from, int32_t to) {
    for (int32_t index : {1, 2}) {
        int32_t value = 0;
        if (ImgGetInfo(from, IMG_INFO_RESOLUTION, index, 0, &value) == 0)
            ImgSetInfo(to, IMG_INFO_SET_RESOLUTION, index, value, nullptr);
    }
    const int32_t texts[][2] = {{IMG_INFO_TEXT3, IMG_INFO_SET_TEXT3},
                                {IMG_INFO_TEXT5, IMG_INFO_SET_TEXT5},
                                {IMG_INFO_TEXT7, IMG_INFO_SET_TEXT7},
                                {IMG_INFO_TEXT15, IMG_INFO_SET_TEXT15}};
    for (const auto &text : texts) {
        int32_t length = 0;
        if (ImgGetInfo(from, text[0] | IMG_INFO_LENGTH, 0, 0, &length) != 0) continue;
        length &= 0xFFFF;
        if (length == 0) continue;
        std::vector<char> bytes(static_cast<size_t>(length) + 1, '\0');
        if (ImgGetInfo(from, text[0], 0, 0, bytes.data()) != 0) continue;
        bytes[static_cast<size_t>(length)] = '\0';
        ImgSetInfo(to, text[1], 0, 0, bytes.data());
    }
}

// Pixel x of a gray-like source line as 8 bits: bilevel 0 or 255 (a set bit
// is white), 12 and 16 bits rounded to nearest.
uint8_t GrayLevel(const uint8_t *line, int32_t type, int32_t x) {
    switch (type) {
    case kBilevel: return (line[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case kGray12: {
        uint16_t v;
        std::memcpy(&v, line + 2 * x, 2);
        v = v > 4095 ? 4095 : v;
        return static_cast<uint8_t>((v * 255u + 2047u) / 4095u);
    }
    case kGray16: {
        uint16_t v;
        std::memcpy(&v, line + 2 * x, 2);
        return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
    }
    default: return line[x];
    }
}

// Pixel x of a float gray line on a scale of 0...top: 0...1 maps to black...
// white, rounded to nearest; values outside it and NaN are clipped (NaN to
// black).  This is the rule the TIFF reader applies to float colour without
// a stated sample range, so a float gray and a float colour picture of the
// same values come out alike.  The store's float image carries no range of
// its own, and 0...1 is the convention of float pictures.
uint32_t FloatLevel(const uint8_t *line, int32_t x, uint32_t top) {
    float v;
    std::memcpy(&v, line + 4 * x, 4);
    if (!(v > 0.0f)) return 0;  // NaN as well
    if (v >= 1.0f) return top;
    return static_cast<uint32_t>(std::lround(static_cast<double>(v) * top));
}

// A new image of `type` the size of `image`, with its attributes; < 0 on failure.
int32_t NewLike(int32_t image, int32_t type, int32_t width, int32_t height) {
    int32_t made = ImgCreate(width, height, type, 0);
    if (made >= 0) CopyAttributes(image, made);
    return made;
}

// Calls `fill(y, source line, destination line)` for every line; a missing
// line gives the store's no-access code.
template <class Fill>
int32_t EachLine(int32_t from, int32_t to, int32_t height, Fill fill) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = ImgLine(from, y);
        uint8_t *out = ImgLine(to, y);
        if (!in || !out) return ERR_NO_ACCESS;
        fill(in, out);
    }
    return 0;
}

// libimagequant's objects, each freed by its own call.
struct LiqFree {
    void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
    void operator()(liq_image *image) const { liq_image_destroy(image); }
    void operator()(liq_result *result) const { liq_result_destroy(result); }
};

int32_t Palette(int32_t image, uint8_t palette[768]) {
    return ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette);
}

// Palette indices for every pixel of an RGB image: its own colours when it
// has at most 256, else a palette from libimagequant with dithering.
int32_t RgbToPalette(int32_t image, int32_t width, int32_t height, int32_t to, Conversion &conversion) {
    std::string &how = conversion.how;
    std::unordered_map<uint32_t, uint8_t> colours;
    uint8_t palette[768] = {};
    bool exact = true;
    for (int32_t y = 0; y < height && exact; ++y) {
        const uint8_t *in = ImgLine(image, y);
        if (!in) return ERR_NO_ACCESS;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t rgb = uint32_t{in[3 * x]} << 16 | uint32_t{in[3 * x + 1]} << 8 | in[3 * x + 2];
            if (colours.count(rgb)) continue;
            if (colours.size() == 256) {
                exact = false;
                break;
            }
            size_t index = colours.size();
            std::memcpy(palette + 3 * index, in + 3 * x, 3);
            colours.emplace(rgb, static_cast<uint8_t>(index));
        }
    }
    if (exact) {
        how = "its " + std::to_string(colours.size()) + " colours kept exactly";
        conversion.colours = static_cast<int32_t>(colours.size());
        ImgSetInfo(to, IMG_INFO_SET_PALETTE, 0, 0, palette);
        return EachLine(image, to, height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = colours[uint32_t{in[3 * x]} << 16 | uint32_t{in[3 * x + 1]} << 8 | in[3 * x + 2]];
        });
    }

    size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> rgba, indices;
    try {
        rgba.resize(pixels * 4);
        indices.resize(pixels);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEMORY;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = ImgLine(image, y);
        if (!in) return ERR_NO_ACCESS;
        uint8_t *out = rgba.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            std::memcpy(out + 4 * x, in + 3 * x, 3);
            out[4 * x + 3] = 255;
        }
    }
    // One thread per image: the tool already works on images side by side,
    // and OpenMP's threads on top of them took 11.6 s instead of 0.6 s for
    // a 1280 x 960 photo on a busy machine (the output is the same).  An
    // OMP_NUM_THREADS of the user's is left to rule.
#if !defined(_WIN32)
    if (omp_set_num_threads && !std::getenv("OMP_NUM_THREADS")) omp_set_num_threads(1);
#endif
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr) return ERR_NO_MEMORY;
    std::unique_ptr<liq_image, LiqFree> source(
        liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    if (!source) return ERR_NO_MEMORY;
    liq_result *raw = nullptr;
    if (liq_image_quantize(source.get(), attr.get(), &raw) != LIQ_OK) return ERR_NO_MEMORY;
    std::unique_ptr<liq_result, LiqFree> result(raw);
    liq_set_dithering_level(result.get(), 1.0f);
    if (liq_write_remapped_image(result.get(), source.get(), indices.data(), indices.size()) != LIQ_OK)
        return ERR_NO_MEMORY;
    const liq_palette *chosen = liq_get_palette(result.get());
    for (unsigned i = 0; i < chosen->count && i < 256; ++i) {
        palette[3 * i] = chosen->entries[i].r;
        palette[3 * i + 1] = chosen->entries[i].g;
        palette[3 * i + 2] = chosen->entries[i].b;
    }
    ImgSetInfo(to, IMG_INFO_SET_PALETTE, 0, 0, palette);
    how = "reduced to " + std::to_string(chosen->count) + " colours with dithering";
    conversion.lossy = true;
    conversion.colours = static_cast<int32_t>(chosen->count);
    const uint8_t *row = indices.data();
    return EachLine(image, to, height, [&](const uint8_t *, uint8_t *out) {
        std::memcpy(out, row, size_t(width));
        row += width;
    });
}

}  // namespace

std::vector<int32_t> ConversionTargets(int32_t type) {
    switch (type) {
    case kBilevel: return {kGray8, kPalette, kRgb};
    case kGray8: return {kPalette, kRgb};
    case kPalette: return {kRgb};
    case kRgb: return {kPalette};
    case kGray12:
    case kGray16: return {kGray8, kPalette, kRgb};
    case kFloat: return {kGray16, kGray8, kPalette, kRgb};
    default: return {};
    }
}

int32_t ConvertImage(int32_t image, int32_t target, Conversion &conversion) {
    std::string &how = conversion.how;
    int32_t type = -1;
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    int32_t width = size[0], height = size[1];
    StoreImage made(NewLike(image, target, width, height));
    if (made.get() < 0) return made.get();
    int32_t result = 0;
    if (type == kFloat) {
        const uint32_t top = target == kGray16 ? 65535 : 255;
        if (target == kPalette) {
            uint8_t ramp[768];
            for (int i = 0; i < 256; ++i) std::memset(ramp + 3 * i, i, 3);
            ImgSetInfo(made.get(), IMG_INFO_SET_PALETTE, 0, 0, ramp);
        }
        result = EachLine(image, made.get(), height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x) {
                uint32_t level = FloatLevel(in, x, top);
                if (target == kGray16) {
                    uint16_t v = static_cast<uint16_t>(level);
                    std::memcpy(out + 2 * x, &v, 2);
                } else if (target == kRgb) {
                    std::memset(out + 3 * x, static_cast<int>(level), 3);
                } else {
                    out[x] = static_cast<uint8_t>(level);
                }
            }
        });
        if (result < 0) return result;
        how = "0...1 taken as black...white, values outside it and NaN clipped";
        return made.release();
    }
    if (target == kRgb && type == kPalette) {
        uint8_t palette[768];
        if ((result = Palette(image, palette)) < 0) return result;
        result = EachLine(image, made.get(), height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, palette + 3 * in[x], 3);
        });
    } else if (target == kRgb) {
        result = EachLine(image, made.get(), height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x) std::memset(out + 3 * x, GrayLevel(in, type, x), 3);
        });
    } else if (target == kGray8) {
        result = EachLine(image, made.get(), height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x) out[x] = GrayLevel(in, type, x);
        });
    } else if (target == kPalette && type == kRgb) {
        result = RgbToPalette(image, width, height, made.get(), conversion);
    } else if (target == kPalette) {
        uint8_t ramp[768];
        for (int i = 0; i < 256; ++i) std::memset(ramp + 3 * i, i, 3);
        ImgSetInfo(made.get(), IMG_INFO_SET_PALETTE, 0, 0, ramp);
        result = EachLine(image, made.get(), height, [&](const uint8_t *in, uint8_t *out) {
            for (int32_t x = 0; x < width; ++x) out[x] = GrayLevel(in, type, x);
        });
    } else {
        return ERR_UNSUPPORTED;
    }
    if (result < 0) return result;
    if ((type == kGray12 || type == kGray16) && target != kRgb) how = "rounded to 8 bits";
    if ((type == kGray12 || type == kGray16) && target == kRgb) how = "rounded to 8 bits a sample";
    return made.release();
}

}  // namespace tool
