// The tables of the two-line blend's forms, one a layout.  A row replaces
// the rows above it where the processor level allows it and the lines lie
// apart.  Beside each row, its speed over the row it replaces (lines of
// 4,096 pixels, scripts/bench.sh kernels/blend, which builds for release;
// four to eight runs on a shared, loaded machine).
//
// Measured and left out, as the compiler vectorises the plain loops of
// bytes and floats itself in that build: 16-byte SSE2 steps for bytes,
// 0.8 ... 1.2x the plain loop (gray8 and rgb, five runs), and for floats,
// 0.98 ... 1.05x (three runs).
//
//   LinesApart
//   BlendBytesForms / BlendGray16Forms / BlendFloatForms / BlendBilevelForms
//   ChooseBlendBytes / ChooseBlendGray16 / ChooseBlendFloat / ChooseBlendBilevel

#include "kernels/blend/lines.h"

namespace kep {
namespace {

bool LinesApart(const BlendLines &lines) { return lines.apart; }

const BlendBytesForm kBytes[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBytesPlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendBytesAvx2, "1.7 ... 2.9x (gray8, rgb)"},
#endif
};

const BlendGray16Form kGray16[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendGray16Plain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendGray16Sse2, "1.3 ... 1.8x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendGray16Avx2, "2.0 ... 3.4x"},
#endif
};

const BlendFloatForm kFloat[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendFloatPlain, ""},
#if defined(KEP_X86_DISPATCH)
    {"steps_avx", CpuLevel::kAvx, LinesApart, BlendFloatAvx, "1.8 ... 1.9x"},
#endif
};

const BlendBytesForm kBilevel[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBilevelPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, nullptr, BlendBilevelSse2, "6.9 ... 13x"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, nullptr, BlendBilevelAvx2, "1.3 ... 2.1x"},
#endif
};

template <typename Form, size_t N>
const Form *Rows(const Form (&table)[N], size_t *count) {
    *count = N;
    return table;
}

}  // namespace

const BlendBytesForm *BlendBytesForms(size_t *count) { return Rows(kBytes, count); }
const BlendGray16Form *BlendGray16Forms(size_t *count) { return Rows(kGray16, count); }
const BlendFloatForm *BlendFloatForms(size_t *count) { return Rows(kFloat, count); }
const BlendBytesForm *BlendBilevelForms(size_t *count) { return Rows(kBilevel, count); }

const BlendBytesForm &ChooseBlendBytes(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kBytes, lines, level);
}
const BlendGray16Form &ChooseBlendGray16(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kGray16, lines, level);
}
const BlendFloatForm &ChooseBlendFloat(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kFloat, lines, level);
}
const BlendBytesForm &ChooseBlendBilevel(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kBilevel, lines, level);
}

}  // namespace kep
