// The tables of the halving's forms, one a layout.  A row replaces the rows
// above it where the processor level allows it.  Beside each row, its speed
// over the row it replaces (lines of 4,096 destination pixels,
// scripts/bench.sh kernels/halve, three runs on a shared machine).
//
//   HalveForms / ChooseHalve
//
// Measured and left out: an SSE2 form of quad pixels (each byte widened to
// a 16-bit lane), 0.83 ... 0.86x the plain form, which the compiler
// vectorises on its own.

#include "kernels/halve/lines.h"
#include "kepxfm.h"

namespace kep {
namespace {

const HalveForm kGray8[] = {
    {"plain", CpuLevel::kSse2, nullptr, HalveGray8Plain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, HalveGray8Sse2, "1.5-1.7x"},
#endif
#if defined(KEP_X86_DISPATCH) && defined(__SSE2__)
    {"avx2", CpuLevel::kAvx2, nullptr, HalveGray8Avx2, "2.0-3.0x"},
#endif
};
const HalveForm kRgb[] = {
    {"plain", CpuLevel::kSse2, nullptr, HalveRgbPlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"ssse3", CpuLevel::kSsse3, nullptr, HalveRgbSsse3, "3.2-4.0x"},
#endif
};
const HalveForm kQuad[] = {
    {"plain", CpuLevel::kSse2, nullptr, HalveQuadPlain, ""},
};
const HalveForm kGray16[] = {
    {"plain", CpuLevel::kSse2, nullptr, HalveGray16Plain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, HalveGray16Sse2, "1.75-1.85x"},
#endif
#if defined(KEP_X86_DISPATCH) && defined(__SSE2__)
    {"avx2", CpuLevel::kAvx2, nullptr, HalveGray16Avx2, "2.1-2.2x"},
#endif
};
const HalveForm kFloat[] = {
    {"plain", CpuLevel::kSse2, nullptr, HalveFloatPlain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, HalveFloatSse2, "10-14x"},
#endif
#if defined(KEP_X86_DISPATCH) && defined(__SSE2__)
    {"avx2", CpuLevel::kAvx2, nullptr, HalveFloatAvx2, "1.7-2.4x"},
#endif
};

struct Table {
    const HalveForm *rows;
    size_t count;
    const char *layout;
};

template <size_t N>
Table Of(const HalveForm (&rows)[N], const char *layout) {
    return Table{rows, N, layout};
}

Table TableOf(int32_t pixelType) {
    switch (pixelType) {
    case KEP_TYPE_RGB: return Of(kRgb, "rgb");
    case KEP_TYPE_QUAD: return Of(kQuad, "quad");
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: return Of(kGray16, "gray16");
    case KEP_TYPE_FLOAT: return Of(kFloat, "float");
    default: return Of(kGray8, "gray8");
    }
}

}  // namespace

const HalveForm *HalveForms(int32_t pixelType, size_t *count) {
    const Table table = TableOf(pixelType);
    *count = table.count;
    return table.rows;
}

const HalveForm &ChooseHalve(int32_t pixelType, const HalvedLine &line, CpuLevel level) {
    const HalveForm *form;
    switch (pixelType) {
    case KEP_TYPE_RGB: form = &ChooseForm(kRgb, line, level); break;
    case KEP_TYPE_QUAD: form = &ChooseForm(kQuad, line, level); break;
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: form = &ChooseForm(kGray16, line, level); break;
    case KEP_TYPE_FLOAT: form = &ChooseForm(kFloat, line, level); break;
    default: form = &ChooseForm(kGray8, line, level); break;
    }
    ReportForm("halve", TableOf(pixelType).layout, static_cast<long>(2 * line.pixels),
               static_cast<long>(line.pixels), form->name, level);
    return *form;
}

}  // namespace kep
