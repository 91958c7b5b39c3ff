// The info text.
//
//   kTexts
//   DotsPerInch / TextOf
//   PixelTypeName / PixelTypePhrase / Printable
//   Describe

#include "describe.h"

#include <cstdio>
#include <vector>

#include "kepimg.h"
#include "kepxfm.h"

namespace tool {

namespace {

// The four texts a file can carry, by the store code that reads each and the
// file-format code it came from (the loader's pairs).
struct TextAttribute {
    int32_t storeCode;
    int32_t fileCode;
};
constexpr TextAttribute kTexts[] = {
    {IMG_INFO_TEXT7, 4}, {IMG_INFO_TEXT3, 6}, {IMG_INFO_TEXT15, 8}, {IMG_INFO_TEXT5, 9}};

// The store keeps pixels per metre; files and people use dots per inch.
// Rounded as the saver rounds, so that info shows what a save would write.
int32_t DotsPerInch(int32_t pixelsPerMetre) {
    return static_cast<int32_t>((int64_t{pixelsPerMetre} * 254 + 5000) / 10000);
}

// The text under `code`, empty when the image has none.
std::string TextOf(int32_t image, int32_t code) {
    int32_t length = 0;
    ImgGetInfo(image, code | IMG_INFO_LENGTH, 0, 0, &length);
    length &= 0xFFFF;
    if (length == 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    ImgGetInfo(image, code, 0, 0, text.data());
    text[static_cast<size_t>(length)] = '\0';
    return std::string(text.data());
}

// Each store pixel type by its number: the name info prints, and the phrase
// the narrowing messages put in a sentence ("... cannot hold float gray").
struct PixelTypeWords {
    const char *name;
    const char *phrase;
};
constexpr PixelTypeWords kPixelTypes[] = {
    {"bilevel", "a bilevel image"},       {"8-bit gray", "8-bit gray"},
    {"8-bit palette", "a palette image"}, {"RGB, 8 bits a sample", "RGB"},
    {"12-bit gray", "12-bit gray"},       {"32-bit float", "float gray"},
    {"16-bit gray", "16-bit gray"},       {"four bytes a pixel", "four bytes a pixel"},
};
constexpr int32_t kPixelTypeCount = static_cast<int32_t>(sizeof kPixelTypes / sizeof kPixelTypes[0]);

}  // namespace

const char *PixelTypeName(int32_t type) {
    return type >= 0 && type < kPixelTypeCount ? kPixelTypes[type].name : "unknown";
}

const char *PixelTypePhrase(int32_t type) {
    return type >= 0 && type < kPixelTypeCount ? kPixelTypes[type].phrase : "this pixel type";
}

std::string Printable(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string DescribeFacts(const ImageFacts &facts, const Format &format, const std::string &name) {
    char line[256];
    std::string text = name + "\n";
    std::snprintf(line, sizeof line, "  format: %s\n", format.name);
    text += line;
    std::snprintf(line, sizeof line, "  size: %d x %d\n", facts.width, facts.height);
    text += line;
    std::snprintf(line, sizeof line, "  pixel type: %d (%s)\n", facts.type, PixelTypeName(facts.type));
    text += line;
    std::snprintf(line, sizeof line, "  resolution: %d x %d dpi\n", DotsPerInch(facts.pixelsPerMetre[0]),
                  DotsPerInch(facts.pixelsPerMetre[1]));
    text += line;
    // Only palette images carry a palette in the store.
    text += std::string("  palette: ") + (facts.type == KEP_TYPE_PALETTE ? "yes" : "no") + "\n";
    for (const auto &[fileCode, value] : facts.texts) {
        if (value.empty()) continue;
        std::snprintf(line, sizeof line, "  text %d: ", fileCode);
        text += line + Printable(value) + "\n";
    }
    text.pop_back();  // the reporter ends the note's last line
    return text;
}

std::string Describe(int32_t image, const Format &format, const std::string &name) {
    ImageFacts facts;
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &facts.type);
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    facts.width = size[0], facts.height = size[1];
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &facts.pixelsPerMetre[0]);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &facts.pixelsPerMetre[1]);
    for (const TextAttribute &attribute : kTexts)
        facts.texts.push_back({attribute.fileCode, TextOf(image, attribute.storeCode)});
    return DescribeFacts(facts, format, name);
}

}  // namespace tool
