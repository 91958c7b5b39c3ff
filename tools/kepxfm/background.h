// What fills the parts of a rotated or distorted image that the source does
// not cover, and a distortion that is not cut to the source's size.
//
// The library leaves those parts as a new image's zero bytes (black, or
// palette entry 0).  The tool warps a coverage mask (an all-white gray image
// of the source's size) with the same arguments: where the mask came out
// white the result is the source's, where black the background's, and in
// between the two are mixed as the mask says.
//
//   Colour / ParseColour / ColourNames
//   Background: the mask, warped alike, and the mix
//   FrameForShape: the source in a frame large enough for the whole shape
//   WhyShapeRefused
#ifndef KEPXFM_TOOL_BACKGROUND_H
#define KEPXFM_TOOL_BACKGROUND_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kepbase.h"

namespace tool {

struct Colour {
    uint8_t r, g, b;
};

// A name (black, white, red, green, blue, yellow, cyan, magenta, gray or
// grey, orange, ...) or #rrggbb / #rgb.
std::optional<Colour> ParseColour(const std::string &word);
std::string ColourNames();

// `warp` makes the new image from a source (rotate or distort with fixed
// arguments).  Returns the warped image with `colour` where the source does
// not reach, or a negative code; leaves a warning about `name` when a
// palette image takes the nearest entry.
int32_t WarpWithBackground(int32_t image, const std::function<int32_t(int32_t)> &warp, const Colour &colour,
                           const std::string &name);

// A copy of `image` in a frame large enough for the shape `corners` maps it
// onto, its pixel rectangle the source's, so that the distortion's result
// holds the whole shape.  Corners at negative places are moved right or
// down into the frame (said in a warning about `name`).  A new image, or a
// negative code.
int32_t FrameForShape(int32_t image, std::array<int32_t, 8> &corners, const std::string &name);

// Why KepDistort refused `corners` for a canvas of width x height.
std::string WhyShapeRefused(const std::array<int32_t, 8> &corners, int32_t width, int32_t height);

}  // namespace tool

#endif
