// Processor features beyond the SSE2 baseline, for the fast paths that
// choose their form at run time.
//
//   KEP_X86_DISPATCH: defined where the compiler can build SSSE3, AVX and
//     AVX2 routines (target attributes) beside the baseline ones
//   CpuHasSsse3 / CpuHasAvx / CpuHasAvx2: whether this processor runs them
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

#if defined(KEP_X86_DISPATCH)
// The answers are asked once and kept: the fast paths ask per line.
inline bool CpuHasSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

inline bool CpuHasAvx() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}

inline bool CpuHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
inline bool CpuHasSsse3() { return false; }
inline bool CpuHasAvx() { return false; }
inline bool CpuHasAvx2() { return false; }
#endif

}  // namespace kep

#endif
