// What the kernel tables share: the debug report of a call's choices.
//
//   KernelReportsOn / ReportForm

#include "kernels/kernel_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kep {

bool KernelReportsOn() {
    static const bool on = [] {
        const char *value = std::getenv("KEP_DEBUG_KERNELS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void ReportForm(const char *operation, const char *layout, long source, long destination, const char *form,
                CpuLevel level) {
    if (!KernelReportsOn()) return;
    std::fprintf(stderr, "kepxfm kernels: %s %s %ld -> %ld: %s (%s)\n", operation, layout, source,
                 destination, form, CpuLevelName(level));
}

}  // namespace kep
