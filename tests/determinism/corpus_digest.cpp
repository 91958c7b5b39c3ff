// Prints one line per image file of a folder (the test images of
// tests/data/corpus): what KepLoadImage makes of it, and the bytes a save of
// the result to memory gives in every format.  Two builds of the library (the
// native one and the Windows DLLs under Wine) must print the same lines:
// scripts/compare-builds.sh compares them.
//
//   kepxfm_corpus_digest FOLDER
//
// A line: the file's name below FOLDER, the load's result (a status, or
// "image"), and for an image its type, size, a digest of its pixels, its
// palette (or "-"), its resolution in both directions, then for each format
// the save's status and a digest of its bytes.  Files whose names do not say
// an image format (licences, notes, raw samples) are left out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

uint64_t Hash(const void *data, size_t bytes, uint64_t hash = 1469598103934665603ull) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

const char *FormatOf(std::string extension) {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return "PNG";
    if (extension == ".tif" || extension == ".tiff") return "TIFF";
    if (extension == ".gif") return "GIF";
    if (extension == ".jpg" || extension == ".jpeg") return "JPEG";
    if (extension == ".bmp" || extension == ".dib") return "BMP";
    if (extension == ".pbm" || extension == ".pgm" || extension == ".ppm" || extension == ".pnm" ||
        extension == ".pfm" || extension == ".pam")
        return "PNM";
    return nullptr;
}

const char *const kSaveFormats[] = {"PNG", "TIFF", "GIF", "JPEG", "BMP", "PNM"};

std::string Describe(int32_t image) {
    std::string line = "image";
    kep::test::ImageInfo info = kep::test::InfoOf(image);
    line += " type " + std::to_string(info.type) + " " + std::to_string(info.width) + "x" +
            std::to_string(info.height);
    std::vector<uint8_t> pixels = kep::test::ImageBytes(image);
    line += " pixels " + Hex(Hash(pixels.data(), pixels.size()));
    uint8_t palette[IMG_PALETTE_BYTES] = {};
    int32_t got = info.type == KEP_TYPE_PALETTE ? ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette) : -1;
    line += " palette " + (got == 0 ? Hex(Hash(palette, sizeof palette)) : std::string("-"));
    for (int32_t index : {1, 2}) {
        int32_t resolution = 0;
        int32_t status = ImgGetInfo(image, IMG_INFO_RESOLUTION, index, 0, &resolution);
        // Appended piece by piece: GCC 12 misreads "literal" + string
        // temporaries, optimised, as an overlapping copy (-Wrestrict).
        line += status == 0 ? " " : " status";
        line += std::to_string(status == 0 ? resolution : status);
    }
    for (const char *format : kSaveFormats) {
        FflMemoryImage memory = {};
        int32_t status = KepSaveMemoryImage(&memory, image, format, nullptr);
        line += " ";
        line += format;
        line += " ";
        line += std::to_string(status);
        if (status == 0) {
            line += " ";
            line += Hex(Hash(memory.data, memory.size));
        }
        FflFreeMemory(&memory);
    }
    return line;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kepxfm_corpus_digest FOLDER\n");
        return 2;
    }
    const fs::path folder(argv[1]);
    std::vector<std::pair<std::string, const char *>> files;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        if (const char *format = FormatOf(entry.path().extension().string()))
            files.emplace_back(entry.path().lexically_relative(folder).generic_string(), format);
    }
    if (error || files.empty()) {
        std::fprintf(stderr, "%s: no image files can be listed\n", argv[1]);
        return 2;
    }
    std::sort(files.begin(), files.end());
    for (const auto &[name, format] : files) {
        const std::string path = (folder / name).string();
        int32_t image = KepLoadImage(path.c_str(), format, nullptr);
        std::string line = image >= 0 ? Describe(image) : "status " + std::to_string(image);
        if (image >= 0) ImgDestroy(image);
        std::printf("%s %s %s\n", name.c_str(), format, line.c_str());
    }
    return ImgImagesAlive() == 0 ? 0 : 1;
}
