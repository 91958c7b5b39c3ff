// Backgrounds and framed distortions.
//
//   kColours / ParseColour / ColourNames
//   MaskLike: the coverage mask, shaped as the source
//   Mix / Luma / PaletteEntry / Fill: the background where the mask is not white
//   WarpWithBackground / FrameForShape / WhyShapeRefused

#include "background.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "held_image.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "messages.h"

namespace tool {

namespace {

// Holds one row of the colour table, which ParseColour searches by name and ColourNames lists for
// the user.
struct Named {
    const char *name;
    Colour colour;
};

// Table order is the order ColourNames prints. Both gray and grey are here so that either spelling
// parses; ColourNames drops the second by its exact text, so renaming that entry would make it
// show up in the list.
constexpr Named kColours[] = {
    {"black", {0, 0, 0}},      {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
    {"green", {0, 128, 0}},    {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},
    {"yellow", {255, 255, 0}}, {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}},
    {"gray", {128, 128, 128}}, {"grey", {128, 128, 128}},  {"silver", {192, 192, 192}},
    {"orange", {255, 165, 0}}, {"purple", {128, 0, 128}},  {"navy", {0, 0, 128}},
    {"maroon", {128, 0, 0}},   {"olive", {128, 128, 0}},   {"teal", {0, 128, 128}},
};

// Returns -1 for a character that is no hex digit, which ParseColour takes as a refusal of the
// whole word.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The type codes these functions compare with what IMG_INFO_TYPE reports, so the numbers must stay
// equal to the library's. Types outside this list are refused by WarpWithBackground.
enum : int32_t { kBilevel = 0, kGray8 = 1, kPalette = 2, kRgb = 3, kGray12 = 4, kGray16 = 6 };

// An 8-bit gray image with the source's frame, pixel rectangle and valid
// rectangle, white inside the pixel rectangle: warped like the source it
// shows how much of each result pixel the source covers.
int32_t MaskLike(int32_t image) {
    uint16_t frame[2] = {0, 0};
    // Rectangles are left, top, right, bottom with both ends included, so the start value 0, 0,
    // -1, -1 is an empty one, for which the fill loop below does not run.
    int32_t rect[4] = {0, 0, -1, -1}, valid[4] = {0, 0, -1, -1};
    ImgGetInfo(image, IMG_INFO_FRAME, 0, 0, frame);
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    ImgGetInfo(image, IMG_INFO_VALID_RECT, 0, 0, valid);
    StoreImage mask(ImgCreate(frame[0], frame[1], kGray8, 0));
    if (mask.get() < 0) return mask.get();
    int32_t access = ImgOpen(mask.get(), IMG_READ_WRITE, nullptr);
    if (access == 0) return ERR_NO_ACCESS;
    for (int32_t y = rect[1]; y <= rect[3]; ++y) {
        uint8_t *line = ImgLine(access, y);
        if (!line) {
            ImgClose(access);
            return ERR_NO_ACCESS;
        }
        // The access is addressed in frame coordinates, hence the offset by the left edge. The
        // right edge is included: columns 2 to 5 give 4 bytes.
        std::memset(line + rect[0], 255, size_t(rect[2] - rect[0] + 1));
    }
    ImgClose(access);
    if (ImgSetInfo(mask.get(), IMG_INFO_SET_RECT, 0, 0, rect) < 0 ||
        ImgSetInfo(mask.get(), IMG_INFO_SET_VALID_RECT, 0, 0, valid) < 0)
        return ERR_NO_ACCESS;
    return mask.release();
}

// value + background * (255 - cover) / 255, rounded: the warp mixed the
// source with zero where it covered a pixel in part.
uint32_t Mix(uint32_t value, uint32_t background, uint32_t cover, uint32_t top) {
    // With value 50, background 200 and cover 128 this adds (200 * 127 + 127) / 255 = 100 and
    // gives 150. The value is not scaled here because the warp has already weakened it. The limit
    // matters because both parts are rounded separately, and a sum just above the top would wrap
    // to near zero when the caller narrows it.
    uint32_t mixed = value + (background * (255 - cover) + 127) / 255;
    return mixed > top ? top : mixed;
}

uint8_t Luma(const Colour &c) {
    // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and pure red
    // becomes (76245 + 500) / 1000 = 76.
    return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// The entry for the background: an exact one, else one no pixel uses (set
// to the colour), else the nearest.
int32_t PaletteEntry(int32_t image, int32_t width, int32_t height, const Colour &colour,
                     const std::vector<bool> &outside, const std::string &name) {
    uint8_t palette[768];
    if (ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette) < 0) return -1;
    // Marks only entries seen in pixels the source covers. Pixels flagged as outside will be
    // overwritten by Fill, so their present index must not keep an entry from being reused.
    bool used[256] = {};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *line = ImgLine(image, y);
        if (!line) return -1;
        for (int32_t x = 0; x < width; ++x)
            if (!outside[size_t(y) * size_t(width) + size_t(x)]) used[line[x]] = true;
    }
    int best = 0;
    // A negative distance means that no used entry has been seen yet, so the first one is taken
    // whatever its distance.
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        long dr = palette[3 * i] - colour.r, dg = palette[3 * i + 1] - colour.g,
             db = palette[3 * i + 2] - colour.b;
        long distance = dr * dr + dg * dg + db * db;
        if (used[i] && (bestDistance < 0 || distance < bestDistance)) best = i, bestDistance = distance;
        if (used[i] && distance == 0) return i;
    }
    // Reached when no used entry matches exactly. Changing an unused entry cannot alter a covered
    // pixel, whereas changing a used one would recolour the picture.
    for (int i = 0; i < 256; ++i)
        if (!used[i]) {
            palette[3 * i] = colour.r;
            palette[3 * i + 1] = colour.g;
            palette[3 * i + 2] = colour.b;
            ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, palette);
            return i;
        }
    char shown[8];
    std::snprintf(shown, sizeof shown, "%02x%02x%02x", palette[3 * best], palette[3 * best + 1],
                  palette[3 * best + 2]);
    // Reached only when all 256 entries are in use, so the best one found above is a real
    // candidate.
    Warn(name + ": the palette has no free entry for the background; its nearest colour #" + shown +
         " is used");
    return best;
}

// Blends the background into the warped image in place, reading the warped mask at the same x and
// y. Mask value 255 keeps the pixel and 0 adds the full background. Gray and RGB pixels are mixed
// in proportion, while bilevel and palette pixels switch over at 128, since a bit or an index
// cannot be blended.
int32_t Fill(int32_t image, int32_t mask, const Colour &colour, const std::string &name) {
    int32_t type = -1;
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    int32_t width = size[0], height = size[1];
    uint16_t maskSize[2] = {0, 0};
    ImgGetInfo(mask, IMG_INFO_SIZE, 0, 0, maskSize);
    // The mask is read with the result's coordinates, so a different size would pair the wrong
    // pixels or run past a line.
    if (maskSize[0] != width || maskSize[1] != height) return ERR_BAD_IMAGE;
    int32_t access = ImgOpen(image, IMG_READ_WRITE, nullptr);
    if (access == 0) return ERR_NO_ACCESS;
    int32_t rect[4] = {0, 0, -1, -1};
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    int32_t status = 0;
    int32_t entry = -1;
    // The palette entry must be chosen before any pixel is written, because the choice depends on
    // which indices the covered pixels use. This first pass applies the same threshold of 128 as
    // the writing pass below, so both agree on which pixels are background.
    if (type == kPalette) {
        std::vector<bool> outside(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *cover = ImgLine(mask, y);
            // The comma operator closes the access first and then yields the code that is
            // returned.
            if (!cover) return ImgClose(access), ERR_NO_ACCESS;
            for (int32_t x = 0; x < width; ++x)
                outside[size_t(y) * size_t(width) + size_t(x)] = cover[x] < 128;
        }
        entry = PaletteEntry(image, width, height, colour, outside, name);
        if (entry < 0) return ImgClose(access), ERR_NO_ACCESS;
    }
    uint8_t gray = Luma(colour);
    for (int32_t y = 0; y < height && status == 0; ++y) {
        const uint8_t *cover = ImgLine(mask, y);
        // Lines from the access count from the top of the frame, while the mask's lines count from
        // 0 here, so the pixel rectangle's offset is added on this side only.
        uint8_t *line = ImgLine(access, rect[1] + y);
        if (!cover || !line) {
            status = ERR_NO_ACCESS;
            break;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c = cover[x];
            if (c == 255) continue;
            int32_t fx = rect[0] + x;
            switch (type) {
            case kBilevel: {
                // A thresholded blend: the background where the source covers under half.
                if (c >= 128) break;
                // The leftmost pixel is the highest bit: for fx = 10 the byte is 1 and the mask is
                // 0x80 >> 2 = 0x20. A set bit stands for light, so a background with a luma of 128
                // or more sets it.
                uint8_t bit = uint8_t(0x80 >> (fx & 7));
                if (gray >= 128) line[fx >> 3] |= bit;
                else line[fx >> 3] &= uint8_t(~bit);
                break;
            }
            case kGray8: line[fx] = uint8_t(Mix(line[fx], gray, c, 255)); break;
            case kRgb:
                line[3 * fx] = uint8_t(Mix(line[3 * fx], colour.r, c, 255));
                line[3 * fx + 1] = uint8_t(Mix(line[3 * fx + 1], colour.g, c, 255));
                line[3 * fx + 2] = uint8_t(Mix(line[3 * fx + 2], colour.b, c, 255));
                break;
            case kPalette:
                if (c < 128) line[fx] = uint8_t(entry);
                break;
            case kGray12:
            case kGray16: {
                uint32_t top = type == kGray12 ? 4095 : 65535;
                uint16_t v;
                // Copied through memcpy because the line is a byte pointer, which should not be
                // read directly as 16-bit values.
                std::memcpy(&v, line + 2 * fx, 2);
                // Stretches the 8-bit gray to the type's range before mixing: 128 becomes 128 *
                // 65535 / 255 = 32896 for the 16-bit type and 2055 for the 12-bit one. The largest
                // product in Mix, 65535 * 255, still fits 32 bits.
                v = uint16_t(Mix(v, gray * top / 255, c, top));
                std::memcpy(line + 2 * fx, &v, 2);
                break;
            }
            // This break leaves only the switch; the status ends the outer loop once the row is
            // done.
            default: status = ERR_UNSUPPORTED; break;
            }
        }
    }
    ImgClose(access);
    return status;
}

}  // namespace

// Tries the names first, without regard to case, then the two hex forms. Any other word gives an
// empty optional.
std::optional<Colour> ParseColour(const std::string &word) {
    for (const Named &named : kColours)
        if (strcasecmp(named.name, word.c_str()) == 0) return named.colour;
    // This length check also guards the array below: 7 characters leave exactly its six digits, 4
    // leave three.
    if (word.size() != 7 && word.size() != 4) return std::nullopt;
    if (word[0] != '#') return std::nullopt;
    int digits[6];
    for (size_t i = 1; i < word.size(); ++i)
        if ((digits[i - 1] = Hex(word[i])) < 0) return std::nullopt;
    // Multiplying by 17 doubles the digit, as f gives 255 and 8 gives 136 (0x88), so #f80 equals
    // #ff8800.
    if (word.size() == 4)
        return Colour{uint8_t(digits[0] * 17), uint8_t(digits[1] * 17), uint8_t(digits[2] * 17)};
    return Colour{uint8_t(digits[0] * 16 + digits[1]), uint8_t(digits[2] * 16 + digits[3]),
                  uint8_t(digits[4] * 16 + digits[5])};
}

std::string ColourNames() {
    std::string names;
    for (const Named &named : kColours) {
        if (std::strcmp(named.name, "grey") == 0) continue;
        if (!names.empty()) names += ", ";
        names += named.name;
    }
    return names;
}

// Runs the same warp on the source and on its mask, then lets Fill combine them. The callable must
// therefore treat both alike, with fixed arguments; otherwise the mask would no longer describe
// the result's edges. A failure at any step returns its negative code, and only a filled result is
// released to the caller.
int32_t WarpWithBackground(int32_t image, const std::function<int32_t(int32_t)> &warp, const Colour &colour,
                           const std::string &name) {
    int32_t type = -1;
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    // Checked before the mask and the two warps, so an unsupported type costs no work and gets a
    // reason of its own.
    if (type != kBilevel && type != kGray8 && type != kPalette && type != kRgb && type != kGray12 &&
        type != kGray16) {
        NoteReason("--background takes bilevel, gray, palette and RGB images");
        return ERR_UNSUPPORTED;
    }
    StoreImage mask(MaskLike(image));
    if (mask.get() < 0) return mask.get();
    StoreImage result(warp(image));
    if (result.get() < 0) return result.get();
    StoreImage cover(warp(mask.get()));
    if (cover.get() < 0) return cover.get();
    int32_t filled = Fill(result.get(), cover.get(), colour, name);
    if (filled < 0) return filled;
    return result.release();
}

// Changes the corners in place, so the caller must distort with the updated values. They stay
// moved even when a later step here fails.
int32_t FrameForShape(int32_t image, std::array<int32_t, 8> &corners, const std::string &name) {
    int32_t type = -1;
    uint16_t size[2] = {0, 0};
    int32_t rect[4] = {0, 0, -1, -1};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    int32_t width = size[0], height = size[1];
    // Starts from the image's own extent, so the frame holds the source as well as the shape, and
    // the minima are never above 0.
    int64_t minX = 0, minY = 0, maxX = width - 1, maxY = height - 1;
    for (int i = 0; i < 4; ++i) {
        minX = std::min<int64_t>(minX, corners[2 * i]);
        minY = std::min<int64_t>(minY, corners[2 * i + 1]);
        maxX = std::max<int64_t>(maxX, corners[2 * i]);
        maxY = std::max<int64_t>(maxY, corners[2 * i + 1]);
    }
    if (minX < 0 || minY < 0) {
        // All corners move by the same amount, which keeps the shape. For a 100 x 80 image with
        // minima -20, -5 and maxima 120, 90, the corners move by 20, 5 and the frame becomes 141 x
        // 96.
        for (int i = 0; i < 4; ++i) corners[2 * i] -= int32_t(minX), corners[2 * i + 1] -= int32_t(minY);
        Warn(name + ": the shape reaches left of or above the image; the result is moved by " +
             std::to_string(-minX) + "," + std::to_string(-minY));
        maxX -= minX;
        maxY -= minY;
    }
    int64_t frameWidth = maxX + 1, frameHeight = maxY + 1;
    if (frameWidth > 65535 || frameHeight > 65535) {
        NoteReason("the shape needs " + Grouped(frameWidth) + " x " + Grouped(frameHeight) +
                   " pixels; a side is 1 ... 65,535 pixels");
        return ERR_BAD_PARAMETER;
    }
    StoreImage framed(ImgCreate(int32_t(frameWidth), int32_t(frameHeight),
                                type | (ImgQueryMode(image) ? IMG_FLAG_ALIGNED : 0), 0));
    if (framed.get() < 0) return framed.get();
    uint8_t palette[768];
    if (type == kPalette && ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette) == 0)
        ImgSetInfo(framed.get(), IMG_INFO_SET_PALETTE, 0, 0, palette);
    for (int32_t index : {1, 2}) {
        int32_t value = 0;
        if (ImgGetInfo(image, IMG_INFO_RESOLUTION, index, 0, &value) == 0)
            ImgSetInfo(framed.get(), IMG_INFO_SET_RESOLUTION, index, value, nullptr);
    }
    // Lines of the pixel rectangle into the frame's top left corner: whole
    // bytes, so a bilevel line keeps its bits in place (its left is column 0).
    int32_t access = ImgOpen(framed.get(), IMG_READ_WRITE, nullptr);
    if (access == 0) return ERR_NO_ACCESS;
    // Bytes that hold one line's pixels, without padding. Bilevel rounds up to whole bytes, so 13
    // pixels take 2.
    size_t lineBytes = type == kBilevel                     ? (size_t(width) + 7) / 8
                       : type == kRgb                       ? size_t(width) * 3
                       : type == kGray12 || type == kGray16 ? size_t(width) * 2
                       : type == 5 || type == 7             ? size_t(width) * 4
                                                            : size_t(width);
    // A bilevel rectangle starting at column 10 would have its first pixel at the third bit of a
    // byte, and a byte copy cannot shift it to column 0. Such an image is refused in the loop with
    // ERR_UNSUPPORTED.
    bool aligned = type != kBilevel || rect[0] % 8 == 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = ImgLine(image, y);
        uint8_t *to = ImgLine(access, y);
        if (!from || !to || !aligned) {
            ImgClose(access);
            return aligned ? ERR_NO_ACCESS : ERR_UNSUPPORTED;
        }
        std::memcpy(to, from, lineBytes);
    }
    ImgClose(access);
    // The rectangle covers the source's size only, not the enlarged frame; the extra room is there
    // for the shape, not as picture content.
    int32_t inside[4] = {0, 0, width - 1, height - 1};
    if (ImgSetInfo(framed.get(), IMG_INFO_SET_RECT, 0, 0, inside) < 0) return ERR_NO_ACCESS;
    return framed.release();
}

// Picks the explanation from the corners' bounding box. It does not test convexity: the second
// message is what remains when the box touches the canvas.
std::string WhyShapeRefused(const std::array<int32_t, 8> &corners, int32_t width, int32_t height) {
    bool outside = true;
    int64_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min<int64_t>(minX, corners[2 * i]);
        maxX = std::max<int64_t>(maxX, corners[2 * i]);
        minY = std::min<int64_t>(minY, corners[2 * i + 1]);
        maxY = std::max<int64_t>(maxY, corners[2 * i + 1]);
    }
    // Column 0 and column width - 1 still count as inside, so on a canvas 100 wide a shape
    // starting at x = 100 is outside and one starting at 99 is not.
    outside = maxX < 0 || maxY < 0 || minX >= width || minY >= height;
    if (outside)
        return "the shape lies wholly outside the " + Grouped(width) + " x " + Grouped(height) + " canvas";
    return "the corners do not make a convex shape in the order top-left, bottom-left, "
           "bottom-right, top-right";
}

}  // namespace tool
