// The tables of the nearest columns' forms: whole-byte pixels and bilevel
// pixels.  A row replaces the rows above it where the processor level
// allows it and the plan holds its blocks.  Beside each row, its speed over
// the row it replaces (lines of 4,096 source pixels,
// scripts/bench.sh kernels/nearest, three runs on a shared machine).
//
//   HasBlocks / HasBitBlocks: the plan conditions
//   NearestForms / ChooseNearest

#include "kernels/nearest/columns.h"
#include "kepxfm.h"

namespace kep {
namespace {

bool HasBlocks(const NearestColumns &plan) { return plan.blockCount > 0; }
bool HasBitBlocks(const NearestColumns &plan) { return plan.bits.count > 0; }

const NearestForm kBytes[] = {
    {"table_plain", CpuLevel::kSse2, nullptr, NearestByTablePlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"blocks_ssse3", CpuLevel::kSsse3, HasBlocks, NearestByBlocksSsse3,
     "gray8 4.5-9x, rgb 2.2-3.4x, quad 1.1-2.5x"},
#endif
};
const NearestForm kBilevel[] = {
    {"table_plain", CpuLevel::kSse2, nullptr, NearestByTablePlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"blocks_ssse3", CpuLevel::kSsse3, HasBitBlocks, NearestByBitBlocksSsse3, "5.9-9x"},
#endif
};

const char *LayoutName(int32_t pixelType) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: return "bilevel";
    case KEP_TYPE_RGB: return "rgb";
    case KEP_TYPE_QUAD: return "quad";
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: return "gray16";
    case KEP_TYPE_FLOAT: return "float";
    default: return "gray8";
    }
}

}  // namespace

const NearestForm *NearestForms(int32_t pixelType, size_t *count) {
    if (pixelType == KEP_TYPE_BILEVEL) {
        *count = sizeof(kBilevel) / sizeof(kBilevel[0]);
        return kBilevel;
    }
    *count = sizeof(kBytes) / sizeof(kBytes[0]);
    return kBytes;
}

const NearestForm &ChooseNearest(const NearestColumns &plan, CpuLevel level) {
    const NearestForm &form = plan.pixelType == KEP_TYPE_BILEVEL ? ChooseForm(kBilevel, plan, level)
                                                                 : ChooseForm(kBytes, plan, level);
    ReportForm("nearest", LayoutName(plan.pixelType), static_cast<long>(plan.W), static_cast<long>(plan.Wd),
               form.name, level);
    return form;
}

}  // namespace kep
