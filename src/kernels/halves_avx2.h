// A register of two 16-byte halves loaded from two places, the step of the
// AVX2 block forms that run two SSSE3 blocks at once, one in each half.
//
//   Halves
//
// Include only where the routines carry the avx2 target.
#ifndef KEPXFM_KERNELS_HALVES_AVX2_H
#define KEPXFM_KERNELS_HALVES_AVX2_H

#include "interfaces/cpu_features.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {

// 16 bytes from `low` and 16 from `high` as the two halves of a register.
__attribute__((target("avx2"))) inline __m256i Halves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

}  // namespace kep

#endif

#endif
