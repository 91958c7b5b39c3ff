// The table of the warp's float blend forms.  A row replaces the rows above
// it where the processor level allows it.  Beside each row, its speed over
// the row it replaces (spans of a 30 degree turn over a 512-pixel square,
// scripts/bench.sh kernels/warp-blend-float).  Measured and removed: four
// pixels at a time with AVX, 0.7 ... 1.0x the pairs.  The blend's
// arithmetic is a small part of a turn's cost: reading the source is most
// of it.
//
//   FloatBlendForms / ChooseFloatBlend

#include "kernels/warp/float_blend.h"

namespace kep {
namespace {

const FloatBlendForm kForms[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendFloatSpanPlain, ""},
#if defined(__SSE2__)
    {"pairs_sse2", CpuLevel::kSse2, nullptr, BlendFloatSpanSse2,
     "1.02 ... 1.10x (median 1.06x of 8 runs, one 0.94x)"},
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
