// Placeholder until the orientation engine lands: every code is refused.
#include "engine/engine.h"
#include "kepxfm.h"

namespace kep {
int32_t OrientScaleEngine(int32_t, int32_t, int32_t, int32_t, int32_t, const TransformJob *,
                          const ProgressInfo *) {
    return ERR_BAD_PARAMETER;
}
}  // namespace kep
