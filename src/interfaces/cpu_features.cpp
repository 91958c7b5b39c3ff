// The processor level the fast paths may use.
//
//   CpuLevelInUse: the processor's level, capped by KEP_CPU_LEVEL
//   CpuLevelName:  a level's name as KEP_CPU_LEVEL spells it
#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace kep {
namespace {

const char *const kLevelNames[] = {"sse2", "ssse3", "avx", "avx2"};

CpuLevel ProcessorLevel() {
#if defined(KEP_X86_DISPATCH)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx")) return CpuLevel::kAvx2;
    if (__builtin_cpu_supports("avx")) return CpuLevel::kAvx;
    if (__builtin_cpu_supports("ssse3")) return CpuLevel::kSsse3;
#endif
    return CpuLevel::kSse2;
}

CpuLevel CappedLevel() {
    CpuLevel level = ProcessorLevel();
    const char *cap = std::getenv("KEP_CPU_LEVEL");
    if (cap == nullptr || *cap == '\0') return level;
    CpuLevel limit = CpuLevel::kSse2;
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(cap, kLevelNames[i]) == 0) limit = static_cast<CpuLevel>(i);
    }
    return limit < level ? limit : level;
}

}  // namespace

CpuLevel CpuLevelInUse() {
    static const CpuLevel level = CappedLevel();
    return level;
}

const char *CpuLevelName(CpuLevel level) { return kLevelNames[static_cast<int>(level)]; }

}  // namespace kep
