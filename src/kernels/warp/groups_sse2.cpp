// The group plan out of line, for the layouts whose groups call it (the
// bilevel loop inlines its own copy).
//
//   PlanGroup

#include "kernels/warp/groups_sse2.h"

#if defined(__SSE2__)

namespace kep::groups {

bool PlanGroup(const SpanEntry *entries, int32_t lastColumn, GroupPlan *plan) {
    return PlanGroupInline(entries, lastColumn, plan);
}

}  // namespace kep::groups

#endif
