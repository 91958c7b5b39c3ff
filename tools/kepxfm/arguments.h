// The values the subcommands take, read from their command-line words.
// Each parser returns an empty optional for a word it does not accept.
//
//   ParseOrientation: mirror, flip, transpose, turn-left/ccw, turn-right/cw, half, or 1 ... 6
//   ParseAngle: degrees with at most one decimal, as tenths
//   ParsePivot: top-left ... bottom-right, centre/center, or 1 ... 9
//   ParseCorner: x,y
#ifndef KEPXFM_TOOL_ARGUMENTS_H
#define KEPXFM_TOOL_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>

namespace tool {

// An orientation code of KepOrient.
std::optional<int32_t> ParseOrientation(const std::string &word);
// The names the tool knows, for help texts.
std::string OrientationNames();

// Tenths of a degree, reduced to 0 ... 3599 so that no angle is cut to the
// library's 16 bits ("12.5" gives 125, "-90" 2700, "370" 100).
std::optional<int32_t> ParseAngle(const std::string &word);

// A pivot code of KepRotate.
std::optional<int32_t> ParsePivot(const std::string &word);
std::string PivotNames();

struct Corner {
    int32_t x, y;
};
std::optional<Corner> ParseCorner(const std::string &word);

}  // namespace tool

#endif
