// The table of the warp's float blend forms.  A row replaces the rows above
// it where the processor level allows it.  Beside each row, its speed over
// the row it replaces (a 30 degree turn of a 4,096-pixel square, one
// thread, scripts/bench.sh 'rotate-30-float/ours$').
//
//   FloatBlendForms / ChooseFloatBlend

#include "kernels/warp/float_blend.h"

namespace kep {
namespace {

const FloatBlendForm kForms[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendFloatSpanPlain, ""},
#if defined(__SSE2__)
    {"pairs_sse2", CpuLevel::kSse2, nullptr, BlendFloatSpanSse2, "?"},
#endif
};

}  // namespace

const FloatBlendForm *FloatBlendForms(size_t *count) {
    *count = sizeof(kForms) / sizeof(kForms[0]);
    return kForms;
}

const FloatBlendForm &ChooseFloatBlend(const SpanSource &source, CpuLevel level) {
    return ChooseForm(kForms, source, level);
}

}  // namespace kep
