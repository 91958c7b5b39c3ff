// The tables of the warp's gray8, rgb and bilevel blends, and a call's
// choice of blend for its layout.  A row replaces the rows above it where
// the processor level and the source allow it.  Beside each row, its speed
// over the row it replaces (spans of a 1, 5 and 30 degree turn over a
// 512-pixel square, scripts/bench.sh kernels/warp-blend-; ranges of three
// to six runs on a shared machine).
//
//   BlendGray8SpanPlain / BlendRgbSpanPlain / BlendBilevelSpanPlain
//   Gray8BlendForms / RgbBlendForms / BilevelBlendForms
//   ChooseSpanBlend

#include "kernels/warp/group_blend.h"

#include "kepxfm.h"
#include "kernels/warp/float_blend.h"

namespace kep {

int32_t BlendGray8SpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                            const SpanSource &source, SourceLines &lines) {
    return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_GRAY8, source, lines);
}

int32_t BlendRgbSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          const SpanSource &source, SourceLines &lines) {
    return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_RGB, source, lines);
}

int32_t BlendBilevelSpanPlain(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                              const SpanSource &source, SourceLines &lines) {
    return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_BILEVEL, source, lines);
}

namespace {

#if defined(__SSE2__)
// The groups read p01 beside p00 from the rectangle: gray8 and rgb need a
// second column, bilevel a byte before the last one (its 16-bit windows).
bool TwoColumns(const SpanSource &source) { return source.lastColumn >= 1; }
bool EightColumns(const SpanSource &source) { return source.lastColumn >= 8; }
#endif

const SpanBlendForm kGray8[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendGray8SpanPlain, ""},
#if defined(__SSE2__)
    {"groups_sse2", CpuLevel::kSse2, TwoColumns, BlendGray8SpanSse2,
     "1.5 ... 1.6x at 1 degree; at 5 and 30 degrees, whose spans it gives the pixel form, 1.0x within noise "
     "(0.98 ... 1.3x)"},
#endif
};

const SpanBlendForm kRgb[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendRgbSpanPlain, ""},
#if defined(__SSE2__)
    {"groups_sse2", CpuLevel::kSse2, TwoColumns, BlendRgbSpanSse2,
     "1.5 ... 2.3x at 1 degree, 1.2 ... 1.8x at 5, 1.6 ... 1.7x at 30"},
#endif
};

const SpanBlendForm kBilevel[] = {
    {"pixels_plain", CpuLevel::kSse2, nullptr, BlendBilevelSpanPlain, ""},
#if defined(__SSE2__)
    {"groups_sse2", CpuLevel::kSse2, EightColumns, BlendBilevelSpanSse2,
     "3.0 ... 3.2x at 1 degree, 1.5 ... 2.7x at 5, 1.3 ... 1.7x at 30"},
#endif
};

template <size_t N>
const SpanBlendForm *Rows(const SpanBlendForm (&table)[N], size_t *count) {
    *count = N;
    return table;
}

}  // namespace

const SpanBlendForm *Gray8BlendForms(size_t *count) { return Rows(kGray8, count); }
const SpanBlendForm *RgbBlendForms(size_t *count) { return Rows(kRgb, count); }
const SpanBlendForm *BilevelBlendForms(size_t *count) { return Rows(kBilevel, count); }

SpanBlendRoutine ChooseSpanBlend(int32_t pixelType, const SpanSource &source, CpuLevel level,
                                 long sourceWidth, long destinationWidth) {
    const SpanBlendForm *form = nullptr;
    const char *layout = "";
    switch (pixelType) {
    case KEP_TYPE_GRAY8:
        form = &ChooseForm(kGray8, source, level);
        layout = "gray8";
        break;
    case KEP_TYPE_RGB:
        form = &ChooseForm(kRgb, source, level);
        layout = "rgb";
        break;
    case KEP_TYPE_BILEVEL:
        form = &ChooseForm(kBilevel, source, level);
        layout = "bilevel";
        break;
    case KEP_TYPE_FLOAT:
        form = &ChooseFloatBlend(source, level);
        layout = "float";
        break;
    default: return nullptr;
    }
    ReportForm("warp blend", layout, sourceWidth, destinationWidth, form->name, level);
    return form->run;
}

}  // namespace kep
