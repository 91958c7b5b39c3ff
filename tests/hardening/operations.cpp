// The table of image-level operations, and the sources they run on.
//
//   Sources:     PatternSource, Checksum
//   Inputs:      MemoryFile (a saved source), Bitmap (a packed DIB of a source)
//   Table:       AllOperations
#include "operations.h"

#include <cstring>
#include <memory>

#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "test_support.h"

namespace kep::test {

namespace {

// Every type, every row different; the multipliers spread the values over
// the 12- and 16-bit ranges.
uint32_t PatternValue(int32_t type, int32_t x, int32_t y) {
    uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + (x * y) % 11);
    return type == 0 ? (v % 3 != 0) : v * (type == 4 ? 13u : type == 6 ? 251u : 1u);
}

}  // namespace

int32_t PatternSource(int32_t type, int32_t width, int32_t height, bool windowed) {
    const int32_t left = windowed ? kWindowLeft : 0, top = windowed ? kWindowTop : 0;
    // Around the window: values no pixel of the pattern has next to it, so
    // that reading outside the rectangle changes the result.
    int32_t image = MakePatternImage(type, width + 2 * left, height + 2 * top, [=](int32_t x, int32_t y) {
        bool inside = x >= left && x < left + width && y >= top && y < top + height;
        return inside ? PatternValue(type, x - left, y - top) : 0xA5u + static_cast<uint32_t>(x + y) % 2;
    });
    if (image < 0) return image;
    if (windowed) {
        const int32_t rect[4] = {left, top, left + width - 1, top + height - 1};
        ImgSetInfo(image, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(rect));
    }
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

constexpr const char *kBmp = "FLTBMP32.DLL";
constexpr const char *kPnm = "FLTPNM32.DLL";

// ---- Inputs -------------------------------------------------------------------

// The source saved in a format, as a memory image owned by the call.  Null
// when the save failed (the call then answers ERR_UNSUPPORTED, which the
// sweep reports as a failure without a fault).
std::shared_ptr<FflMemoryImage> MemoryFile(int32_t source, const char *format) {
    auto memory = std::shared_ptr<FflMemoryImage>(new FflMemoryImage{}, [](FflMemoryImage *m) {
        FflFreeMemory(m);
        delete m;
    });
    if (KepSaveMemoryImage(memory.get(), source, format, nullptr) != 0) return nullptr;
    return memory;
}

// A global memory block that frees itself.
struct GlobalBlock {
    KrnGlobalHandle handle = nullptr;
    ~GlobalBlock() { KrnGlobalFree(handle); }
};

void Put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The source's pixel rectangle as a packed bottom-up bitmap of `bits` per
// pixel: bilevel sources as 1 bit, gray ones as 8 bits with a gray colour
// table, palette ones as 8 or 4 bits (the low nibble of each index) with the
// source palette, colour ones as 24 bits or as 32-bit bit fields.
std::shared_ptr<GlobalBlock> Bitmap(int32_t source, int32_t bits) {
    const ImageInfo info = InfoOf(source);
    const std::vector<uint8_t> pixels = ImageBytes(source);
    const size_t lineBytes = LineBytes(info.type, info.width);
    const size_t stride = (static_cast<size_t>(bits) * info.width + 31) / 32 * 4;
    const size_t entries = bits <= 8 ? size_t{1} << bits : 0;
    const size_t header = 40 + 4 * entries + (bits == 32 ? 12 : 0);
    std::vector<uint8_t> block(header + stride * static_cast<size_t>(info.height), 0);
    Put32(&block[0], 40);
    Put32(&block[4], static_cast<uint32_t>(info.width));
    Put32(&block[8], static_cast<uint32_t>(info.height));
    Put16(&block[12], 1);
    Put16(&block[14], static_cast<uint32_t>(bits));
    Put32(&block[16], bits == 32 ? 3 : 0);
    uint8_t palette[768] = {};
    if (info.type == 2) ImgGetInfo(source, IMG_INFO_PALETTE, 0, 0, palette);
    for (size_t i = 0; i < entries; ++i) {
        uint8_t *quad = &block[40 + 4 * i];
        if (info.type == 2) {
            quad[0] = palette[3 * i + 2], quad[1] = palette[3 * i + 1], quad[2] = palette[3 * i];
        } else {
            uint8_t gray = static_cast<uint8_t>(bits == 1 ? i * 255 : i);
            quad[0] = quad[1] = quad[2] = gray;
        }
    }
    if (bits == 32) Put32(&block[40], 0xFF0000), Put32(&block[44], 0x00FF00), Put32(&block[48], 0x0000FF);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *line = &pixels[static_cast<size_t>(y) * lineBytes];
        uint8_t *row = &block[header + stride * static_cast<size_t>(info.height - 1 - y)];
        for (int32_t x = 0; x < info.width; ++x) {
            switch (bits) {
            case 4: row[x / 2] |= static_cast<uint8_t>((line[x] & 15) << (x % 2 ? 0 : 4)); break;
            case 24:
                row[3 * x] = line[3 * x + 2], row[3 * x + 1] = line[3 * x + 1], row[3 * x + 2] = line[3 * x];
                break;
            case 32:
                Put32(row + 4 * x,
                      (uint32_t{line[3 * x]} << 16) | (uint32_t{line[3 * x + 1]} << 8) | line[3 * x + 2]);
                break;
            default: break;
            }
        }
        if (bits == 1 || bits == 8) std::memcpy(row, line, lineBytes);
    }
    auto bitmap = std::make_shared<GlobalBlock>();
    bitmap->handle = KrnGlobalAlloc(0, block.size());
    if (!bitmap->handle) return nullptr;
    std::memcpy(KrnGlobalLock(bitmap->handle), block.data(), block.size());
    KrnGlobalUnlock(bitmap->handle);
    return bitmap;
}

// ---- Calls of the file operations -------------------------------------------

// Saves to memory and loads back, so that the result is an image again.
int32_t SaveAndLoad(int32_t source, const char *format, const ProgressInfo *progress) {
    FflMemoryImage memory{};
    int32_t saved = KepSaveMemoryImage(&memory, source, format, progress);
    int32_t result = saved < 0 ? saved : KepLoadMemoryImage(&memory, format, progress);
    FflFreeMemory(&memory);
    return result;
}

Call Convert(int32_t source, const char *from, const char *to) {
    auto file = MemoryFile(source, from);
    return [file, from, to](const ProgressInfo *p) -> int32_t {
        if (!file) return ERR_UNSUPPORTED;
        FflMemoryImage target{};
        int32_t result = KepFileConvert(&target, to, 0, file.get(), from, 0, p);
        if (result == 0) result = KepLoadMemoryImage(&target, to, p);
        FflFreeMemory(&target);
        return result;
    };
}

Call Import(int32_t source, int32_t bits) {
    auto bitmap = Bitmap(source, bits);
    return [bitmap](const ProgressInfo *) -> int32_t {
        return bitmap ? KepCreateImageFromDib(bitmap->handle) : ERR_UNSUPPORTED;
    };
}

// A geometry operation needs nothing but its source.
Operation Geometry(std::string name, std::function<int32_t(int32_t, const ProgressInfo *)> run,
                   std::vector<int32_t> failureCodes = {}) {
    return {std::move(name),
            [run](int32_t source) -> Call {
                return [run, source](const ProgressInfo *p) { return run(source, p); };
            },
            {0, 1, 2, 3, 4, 5, 6, 7},
            std::move(failureCodes)};
}

}  // namespace

std::vector<Operation> AllOperations() {
    std::vector<Operation> ops;
    const char *orientNames[] = {"", "mirror", "flip", "transpose", "turn-left", "turn-right", "half-turn"};
    for (int32_t code = 1; code <= 6; ++code)
        ops.push_back(Geometry(std::string("orient-") + orientNames[code],
                               [code](int32_t s, const ProgressInfo *p) { return KepOrient(s, code, p); }));
    ops.push_back(
        Geometry("orient-copy", [](int32_t s, const ProgressInfo *p) { return KepOrient(s, 21, p); }));
    ops.push_back(
        Geometry("nearest-up", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 61, 40, 0, p); }));
    ops.push_back(
        Geometry("nearest-down", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 15, 9, 0, p); }));
    ops.push_back(
        Geometry("smooth-up", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 61, 40, 1, p); }));
    ops.push_back(
        Geometry("smooth-down", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 15, 9, 1, p); }));
    // Wider but not taller: the area-averaging driver with horizontal enlargement.
    ops.push_back(
        Geometry("smooth-wide", [](int32_t s, const ProgressInfo *p) { return KepScale(s, 70, 23, 1, p); }));
    // Rotation refuses a destination it cannot create with its own code, and
    // the warp answers a solve that runs out of memory as an unsolvable
    // mapping.
    ops.push_back(Geometry("rotate-30",
                           [](int32_t s, const ProgressInfo *p) {
                               int32_t position[2];
                               return KepRotate(s, 300, 5, position, p);
                           },
                           {ERR_CANNOT_ROTATE, ERR_NO_MAPPING}));
    ops.push_back(Geometry(
        "rotate-quarter", [](int32_t s, const ProgressInfo *p) { return KepRotate(s, 900, 1, nullptr, p); }));
    ops.push_back(Geometry("rotate-copy",
                           [](int32_t s, const ProgressInfo *p) { return KepRotate(s, 0, 1, nullptr, p); }));
    // Distortion hands a destination the store refused to the warp, which
    // refuses its negative handle as a bad parameter.
    ops.push_back(Geometry("keystone",
                           [](int32_t s, const ProgressInfo *p) {
                               const int32_t corners[8] = {5, 0, 0, 22, 36, 22, 31, 0};
                               return KepDistort(s, corners, p);
                           },
                           {ERR_NO_MAPPING, ERR_BAD_PARAMETER}));

    // The file operations: statuses of the file-format library (its own
    // memory failures) and the store's code for an image it cannot create
    // come back through the loader.
    const std::vector<int32_t> fileCodes = {int32_t{ERR_FILE_STATUS_BASE} + FFL_ERR_MEMORY,
                                            IMG_ERR_NO_MEMORY};
    // The codec modules are not built everywhere; the sweep skips them where
    // they answer that the format is unknown.
    for (const auto &[name, format, types, everywhere] :
         {std::tuple{"pnm-round-trip", kPnm, std::vector<int32_t>{0, 1, 3, 4, 5, 6}, true},
          std::tuple{"bmp-round-trip", kBmp, std::vector<int32_t>{0, 1, 2, 3}, true},
          std::tuple{"png-round-trip", "FLTPNG32.DLL", std::vector<int32_t>{0, 1, 2, 3, 4, 6}, false},
          std::tuple{"tiff-round-trip", "FLTTIF32.DLL", std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}, false},
          std::tuple{"gif-round-trip", "FLTGIF32.DLL", std::vector<int32_t>{2}, false},
          std::tuple{"jpeg-round-trip", "FLTJPG32.DLL", std::vector<int32_t>{1, 3}, false}}) {
        const char *f = format;
        ops.push_back({name,
                       [f](int32_t source) -> Call {
                           return [source, f](const ProgressInfo *p) { return SaveAndLoad(source, f, p); };
                       },
                       types, fileCodes, everywhere});
    }
    ops.push_back(
        {"convert-bmp-to-pnm", [](int32_t s) { return Convert(s, kBmp, kPnm); }, {0, 1, 3}, fileCodes});
    ops.push_back(
        {"convert-pnm-to-bmp", [](int32_t s) { return Convert(s, kPnm, kBmp); }, {0, 1, 3}, fileCodes});

    // Bitmap import: one bit count per source type, and the 4-bit and bit
    // field layouts besides.  A bitmap that cannot be locked is a bad handle.
    const std::vector<int32_t> importCodes = {IMG_ERR_NO_MEMORY, ERR_BAD_IMAGE};
    ops.push_back({"dib-import",
                   [](int32_t s) {
                       int32_t type = InfoOf(s).type;
                       return Import(s, type == 0 ? 1 : type == 3 ? 24 : 8);
                   },
                   {0, 1, 2, 3},
                   importCodes});
    ops.push_back({"dib-import-4bit", [](int32_t s) { return Import(s, 4); }, {2}, importCodes});
    ops.push_back({"dib-import-bitfields", [](int32_t s) { return Import(s, 32); }, {3}, importCodes});
    return ops;
}

}  // namespace kep::test
