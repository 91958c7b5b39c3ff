// The tables of the two-line blend's forms, one a layout.  A row replaces
// the rows above it where the processor level allows it and the lines lie
// apart.  Beside each row, its speed over the row it replaces (lines of
// 4,096 pixels, bench/bench_blend.cpp; three to eight runs on a shared,
// loaded machine) in the default build (-O2) and in the release build
// (-O3, scripts/bench.sh kernels/blend).  At -O3 the compiler vectorises
// the plain byte and float loops itself, and the SSE2 rows of those only
// tie with them; they are kept for the default build, where they pay.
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
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendBytesSse2, "7.5 ... 11x at -O2; 0.95 ... 1.03x at -O3"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendBytesAvx2, "1.7 ... 2.2x at -O2; 1.5 ... 2.9x at -O3"},
#endif
};

const BlendGray16Form kGray16[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendGray16Plain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendGray16Sse2, "3.0 ... 4.5x at -O2; 1.3 ... 2.0x at -O3"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendGray16Avx2, "1.6 ... 2.6x at -O2; 2.0 ... 3.4x at -O3"},
#endif
};

const BlendFloatForm kFloat[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendFloatPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendFloatSse2, "1.8 ... 2.1x at -O2; 0.94 ... 1.13x at -O3"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx", CpuLevel::kAvx, LinesApart, BlendFloatAvx, "1.8 ... 2.1x at -O2; 1.6 ... 1.9x at -O3"},
#endif
};

const BlendBytesForm kBilevel[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBilevelPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, nullptr, BlendBilevelSse2, "11 ... 16x at -O2; 6.9 ... 13x at -O3"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, nullptr, BlendBilevelAvx2, "1.3 ... 1.6x at -O2; 0.9 ... 2.1x at -O3"},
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
