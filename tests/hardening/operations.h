// Every image-level operation of the library as one table, so that the fault
// sweep, the concurrency test and the checksum program walk the same list.
//
//   Operation            one entry: name, binding, pixel types, failure codes
//   AllOperations        the table
//   PatternSource        a seeded source image, at the origin or windowed
//   Checksum             size, type and pixel bytes of an image as one value
#ifndef KEP_HARDENING_OPERATIONS_H
#define KEP_HARDENING_OPERATIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kepbase.h"

namespace kep::test {

// One run of an operation, its inputs already made: returns the new image
// handle (>= 0; the caller destroys it) or a negative code.
using Call = std::function<int32_t(const ProgressInfo *progress)>;

struct Operation {
    std::string name;
    // Makes whatever the operation reads besides the source image (a bitmap,
    // a memory file) and binds it; done before any fault is armed, so that
    // the sweep fails only the library's own resources.  The call owns what
    // it made and may be run any number of times.
    std::function<Call(int32_t source)> bind;
    // Pixel types of the sources the operation is run on.
    std::vector<int32_t> types = {0, 1, 2, 3, 4, 5, 6, 7};
    // Codes the operation may answer when a resource fails, besides
    // ERR_NO_MEMORY and ERR_NO_ACCESS.
    std::vector<int32_t> failureCodes = {};
    // False for the round trips through the codec modules, which the Windows
    // build leaves out: the checksum program, whose list every build must
    // print alike, skips them.
    bool everywhere = true;
};

std::vector<Operation> AllOperations();

// Sources are 37 x 23 unless told.  A windowed source holds the same pixels
// in a pixel rectangle at (13, 3) of a larger frame (a bilevel line then
// starts at bit 5 of its first byte), with other values around it, so that
// every operation must give the same result for both.
constexpr int32_t kWindowLeft = 13, kWindowTop = 3;
int32_t PatternSource(int32_t type, int32_t width = 37, int32_t height = 23, bool windowed = false);

// A checksum of an image's size, type and pixel bytes.
uint64_t Checksum(int32_t image);

}  // namespace kep::test

#endif
