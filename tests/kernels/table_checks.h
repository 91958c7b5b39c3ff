// What the kernel table tests share: a plan held with its memory, the
// processor levels, and the check that a table chooses the last row that a
// level allows and the plan fits.
//
//   Counts / HeldPlan / kLevels
//   ExpectEveryRowGives / ExpectEveryRowSeen: each row that runs, on a line
//   LastRowThatFits / ExpectChoicesAtEveryLevel
#ifndef KEPXFM_TESTS_KERNELS_TABLE_CHECKS_H
#define KEPXFM_TESTS_KERNELS_TABLE_CHECKS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "lines/line_plan.h"

namespace kep_tests {

struct Counts {
    int32_t D, S;
};

struct HeldPlan {
    HeldPlan(Counts c, kep::LineLayout layout) : memory(kep::LinePlanBytes(c.D, c.S, layout) + 16) {
        kep::PrepareLinePlan(&plan, memory.data(), c.D, c.S, layout);
    }
    std::vector<uint8_t> memory;
    kep::LinePlan plan;
};

inline const kep::CpuLevel kLevels[] = {kep::CpuLevel::kSse2, kep::CpuLevel::kSsse3, kep::CpuLevel::kAvx,
                                        kep::CpuLevel::kAvx2};

// Every row that the processor allows and the plan fits, run on `source`
// into a line of expected.size() samples, gives `expected`; *seen collects
// the names of the rows run.
template <typename Form, typename Sample>
void ExpectEveryRowGives(const Form *forms, size_t count, const kep::LinePlan &plan, const Sample *source,
                         const std::vector<Sample> &expected, const std::string &at,
                         std::set<std::string> *seen) {
    for (size_t i = 0; i < count; ++i) {
        const Form &form = forms[i];
        if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(plan))) continue;
        seen->insert(form.name);
        std::vector<Sample> out(expected.size(), static_cast<Sample>(0xEEEE));
        form.run(plan, out.data(), source);
        ASSERT_EQ(out, expected) << at << " " << form.name;
    }
}

// Each row the processor allows met a plan it fits.
template <typename Form>
void ExpectEveryRowSeen(const Form *forms, size_t count, const std::set<std::string> &seen,
                        const std::string &at) {
    for (size_t i = 0; i < count; ++i) {
        if (forms[i].level <= kep::CpuLevelInUse()) {
            EXPECT_TRUE(seen.count(forms[i].name)) << at << " " << forms[i].name;
        }
    }
}

// The table's last row that `level` allows and the plan fits, found
// directly, without the chooser.
template <typename Form>
size_t LastRowThatFits(const Form *forms, size_t count, const kep::LinePlan &plan, kep::CpuLevel level) {
    size_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        if (forms[i].level <= level && (!forms[i].fits || forms[i].fits(plan))) last = i;
    }
    return last;
}

// The chooser picks that row at every level, and the plan holds the pick
// for the level in use.
template <typename Form, typename Routine>
void ExpectChoicesAtEveryLevel(const Form *forms, size_t count, const kep::LinePlan &plan,
                               const Form &(*choose)(const kep::LinePlan &, kep::CpuLevel), Routine held,
                               const std::string &at) {
    for (kep::CpuLevel level : kLevels) {
        EXPECT_EQ(&choose(plan, level), &forms[LastRowThatFits(forms, count, plan, level)])
            << at << " at " << kep::CpuLevelName(level);
    }
    EXPECT_EQ(held, choose(plan, kep::CpuLevelInUse()).run) << at;
}

}  // namespace kep_tests

#endif
