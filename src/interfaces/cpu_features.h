// Processor features beyond the SSE2 baseline, for the fast paths that
// choose their form at run time.
//
//   KEP_X86_DISPATCH: defined where the compiler can build SSSE3, AVX and
//     AVX2 routines (target attributes) beside the baseline ones
//   CpuHasSsse3 / CpuHasAvx / CpuHasAvx2: whether this processor runs them
//     and KEP_CPU_LEVEL allows them
//
// Every fast path keeps its baseline form compiled; these only pick which
// form runs, so a build without KEP_X86_DISPATCH gives the same bytes.
#ifndef KEPXFM_INTERFACES_CPU_FEATURES_H
#define KEPXFM_INTERFACES_CPU_FEATURES_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#define KEP_X86_DISPATCH 1
#endif

namespace kep {

// Instruction-set levels in the order the fast paths build on each other.
enum class CpuLevel { kSse2 = 0, kSsse3 = 1, kAvx = 2, kAvx2 = 3 };

// The level the fast paths may use: what this processor runs, capped by
// KEP_CPU_LEVEL (sse2, ssse3, avx or avx2) when that is set, so that the
// forms older processors run can be tested, and compared, on a newer one.
// An unknown value caps at sse2: a typo must not silently test the top level.
// Read once; the fast paths ask per line.
CpuLevel CpuLevelInUse();

// The name of a level as KEP_CPU_LEVEL spells it.
const char *CpuLevelName(CpuLevel level);

inline bool CpuHasSsse3() {
    static const bool have = CpuLevelInUse() >= CpuLevel::kSsse3;
    return have;
}

inline bool CpuHasAvx() {
    static const bool have = CpuLevelInUse() >= CpuLevel::kAvx;
    return have;
}

inline bool CpuHasAvx2() {
    static const bool have = CpuLevelInUse() >= CpuLevel::kAvx2;
    return have;
}

}  // namespace kep

#endif
