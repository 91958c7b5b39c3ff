// The argument parsers.
//
//   ParseInteger / ParseDecimal: whole words only, no overflow
//   ParseOrientation / ParseAngle / ParsePivot / ParseCorner

#include "arguments.h"

#include <charconv>
#include <strings.h>

#include "kepxfm.h"

namespace tool {

namespace {

// The whole of `text` as a decimal integer within [low, high].
std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char *end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || value < low || value > high) return std::nullopt;
    return value;
}

// "12", "12.5", "-0.25": the value times 10^decimals, refusing more decimals
// than that (a rotation by "12.55" degrees cannot be done, so it is not
// rounded silently).
std::optional<int64_t> ParseDecimal(std::string_view text, int decimals, int64_t limit) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.front() == '+' || whole.front() == '-') return std::nullopt;
    if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
    if (static_cast<int>(fraction.size()) > decimals) return std::nullopt;
    auto units = ParseInteger(whole, 0, limit);
    if (!units) return std::nullopt;
    int64_t value = *units;
    for (int i = 0; i < decimals; ++i) {
        int64_t digit = 0;
        if (static_cast<size_t>(i) < fraction.size()) {
            char c = fraction[static_cast<size_t>(i)];
            if (c < '0' || c > '9') return std::nullopt;
            digit = c - '0';
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

struct Name {
    const char *word;
    int32_t code;
};

constexpr Name kOrientations[] = {
    {"mirror", KEP_ORIENT_MIRROR},       {"flip", KEP_ORIENT_FLIP},
    {"transpose", KEP_ORIENT_TRANSPOSE}, {"turn-left", KEP_ORIENT_TURN_LEFT},
    {"ccw", KEP_ORIENT_TURN_LEFT},       {"turn-right", KEP_ORIENT_TURN_RIGHT},
    {"cw", KEP_ORIENT_TURN_RIGHT},       {"half", KEP_ORIENT_HALF_TURN},
    {"half-turn", KEP_ORIENT_HALF_TURN},
};

constexpr Name kPivots[] = {
    {"top-left", 1}, {"top", 2},   {"top-right", 3},   {"left", 4},   {"centre", 5},
    {"center", 5},   {"right", 6}, {"bottom-left", 7}, {"bottom", 8}, {"bottom-right", 9},
};

template <size_t N>
std::optional<int32_t> ByName(const Name (&names)[N], const std::string &word, int32_t low, int32_t high) {
    for (const Name &name : names)
        if (strcasecmp(name.word, word.c_str()) == 0) return name.code;
    if (auto code = ParseInteger(word, low, high)) return static_cast<int32_t>(*code);
    return std::nullopt;
}

template <size_t N>
std::string NamesOf(const Name (&names)[N]) {
    std::string text;
    for (const Name &name : names) {
        if (!text.empty()) text += ", ";
        text += name.word;
    }
    return text;
}

}  // namespace

std::optional<int32_t> ParseOrientation(const std::string &word) {
    // Only the six orientations: the copy code and the resize code are not
    // orientations, and scale does the resizing.
    return ByName(kOrientations, word, KEP_ORIENT_MIRROR, KEP_ORIENT_HALF_TURN);
}

std::string OrientationNames() { return NamesOf(kOrientations); }

std::optional<int32_t> ParseAngle(const std::string &word) {
    auto tenths = ParseDecimal(word, 1, 1'000'000'000);
    if (!tenths) return std::nullopt;
    int64_t reduced = *tenths % 3600;
    if (reduced < 0) reduced += 3600;
    return static_cast<int32_t>(reduced);
}

std::optional<int32_t> ParsePivot(const std::string &word) { return ByName(kPivots, word, 1, 9); }

std::string PivotNames() { return NamesOf(kPivots); }

std::optional<Corner> ParseCorner(const std::string &word) {
    size_t comma = word.find(',');
    if (comma == std::string::npos) return std::nullopt;
    // A corner may lie outside the image (the shape is clipped to it), but no
    // further out than an image can be large, which keeps the warp's integer
    // arithmetic on coordinates far from overflow.
    auto x = ParseInteger(std::string_view(word).substr(0, comma), -65535, 65535);
    auto y = ParseInteger(std::string_view(word).substr(comma + 1), -65535, 65535);
    if (!x || !y) return std::nullopt;
    return Corner{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

}  // namespace tool
