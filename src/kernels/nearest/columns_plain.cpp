// The plain form of the nearest columns: every pixel through the table.
//
//   NearestByTablePlain

#include "engine/column_table.h"
#include "kernels/nearest/columns.h"

namespace kep {

void NearestByTablePlain(const NearestColumns &plan, uint8_t *destination, const uint8_t *source, uintptr_t) {
    ResampleByTable(plan.pixelType, destination, source, plan.table, plan.Wd, plan.W);
}

}  // namespace kep
