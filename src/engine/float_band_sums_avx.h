// The band sums of float samples (FloatBandSums in band_sums.h) with AVX:
// four double sums an operation, eight samples a round, the same
// operations lane by lane and so the same bytes.
//
//   HaveFloatBandSumsAvx: whether the processor runs them
//   FloatBandStartAvx / FloatBandAddAvx / FloatBandCloseAvx
//   FloatBandCloseStartAvx: a band's close and the next band's start
#ifndef KEPXFM_ENGINE_FLOAT_BAND_SUMS_AVX_H
#define KEPXFM_ENGINE_FLOAT_BAND_SUMS_AVX_H

#include <cstddef>
#include <cstdint>

namespace kep {

bool HaveFloatBandSumsAvx();

// FloatBandSums::Start, Add and Close; only where HaveFloatBandSumsAvx().
void FloatBandStartAvx(int64_t *sums, const uint8_t *table, size_t count, int64_t weight);
void FloatBandAddAvx(int64_t *sums, const uint8_t *table, size_t count, int64_t weight);
void FloatBandCloseAvx(uint8_t *out, const int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                       int64_t total);
// FloatBandCloseAvx, then FloatBandStartAvx on the same line with
// nextWeight, in one pass.
void FloatBandCloseStartAvx(uint8_t *out, int64_t *sums, const uint8_t *table, size_t count, int64_t weight,
                            int64_t total, int64_t nextWeight);

}  // namespace kep

#endif
