// The tables of the reversed copy's forms, one a pixel size.  A row
// replaces the rows above it where the processor level allows it.  Beside
// each row, its speed over the row it replaces (lines of 4,096 pixels,
// scripts/bench.sh kernels/mirror, six runs on a shared, loaded machine).
//
//   MirrorForms / ChooseMirror

#include "kernels/mirror/pixels.h"

namespace kep {
namespace {

const MirrorForm kGray8[] = {
    {"plain", CpuLevel::kSse2, nullptr, MirrorGray8Plain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, MirrorGray8Sse2, "4.9-11x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"avx2", CpuLevel::kAvx2, nullptr, MirrorGray8Avx2, "3.2-3.5x"},
#endif
};
const MirrorForm kGray16[] = {
    {"plain", CpuLevel::kSse2, nullptr, MirrorGray16Plain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, MirrorGray16Sse2, "1.3-1.8x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"avx2", CpuLevel::kAvx2, nullptr, MirrorGray16Avx2, "1.5-3.7x"},
#endif
};
const MirrorForm kRgb[] = {
    {"plain", CpuLevel::kSse2, nullptr, MirrorRgbPlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"ssse3", CpuLevel::kSsse3, nullptr, MirrorRgbSsse3, "2.1-3.7x"},
    {"avx2", CpuLevel::kAvx2, nullptr, MirrorRgbAvx2, "1.2-2.9x"},
#endif
};
const MirrorForm kQuad[] = {
    {"plain", CpuLevel::kSse2, nullptr, MirrorQuadPlain, ""},
#if defined(__SSE2__)
    {"sse2", CpuLevel::kSse2, nullptr, MirrorQuadSse2, "1.0-1.3x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"avx2", CpuLevel::kAvx2, nullptr, MirrorQuadAvx2, "1.6-1.8x"},
#endif
};

template <size_t N>
const MirrorForm *Rows(const MirrorForm (&table)[N], size_t *count) {
    *count = N;
    return table;
}

const char *const kLayoutNames[] = {"gray8", "gray16", "rgb", "quad"};

}  // namespace

const MirrorForm *MirrorForms(size_t pixelBytes, size_t *count) {
    switch (pixelBytes) {
    case 2: return Rows(kGray16, count);
    case 3: return Rows(kRgb, count);
    case 4: return Rows(kQuad, count);
    default: return Rows(kGray8, count);
    }
}

const MirrorForm &ChooseMirror(size_t pixelBytes, const MirrorLine &line, CpuLevel level) {
    const MirrorForm *form;
    switch (pixelBytes) {
    case 2: form = &ChooseForm(kGray16, line, level); break;
    case 3: form = &ChooseForm(kRgb, line, level); break;
    case 4: form = &ChooseForm(kQuad, line, level); break;
    default: form = &ChooseForm(kGray8, line, level); break;
    }
    const size_t layout = pixelBytes >= 1 && pixelBytes <= 4 ? pixelBytes - 1 : 0;
    ReportForm("mirror", kLayoutNames[layout], static_cast<long>(line.pixels), static_cast<long>(line.pixels),
               form->name, level);
    return *form;
}

}  // namespace kep
