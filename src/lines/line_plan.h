// Prepared line resampling: the column positions of an enlargement or the
// steps of a reduction, worked out once for every line of an image that is
// brought from S to D pixels, so that each line is a gather and a blend or
// a run of sums.  The results are those of the one-shot enlargers and
// reducers bit for bit; the smooth drivers use it, the exports do not.
//
//   LinePlan / LinePlanBytes / PrepareLinePlan
//   ResampleLinePlanned: one line with a prepared plan, per layout
#ifndef KEPXFM_LINES_LINE_PLAN_H
#define KEPXFM_LINES_LINE_PLAN_H

#include <cstddef>
#include <cstdint>

namespace kep {

// One destination pixel of a reduction: the source pixels wholly inside it
// after the rest of the previous split pixel, the weight of the split pixel
// that closes it (1/255 of a pixel), and the weight total it is divided by.
struct ReduceStep {
    uint32_t whole;
    uint32_t weight;
    uint32_t total;
};

// S < D: positions[i] = idx·256 + frac of destination pixels 0 ... D - 2
// (S > 1).  S > D: steps[k] for k = 0 ... D - 1.  Neither for S = D or S = 1.
struct LinePlan {
    int32_t D = 0, S = 0;
    const uint32_t *positions = nullptr;
    const ReduceStep *steps = nullptr;
};

// Bytes of memory a plan of these counts (1 ... 65,535) needs; 0 when the
// one-shot routines do as well (equal counts, a single source pixel).
size_t LinePlanBytes(int32_t D, int32_t S);

// Fills `memory` (LinePlanBytes(D, S) bytes, aligned for 32-bit values)
// with the plan of lines of S pixels brought to D.
void PrepareLinePlan(LinePlan *plan, void *memory, int32_t D, int32_t S);

// True when the plan holds a table: the routines below may be used.
inline bool PlanReady(const LinePlan &plan) { return plan.positions || plan.steps; }

// One line of plan.S pixels to plan.D pixels, like the one-shot routine of
// the layout (channels: 1, 3 or 4 bytes for the 8-bit forms).
void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels);
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source);

}  // namespace kep

#endif
