// The warp's rgb blend eight pixels at a time (the weighted form:
// kernels/warp/groups_sse2.h).
//
//   Rgb: reading the samples and writing eight pixels
//   BlendRgbSpanSse2: a span

#include "kernels/warp/group_blend.h"

#if defined(__SSE2__)
#include "kernels/warp/groups_sse2.h"

#include "kepxfm.h"
#endif

namespace kep {

#if defined(__SSE2__)

namespace {

using namespace groups;

// Three bytes a pixel: p00 and p01 are six adjacent bytes, each channel
// blended by itself with the pixel's weights.  A channel's two samples of a
// line are put side by side, so that one multiply-add gives their part of
// the sum in a 32-bit lane.
struct Rgb {
    static constexpr int32_t kType = KEP_TYPE_RGB;
    using Out = PixelOut<3>;
    static constexpr bool kInlinePlan = false;
    static constexpr int32_t kMinLastColumn = 1;
    static int32_t Run(uint8_t *destination, int32_t, const GroupPlan &plan, int32_t n, SourceLines &lines,
                       const SpanSource &source) {
        // Each pixel's (w00, w01) and (w10, w11) as a 32-bit lane.
        alignas(16) int32_t upperWeights[kGroup], lowerWeights[kGroup];
        auto *uw = reinterpret_cast<__m128i *>(upperWeights);
        auto *lw = reinterpret_cast<__m128i *>(lowerWeights);
        _mm_store_si128(uw, _mm_unpacklo_epi16(plan.w00, plan.w01));
        _mm_store_si128(uw + 1, _mm_unpackhi_epi16(plan.w00, plan.w01));
        _mm_store_si128(lw, _mm_unpacklo_epi16(plan.w10, plan.w11));
        _mm_store_si128(lw + 1, _mm_unpackhi_epi16(plan.w10, plan.w11));
        // Eight bytes from p00 hold p00 and p01 where the two bytes after them
        // still lie in the rectangle's columns; at its last two columns six
        // are copied.
        const int32_t eightBytesUpTo = source.lastColumn - 2;
        for (int32_t j = 0; j < n; ++j) {
            if (!lines.MoveTo(plan.line[j], source)) return j;
            const int32_t left = plan.left[j];
            const __m128i sum =
                _mm_add_epi32(Line(Samples(lines.upper + 3 * left, left <= eightBytesUpTo), upperWeights[j]),
                              Line(Samples(lines.lower + 3 * left, left <= eightBytesUpTo), lowerWeights[j]));
            // Sums of at most 32640 pack without saturating; lane 3 is not a
            // channel.
            const __m128i v = _mm_srli_epi16(_mm_packs_epi32(sum, sum), 7);
            const auto rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
            std::memcpy(destination - 3 * j, &rgb, 3);
        }
        return n;
    }
    static void RunOnLine(uint8_t *destination, int32_t x0, const GroupPlan &plan, SourceLines &lines,
                          const SpanSource &source) {
        Run(destination, x0, plan, kGroup, lines, source);  // the pair is at the line already
    }
    // The bytes p00 r g b, p01 r g b (and two more, where eightBytes says
    // the line has them) as 16-bit lanes.
    static __m128i Samples(const uint8_t *p00, bool eightBytes) {
        __m128i bytes;
        if (eightBytes) {
            bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00));
        } else {
            uint64_t six = 0;
            std::memcpy(&six, p00, 6);
            bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&six));
        }
        return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    }
    // One line's part of a pixel's three channel sums (lanes 0 ... 2): each
    // channel's two samples side by side, times the weight pair.
    static __m128i Line(__m128i samples, int32_t weights) {
        const __m128i pairs = _mm_unpacklo_epi16(samples, _mm_srli_si128(samples, 6));
        return _mm_madd_epi16(pairs, _mm_set1_epi32(weights));
    }
    static uint8_t *PixelOf(uint8_t *destination, int32_t k) { return destination - 3 * k; }
};

}  // namespace

int32_t BlendRgbSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                         const SpanSource &source, SourceLines &lines) {
    if (source.lastColumn < Rgb::kMinLastColumn)
        return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_RGB, source, lines);
    return ResampleGroups<Rgb>(destination, entries, xe, xs, source, lines);
}

#endif

}  // namespace kep
