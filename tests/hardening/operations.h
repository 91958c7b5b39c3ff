// Every image-level operation of the library as one table, so that the fault
// sweep and the concurrency test walk the same list.
#ifndef KEP_HARDENING_OPERATIONS_H
#define KEP_HARDENING_OPERATIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kepbase.h"

namespace kep::test {

struct Operation {
    std::string name;
    // Runs the operation on `source`; returns a new image handle (>= 0), 0
    // for a successful save, or a negative code.  `made` tells whether a
    // non-negative result is an image the caller must destroy.
    std::function<int32_t(int32_t source, const ProgressInfo *progress)> run;
    bool made = true;
    // Pixel types the operation accepts (others are expected to be refused).
    std::vector<int32_t> types = {0, 1, 2, 3, 4, 5, 6, 7};
};

std::vector<Operation> AllOperations();

// A small image of the type with a seeded pattern (every type, every row
// different), 37 x 23 pixels unless told.
int32_t PatternSource(int32_t type, int32_t width = 37, int32_t height = 23);

// A checksum of an image's size, type and pixel bytes.
uint64_t Checksum(int32_t image);

}  // namespace kep::test

#endif
