// The forms of one operation for one pixel layout, as a table, and the one
// choice among them that a call makes when its plan is made.
//
//   KernelForm: a row (name, processor level, plan condition, routine, gain)
//   ChooseForm: the last row the level allows and the plan fits
//   ReportForm: the choice on standard error under KEP_DEBUG_KERNELS=1
//
// A table lists the plain form first and each faster form after the one it
// improves on, so that the last row that may run is the one to run; the
// plain form fits every plan, so a choice always exists.  Every row gives
// the plain form's bits: the tests run each row the processor allows on the
// same lines (tests/kernels/).  The choice is made once, and the plan holds
// the routine: workers and line loops never ask the processor.
#ifndef KEPXFM_KERNELS_KERNEL_TABLE_H
#define KEPXFM_KERNELS_KERNEL_TABLE_H

#include <cstddef>

#include "interfaces/cpu_features.h"

namespace kep {

template <typename Plan, typename Routine>
struct KernelForm {
    const char *name;                // as KEP_DEBUG_KERNELS names it
    CpuLevel level;                  // the lowest processor level it runs at
    bool (*fits)(const Plan &plan);  // what the plan must hold; null: any plan
    Routine run;
    // Measured gain over the row above (the one it replaces), as
    // scripts/bench.sh kernels/ reports it; "" for the plain form.
    const char *gain;
};

template <typename Plan, typename Routine, size_t N>
const KernelForm<Plan, Routine> &ChooseForm(const KernelForm<Plan, Routine> (&table)[N], const Plan &plan,
                                            CpuLevel level) {
    for (size_t i = N; i-- > 1;) {
        const KernelForm<Plan, Routine> &form = table[i];
        if (form.level <= level && (!form.fits || form.fits(plan))) return form;
    }
    return table[0];
}

// True when KEP_DEBUG_KERNELS is set to 1 (read once).
bool KernelReportsOn();

// "kepxfm kernels: <operation> <layout> <S> -> <D>: <form> (<level>)" on
// standard error when KernelReportsOn().
void ReportForm(const char *operation, const char *layout, long source, long destination, const char *form,
                CpuLevel level);

}  // namespace kep

#endif
