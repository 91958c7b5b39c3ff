// Sizes and crop rectangles.
//
//   SideOf / Percent: the parts of a size word
//   ParseSize / Proportional / ResolveSize
//   ParseCrop / ResolveCrop

#include "geometry.h"

#include <charconv>

#include "messages.h"

namespace tool {

namespace {

// Lets callers pass null when they want no reason. The parsers also use it with an empty text, so
// that a failure with no reason left means the word is simply malformed.
void Say(std::string *why, std::string text) {
    if (why) *why = std::move(text);
}

// Shared by SideOf and ResolveSize, so that a side typed too large and one computed too large name
// the same limit.
const std::string kSideRange = "a side is 1 ... " + Grouped(kLargestSide) + " pixels";

// A side in pixels; an empty part is 0 ("not given").
std::optional<int32_t> SideOf(std::string_view text, std::string *why) {
    // A typed "0" fails the range check below, so a result of 0 can only mean an empty part.
    if (text.empty()) return 0;
    int64_t value = 0;
    const char *end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    // Digits too many for 64 bits are let through to the range check, which gives a reason; "12a"
    // stops short of the end and counts as malformed, with the reason cleared.
    if (last != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        Say(why, "");
        return std::nullopt;
    }
    if (error != std::errc() || value < 1 || value > kLargestSide) {
        Say(why, kSideRange);
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// "12.5" in thousandths of a percent: up to three decimals, above 0.
std::optional<int64_t> Percent(std::string_view text) {
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // Refuses ".5", "12." and a fourth decimal; a bare "12" passes with an empty fraction.
    if (whole.empty() || fraction.size() > 3 || (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int64_t value = 0;
    for (char c : whole) {
        // The limit is tested before multiplying, so the whole part stays near 1,000,000,000 and
        // the three decimals appended below still fit 64 bits easily.
        if (c < '0' || c > '9' || value > 100'000'000) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Always appends three digits, with zeros for missing ones: "12.5" goes 12, 125, 1250, 12500.
    for (size_t i = 0; i < 3; ++i) {
        char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

// size * numerator / denominator, rounded half up, at least 1.
int64_t Proportional(int64_t size, int64_t numerator, int64_t denominator) {
    // Doubling both terms lets integers round the half: 5 at 50,000/100,000 is 600,000 / 200,000 =
    // 3. The denominator must not be 0.
    int64_t value = (2 * size * numerator + denominator) / (2 * denominator);
    // A tiny factor would otherwise leave no pixels: 1 pixel at 10% rounds to 0 and becomes 1.
    return value < 1 ? 1 : value;
}

}  // namespace

// Takes off one trailing mark, then reads either percentages or pixel sides. It knows nothing of
// the image; ResolveSize applies the request to one.
std::optional<SizeRequest> ParseSize(const std::string &word, std::string *why) {
    SizeRequest request;
    request.word = word;
    std::string_view text = word;
    Say(why, "");
    if (!text.empty()) {
        // "!" and "^" change the kind, while ">" and "<" only set a condition and leave the kind
        // alone. Just one mark is removed, so "800x600!>" fails later on the "600!" left over.
        switch (text.back()) {
        case '!': request.kind = SizeRequest::Kind::kExact; break;
        case '^': request.kind = SizeRequest::Kind::kFill; break;
        case '>': request.only = SizeRequest::Only::kShrink; break;
        case '<': request.only = SizeRequest::Only::kEnlarge; break;
        default: break;
        }
        if (std::string_view("!^<>").find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    }
    size_t x = text.find_first_of("xX");
    std::string_view first = text.substr(0, x);
    std::string_view second = x == std::string_view::npos ? std::string_view() : text.substr(x + 1);

    if (!first.empty() && first.back() == '%') {
        // N% for both sides, N%xM% for each its own.
        if (request.kind != SizeRequest::Kind::kFit) return std::nullopt;
        auto px = Percent(first.substr(0, first.size() - 1));
        if (!px) return std::nullopt;
        // One percentage serves both sides unless a second is given: "50%" is 50,000 twice,
        // "50%x25%" is 50,000 and 25,000. "50%x" is refused.
        std::optional<int64_t> py = px;
        if (x != std::string_view::npos) {
            if (second.empty() || second.back() != '%') return std::nullopt;
            py = Percent(second.substr(0, second.size() - 1));
            if (!py) return std::nullopt;
        }
        request.kind = SizeRequest::Kind::kPercent;
        request.milliPercentX = *px;
        request.milliPercentY = *py;
        return request;
    }
    // Pixel sizes need the x even with one side: "800x" and "x600" are accepted, "800" is not, and
    // a lone "x" fails once both sides come back 0.
    if (x == std::string_view::npos) return std::nullopt;
    auto width = SideOf(first, why);
    if (!width) return std::nullopt;
    auto height = SideOf(second, why);
    if (!height) return std::nullopt;
    if (*width == 0 && *height == 0) return std::nullopt;
    if ((*width == 0 || *height == 0) && request.kind != SizeRequest::Kind::kFit) {
        Say(why, "! and ^ need both a width and a height");
        return std::nullopt;
    }
    request.width = *width;
    request.height = *height;
    return request;
}

// Turns a request into pixels for one image. Width and height must be above 0, since they serve as
// divisors; the outputs are written only on success.
bool ResolveSize(const SizeRequest &request, int32_t width, int32_t height, int32_t &newWidth,
                 int32_t &newHeight, std::string *why) {
    int64_t w = width, h = height;
    switch (request.kind) {
    case SizeRequest::Kind::kPercent:
        // The percentages are in thousandths, so 100,000 is full size: 640 at 12.5% is 640 *
        // 12,500 / 100,000 = 80.
        w = Proportional(width, request.milliPercentX, 100'000);
        h = Proportional(height, request.milliPercentY, 100'000);
        break;
    case SizeRequest::Kind::kExact:
        w = request.width;
        h = request.height;
        break;
    case SizeRequest::Kind::kFit:
    case SizeRequest::Kind::kFill: {
        // Which side bounds the result: the width when W / width is the
        // smaller factor (within) or the larger one (fill).
        bool byWidth = request.height == 0;
        if (request.width != 0 && request.height != 0) {
            // Cross-multiplied to compare the two factors exactly, without division. For 4000 x
            // 3000 and 800x800, a is 2,400,000 and b is 3,200,000: fit goes by width to 800 x 600,
            // fill by height to 1067 x 800.
            int64_t a = int64_t{request.width} * height, b = int64_t{request.height} * width;
            byWidth = request.kind == SizeRequest::Kind::kFit ? a <= b : a >= b;
        }
        if (byWidth) {
            w = request.width;
            h = Proportional(height, request.width, width);
        } else {
            h = request.height;
            w = Proportional(width, request.height, height);
        }
        break;
    }
    }
    // One side going the wrong way is enough to keep the original size for both: "50%x200%>"
    // leaves the image as it is.
    bool larger = w > width || h > height, smaller = w < width || h < height;
    if ((request.only == SizeRequest::Only::kShrink && larger) ||
        (request.only == SizeRequest::Only::kEnlarge && smaller)) {
        w = width;
        h = height;
    }
    // Tested after the condition above, so an enlargement that was turned down does not fail here.
    // The sides are still 64-bit, and this bound makes the narrowing below lossless.
    if (w > kLargestSide || h > kLargestSide) {
        Say(why, request.word + " of " + Grouped(width) + " x " + Grouped(height) + " is " + Grouped(w) +
                     " x " + Grouped(h) + " pixels; " + kSideRange);
        return false;
    }
    newWidth = static_cast<int32_t>(w);
    newHeight = static_cast<int32_t>(h);
    return true;
}

// Accepts WxH or WxH+X+Y; without offsets the request keeps its default corner. Whether the
// rectangle meets the image is left to ResolveCrop.
std::optional<CropRequest> ParseCrop(const std::string &word, std::string *why) {
    Say(why, "");
    CropRequest request;
    request.word = word;
    std::string_view text = word;
    size_t plus = text.find('+');
    std::string_view size = text.substr(0, plus);
    size_t x = size.find_first_of("xX");
    // Both sides are required, unlike in ParseSize, so SideOf never sees an empty part here and
    // cannot return 0.
    if (x == std::string_view::npos || x == 0 || x + 1 == size.size()) return std::nullopt;
    auto width = SideOf(size.substr(0, x), why);
    if (!width) return std::nullopt;
    auto height = SideOf(size.substr(x + 1), why);
    if (!height) return std::nullopt;
    request.width = *width;
    request.height = *height;
    if (plus != std::string_view::npos) {
        // +X+Y, each 0 ... 65,534: the corner must be a pixel an image can have.
        std::string_view offsets = text.substr(plus + 1);
        // Both offsets are needed. A third "+" stays in the second part, where the number stops
        // short of the end and is refused.
        size_t second = offsets.find('+');
        if (second == std::string_view::npos) return std::nullopt;
        // SideOf cannot serve here, since 0 is a valid offset and an empty part is not. A bad
        // offset leaves the reason empty.
        auto offset = [&](std::string_view part) -> std::optional<int32_t> {
            int64_t value = 0;
            const char *end = part.data() + part.size();
            auto [last, error] = std::from_chars(part.data(), end, value);
            if (part.empty() || last != end || error != std::errc() || value < 0 || value >= kLargestSide)
                return std::nullopt;
            return static_cast<int32_t>(value);
        };
        auto ox = offset(offsets.substr(0, second)), oy = offset(offsets.substr(second + 1));
        if (!ox || !oy) return std::nullopt;
        request.x = *ox;
        request.y = *oy;
    }
    return request;
}

// Gives the corners counted from the image's own top left, both inclusive; Crop adds the origin of
// the pixel rectangle. On failure `rect` and `cut` are left untouched.
bool ResolveCrop(const CropRequest &request, int32_t width, int32_t height, int32_t rect[4], bool &cut,
                 std::string *why) {
    // With the corner inside the image, cutting the far edges below always leaves at least one
    // pixel.
    if (request.x >= width || request.y >= height) {
        Say(why, request.word + " starts outside the " + Grouped(width) + " x " + Grouped(height) + " image");
        return false;
    }
    // The last column is inclusive, hence the -1. For 100x100+950+0 on 1000 x 800, right is 1049
    // and bottom 99, so the crop is cut to 950,0 ... 999,99, which is 50 x 100.
    int64_t right = int64_t{request.x} + request.width - 1;
    int64_t bottom = int64_t{request.y} + request.height - 1;
    cut = right >= width || bottom >= height;
    rect[0] = request.x;
    rect[1] = request.y;
    rect[2] = static_cast<int32_t>(right < width ? right : width - 1);
    rect[3] = static_cast<int32_t>(bottom < height ? bottom : height - 1);
    return true;
}

}  // namespace tool
