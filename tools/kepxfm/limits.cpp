// The tool's size limits.

#include "limits.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

#include "kepxfm.h"
#include "status.h"

namespace tool {

// Turns limit words such as 128M into counts, picks the limits in force and holds image sizes
// against them. ParseAmount serves both the option validator and ChooseLimits, so both accept the
// same words. The checks read the shared ToolLimits, while ChooseLimits fills only the Limits its
// caller passes. A count of 0, written 0 or none, means no bound throughout.
std::optional<uint64_t> ParseAmount(const std::string &word) {
    if (word == "none") return uint64_t{0};
    size_t digits = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
    // Fifteen digits always fit 64 bits, so stoull below cannot throw; a word without a leading
    // digit, such as -5 or K, ends here.
    if (digits == 0 || digits > 15) return std::nullopt;
    uint64_t value = std::stoull(word.substr(0, digits));
    std::string suffix = word.substr(digits);
    int shift = 0;
    if (suffix.empty()) shift = 0;
    else if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (suffix == "T" || suffix == "t") shift = 40;
    else return std::nullopt;
    // Fifteen digits and a shift of 40 could pass 64 bits.
    if (shift && value > (~uint64_t{0} >> shift)) return std::nullopt;
    // 128M gives 128 << 20, or 134,217,728.
    return value << shift;
}

// A flag wins over its environment variable, and that over the default. On false, limits may be
// partly filled: a bad memory word leaves the pixel bound already chosen.
bool ChooseLimits(const std::string &pixelsFlag, const std::string &memoryFlag, Limits &limits,
                  std::string &error) {
    limits = kDefaultLimits;
    // The value members refer into limits, so the loop's assignment writes straight to the
    // caller's object.
    struct Source {
        const std::string &flag;
        const char *variable;
        uint64_t &value;
    } sources[] = {{pixelsFlag, "KEPXFM_MAX_PIXELS", limits.pixels},
                   {memoryFlag, "KEPXFM_MAX_MEMORY", limits.memory}};
    for (Source &source : sources) {
        std::string word = source.flag;
        bool fromEnvironment = false;
        if (word.empty()) {
            const char *value = std::getenv(source.variable);
            // An unset or empty variable keeps the default.
            if (!value || !*value) continue;
            word = value;
            fromEnvironment = true;
        }
        std::optional<uint64_t> amount = ParseAmount(word);
        if (!amount) {
            error = std::string(fromEnvironment ? source.variable : "the limit") +
                    " is not a count (like 100M or none): " + word;
            return false;
        }
        source.value = *amount;
    }
    return true;
}

// The validator only tests the word; the text itself lands in pixels and memory, which must
// outlive the parse because the options keep references to them.
void AddLimitOptions(CLI::App *command, std::string &pixels, std::string &memory) {
    CLI::Validator amount(
        [](std::string &word) -> std::string {
            return ParseAmount(word) ? std::string() : "not a count like 100M or none: " + word;
        },
        "");
    command
        ->add_option("--max-pixels", pixels,
                     "refuse images of more pixels (K, M, G: binary; none; default 128M; "
                     "env KEPXFM_MAX_PIXELS)")
        ->check(amount);
    command
        ->add_option("--max-memory", memory,
                     "refuse images and read-in inputs of more bytes (default 512M; env "
                     "KEPXFM_MAX_MEMORY)")
        ->check(amount);
}

Limits &ToolLimits() {
    static Limits limits = kDefaultLimits;
    return limits;
}

bool PixelsAllowed(int64_t width, int64_t height) {
    uint64_t bound = ToolLimits().pixels;
    if (bound == 0) return true;
    if (width < 0 || height < 0) return true;  // the loader refuses such sizes itself
    // Multiplied in 64 bits, as 65,535 x 65,535 is 4,294,836,225; a size exactly at the bound
    // passes.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= bound;
}

uint64_t StoreBytes(int32_t type, int64_t width, int64_t height) {
    uint64_t bitsPerPixel = type == KEP_TYPE_BILEVEL                             ? 1
                            : type == KEP_TYPE_GRAY8 || type == KEP_TYPE_PALETTE ? 8
                            : type == KEP_TYPE_RGB                               ? 24
                            : type == KEP_TYPE_GRAY12 || type == KEP_TYPE_GRAY16 ? 16
                                                                                 : 32;
    // Lines are padded to whole 32-bit words: 33 bilevel pixels take (33 + 31) / 32 * 4 = 8 bytes.
    uint64_t line = (bitsPerPixel * static_cast<uint64_t>(width) + 31) / 32 * 4;
    return line * static_cast<uint64_t>(height);
}

int32_t CheckImageSize(int32_t type, int64_t width, int64_t height) {
    // Tested first, so an image over both bounds is reported as over the pixel limit.
    if (!PixelsAllowed(width, height)) return kOverPixelLimit;
    const uint64_t bound = ToolLimits().memory;
    if (bound != 0 && StoreBytes(type, width, height) > bound) return kOverMemoryLimit;
    return 0;
}

int32_t CheckPlanesSize(int32_t planes, int64_t width, int64_t height) {
    if (!PixelsAllowed(width, height)) return kOverPixelLimit;
    const uint64_t bound = ToolLimits().memory;
    const uint64_t plane = StoreBytes(KEP_TYPE_GRAY16, width, height);
    // Dividing the bound avoids overflow in planes * plane. With 512M and 3 planes, each may take
    // 178,956,970 bytes, so 10,000 x 8,000 (160,000,000) passes and 10,000 x 9,000 (180,000,000)
    // does not.
    if (bound != 0 && planes > 0 && plane > bound / static_cast<uint64_t>(planes)) return kOverMemoryLimit;
    return 0;
}

}  // namespace tool
