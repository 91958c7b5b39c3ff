// Spans of 8-bit gray, three-byte and bilevel pixels blended eight pixels at
// a time with SSE2.
//
//   ResampleSpanInGroups   the group form of ResampleSpan, where it applies
#ifndef KEPXFM_WARP_SPAN_GROUPS_H
#define KEPXFM_WARP_SPAN_GROUPS_H

#include <cstdint>

#include "warp/span_resample.h"

namespace kep {

// Writes the span as ResampleSpan does, to the same bytes, and asks the
// store for the same lines in the same order; *result is its result.  False,
// touching nothing, when the group form does not take the span: no SSE2, a
// pixel type other than 0, 1 and 3, a source rectangle ending in its first
// column (bilevel: its first eight columns), or 8-bit pixels whose first and
// last entries lie more than a line per 16 pixels apart (those blend faster
// one at a time).
bool ResampleSpanInGroups(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          int32_t pixelType, const SpanSource &source, int32_t *result);

}  // namespace kep

#endif
