// The tables of the two-line blend's forms, one a layout.  A row replaces
// the rows above it where the processor level allows it and the lines lie
// apart.  Beside each row, its speed over the row it replaces (lines of
// 4,096 pixels, scripts/bench.sh kernels/blend).
//
//   LinesApart
//   BlendBytesForms / BlendWordsForms / BlendFloatForms / BlendBitsForms
//   ChooseBlendBytes / ChooseBlendWords / ChooseBlendFloat / ChooseBlendBits

#include "kernels/blend/lines.h"

namespace kep {
namespace {

bool LinesApart(const BlendLines &lines) { return lines.apart; }

const BlendBytesForm kBytes[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBytesPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendBytesSse2, "?"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendBytesAvx2, "?"},
#endif
};

const BlendWordsForm kWords[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendWordsPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendWordsSse2, "?"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, LinesApart, BlendWordsAvx2, "?"},
#endif
};

const BlendFloatForm kFloat[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendFloatPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, LinesApart, BlendFloatSse2, "?"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx", CpuLevel::kAvx, LinesApart, BlendFloatAvx, "?"},
#endif
};

const BlendBytesForm kBits[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBitsPlain, ""},
#if defined(__SSE2__)
    {"steps_sse2", CpuLevel::kSse2, nullptr, BlendBitsSse2, "?"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"steps_avx2", CpuLevel::kAvx2, nullptr, BlendBitsAvx2, "?"},
#endif
};

template <typename Form, size_t N>
const Form *Rows(const Form (&table)[N], size_t *count) {
    *count = N;
    return table;
}

}  // namespace

const BlendBytesForm *BlendBytesForms(size_t *count) { return Rows(kBytes, count); }
const BlendWordsForm *BlendWordsForms(size_t *count) { return Rows(kWords, count); }
const BlendFloatForm *BlendFloatForms(size_t *count) { return Rows(kFloat, count); }
const BlendBytesForm *BlendBitsForms(size_t *count) { return Rows(kBits, count); }

const BlendBytesForm &ChooseBlendBytes(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kBytes, lines, level);
}
const BlendWordsForm &ChooseBlendWords(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kWords, lines, level);
}
const BlendFloatForm &ChooseBlendFloat(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kFloat, lines, level);
}
const BlendBytesForm &ChooseBlendBits(const BlendLines &lines, CpuLevel level) {
    return ChooseForm(kBits, lines, level);
}

}  // namespace kep
