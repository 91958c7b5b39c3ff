// Sizes and rectangles as users write them, and what they come to for a
// given image.
//
//   SizeRequest / ParseSize / ResolveSize:
//     WxH     within W x H, keeping the aspect ratio
//     Wx, xH  that width (height), the other side in proportion
//     WxH!    exactly W x H
//     WxH^    at least W x H, keeping the aspect ratio (fills the box)
//     ...>    only when that makes the image smaller (never enlarges)
//     ...<    only when that makes the image larger (never shrinks)
//     N%, N%xM%  of the input's size, both sides or each its own
//   CropRequest / ParseCrop / ResolveCrop: WxH+X+Y
//
// Sides in words are 1 ... 65,535 pixels: the library's images are no
// larger, so a larger result is refused and the message names the limit.
#ifndef KEPXFM_TOOL_GEOMETRY_H
#define KEPXFM_TOOL_GEOMETRY_H

#include <cstdint>
#include <optional>
#include <string>

namespace tool {

constexpr int32_t kLargestSide = 65535;

struct SizeRequest {
    enum class Kind { kFit, kExact, kFill, kPercent };
    enum class Only { kAny, kShrink, kEnlarge };
    Kind kind = Kind::kFit;
    Only only = Only::kAny;
    int32_t width = 0, height = 0;                 // 0: not given ("800x", "x600")
    int64_t milliPercentX = 0, milliPercentY = 0;  // kPercent: 100% is 100,000
    std::string word;                              // as written, for messages
};

// The request, or nothing with the reason in `why`.
std::optional<SizeRequest> ParseSize(const std::string &word, std::string *why = nullptr);

// The pixel size for an input of width x height.  Sides in proportion and
// percentages round half up and give at least 1 pixel.  A side beyond
// 65,535 gives false and the reason.
bool ResolveSize(const SizeRequest &request, int32_t width, int32_t height, int32_t &newWidth,
                 int32_t &newHeight, std::string *why = nullptr);

struct CropRequest {
    int32_t width = 0, height = 0, x = 0, y = 0;
    std::string word;
};
std::optional<CropRequest> ParseCrop(const std::string &word, std::string *why = nullptr);

// The request cut to a width x height image: the rectangle left, top,
// right, bottom (inclusive).  False when no pixel of it is inside, with the
// reason; `cut` tells whether the request reached beyond the image.
bool ResolveCrop(const CropRequest &request, int32_t width, int32_t height, int32_t rect[4], bool &cut,
                 std::string *why = nullptr);

}  // namespace tool

#endif
