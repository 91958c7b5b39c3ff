// How large an image the tool takes on.
//
// Two bounds, both checked before anything large is allocated:
//   pixels  width x height as an image's header states it (default 128 Mi
//           pixels, about 11,585 squared), refused at once when above;
//   memory  the largest store image and the most bytes of an input that is
//           read into memory (standard input, a pipe, a FIFO); default
//           512 MiB: the pixel bound at four bytes a pixel, the widest store
//           pixel, so that every image within the pixel bound also fits.
// The defaults are for a service that runs the tool on files it did not
// make; --max-pixels / --max-memory or KEPXFM_MAX_PIXELS / KEPXFM_MAX_MEMORY
// raise or lower them (the flag wins), "none" (or 0) lifts one.
//
//   Limits / kDefaultLimits
//   ParseAmount: "1000", "64K", "512M", "2G", "none"
//   ChooseLimits / ToolLimits
#ifndef KEPXFM_TOOL_LIMITS_H
#define KEPXFM_TOOL_LIMITS_H

#include <cstdint>
#include <optional>
#include <string>

#include "kepffl.h"

namespace CLI {
class App;
}

namespace tool {

struct Limits {
    uint64_t pixels;  // 0: no bound
    uint64_t memory;  // bytes; 0: no bound
};

constexpr Limits kDefaultLimits = {FFL_DEFAULT_PIXEL_LIMIT, FFL_DEFAULT_MEMORY_LIMIT};

// A count with an optional binary suffix K, M, G or T (KiB ... in bytes,
// Ki ... in pixels); "none" and 0 mean no bound.  Empty when not a count.
std::optional<uint64_t> ParseAmount(const std::string &word);

// The limits from the flags (empty when not given), else the environment,
// else the defaults; a bad environment value is reported in `error`.
bool ChooseLimits(const std::string &pixelsFlag, const std::string &memoryFlag, Limits &limits,
                  std::string &error);

// --max-pixels and --max-memory on `command`, into the two words.
void AddLimitOptions(CLI::App *command, std::string &pixels, std::string &memory);

// The limits of this run; set once by main before any work starts.
Limits &ToolLimits();

// True when width x height is within the pixel bound.
bool PixelsAllowed(int64_t width, int64_t height);

// Bytes of a store image of that pixel type and size, lines rounded up to
// whole 32-bit words as the store keeps them.
uint64_t StoreBytes(int32_t type, int64_t width, int64_t height);

// 0 when an image of that type and size is within both bounds, else
// kOverPixelLimit or kOverMemoryLimit.
int32_t CheckImageSize(int32_t type, int64_t width, int64_t height);

}  // namespace tool

#endif
