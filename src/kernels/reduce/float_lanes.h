// What the float reduction's lane forms share (float_sse2.cpp,
// float_avx.cpp): a round of four destination pixels' samples in
// registers, and their sums in the walk's order.
//
//   FloatLanes / LoadFloatLanes<Fewest>: the round's whole pixels, split
//     pixels and extra pixels
//   LaneSums<Fewest>: the four sums, the rest carried to the next round
//   WalkFloatRange / ReducePlannedFloatFrom: the walk over a range of
//     destination pixels, or from one on (float_plain.cpp), for the pixels
//     the rounds leave (also those of float_blocks_avx2.cpp)
#ifndef KEPXFM_KERNELS_REDUCE_FLOAT_LANES_H
#define KEPXFM_KERNELS_REDUCE_FLOAT_LANES_H

#include <cstdint>

#include "lines/line_plan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {

// Destination pixels from ... to - 1 by the walk of bilinear_reduce.cpp,
// from source pixel `p` with the rest `*sum` of the split pixel before;
// returns where the walk stands and leaves the rest in *sum.
const float *WalkFloatRange(const LinePlan &plan, float *destination, const float *p, int32_t from,
                            int32_t to, float *sum);
// The same from `from` to the line's end, starting with `sum`.
void ReducePlannedFloatFrom(const LinePlan &plan, float *destination, const float *p, int32_t from,
                            float sum);

#if defined(__SSE2__)
// The round's lanes for destination pixels k ... k + 3: the first Fewest + 1
// whole pixels of each step, its split pixel, and where the step has the
// extra whole pixel.  Put together in registers: four scalar stores read
// back as one vector would wait for the stores each round.
struct FloatLanes {
    __m128 pixel, more;
};

template <uint32_t Fewest>
inline FloatLanes LoadFloatLanes(const LinePlan &plan, const float *source, int32_t k, __m128 *whole) {
    const float *first[4];
    uint32_t count[4];
    for (int i = 0; i < 4; ++i) {
        count[i] = plan.steps[k + i].whole;
        first[i] = source + (plan.splitAt[k + i] - count[i]);
    }
    for (uint32_t n = 0; n <= Fewest; ++n)
        whole[n] = _mm_setr_ps(first[0][n], first[1][n], first[2][n], first[3][n]);
    const __m128 pixel = _mm_setr_ps(source[plan.splitAt[k]], source[plan.splitAt[k + 1]],
                                     source[plan.splitAt[k + 2]], source[plan.splitAt[k + 3]]);
    const __m128i more = _mm_setr_epi32(count[0] > Fewest ? -1 : 0, count[1] > Fewest ? -1 : 0,
                                        count[2] > Fewest ? -1 : 0, count[3] > Fewest ? -1 : 0);
    return FloatLanes{pixel, _mm_castsi128_ps(more)};
}

// Each lane's sum in the walk's order: the rest before it (the rests moved
// up a lane, *rest into lane 0), the whole pixels, the part; *rest leaves
// with the last lane's rest.
template <uint32_t Fewest>
inline __m128 LaneSums(const __m128 *whole, const FloatLanes &lanes, __m128 part, float *rest) {
    const __m128 rests = _mm_sub_ps(lanes.pixel, part);
    __m128 sum = _mm_move_ss(_mm_shuffle_ps(rests, rests, _MM_SHUFFLE(2, 1, 0, 3)), _mm_set_ss(*rest));
    *rest = _mm_cvtss_f32(_mm_shuffle_ps(rests, rests, _MM_SHUFFLE(3, 3, 3, 3)));
    for (uint32_t n = 0; n < Fewest; ++n) sum = _mm_add_ps(sum, whole[n]);
    const __m128 added = _mm_add_ps(sum, whole[Fewest]);
    sum = _mm_or_ps(_mm_and_ps(lanes.more, added), _mm_andnot_ps(lanes.more, sum));
    return _mm_add_ps(sum, part);
}
#endif

}  // namespace kep

#endif
