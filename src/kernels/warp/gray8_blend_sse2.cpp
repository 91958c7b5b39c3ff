// The warp's gray8 blend eight pixels at a time (the weighted form:
// kernels/warp/groups_sse2.h).
//
//   Weigh / GatherWords: the weighted sum, reading 16-bit samples
//   Gray8: reading the samples and writing eight pixels
//   BlendGray8SpanSse2: a span, or the pixel form where lines move fast

#include "kernels/warp/group_blend.h"

#if defined(__SSE2__)
#include "kernels/warp/groups_sse2.h"

#include "kepxfm.h"
#endif

namespace kep {

#if defined(__SSE2__)

namespace {

using namespace groups;

// The weighted sum of 16-bit lanes, shifted: 0 ... 255 for samples of 0 ... 255.
inline __m128i Weigh(const GroupPlan &p, __m128i p00, __m128i p01, __m128i p10, __m128i p11) {
    __m128i sum = _mm_mullo_epi16(p00, p.w00);
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(p01, p.w01));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(p10, p.w10));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(p11, p.w11));
    return _mm_srli_epi16(sum, 7);
}

// The upper and lower 16-bit words of the first n pixels as lanes, read by
// word(j, lines, &upper, &lower) with the pair moved to pixel j's line;
// returns how many pixels it read (fewer than n when the store refuses a
// line).  The words are gathered in registers: lanes stored one at a time
// and loaded as a vector would wait for the stores.
template <class Word>
int32_t GatherWords(const GroupPlan &plan, int32_t n, SourceLines &lines, const SpanSource &source, Word word,
                    __m128i *top, __m128i *bottom) {
    uint64_t t0 = 0, t1 = 0, b0 = 0, b1 = 0;
    int32_t got = 0;
    for (; got < n && got < 4; ++got) {
        if (!lines.MoveTo(plan.line[got], source)) break;
        uint32_t u, l;
        word(got, lines, &u, &l);
        t0 |= uint64_t{u} << (16 * got);
        b0 |= uint64_t{l} << (16 * got);
    }
    if (got == 4) {
        for (; got < n; ++got) {
            if (!lines.MoveTo(plan.line[got], source)) break;
            uint32_t u, l;
            word(got, lines, &u, &l);
            t1 |= uint64_t{u} << (16 * (got - 4));
            b1 |= uint64_t{l} << (16 * (got - 4));
        }
    }
    *top = _mm_set_epi64x(static_cast<int64_t>(t1), static_cast<int64_t>(t0));
    *bottom = _mm_set_epi64x(static_cast<int64_t>(b1), static_cast<int64_t>(b0));
    return got;
}

// 8-bit gray: p00 and p01 are adjacent bytes, read as one little-endian word.
struct Gray8 {
    static constexpr int32_t kType = KEP_TYPE_GRAY8;
    using Out = PixelOut<1>;
    static constexpr bool kInlinePlan = false;
    static constexpr int32_t kMinLastColumn = 1;
    // destination addresses pixel x0.
    static int32_t Run(uint8_t *destination, int32_t, const GroupPlan &plan, int32_t n, SourceLines &lines,
                       const SpanSource &source) {
        __m128i t, b;
        const int32_t got = GatherWords(
            plan, n, lines, source,
            [&plan](int32_t j, const SourceLines &pair, uint32_t *u, uint32_t *l) {
                uint16_t upper, lower;
                std::memcpy(&upper, pair.upper + plan.left[j], 2);
                std::memcpy(&lower, pair.lower + plan.left[j], 2);
                *u = upper;
                *l = lower;
            },
            &t, &b);
        Write(destination, plan, t, b, got);
        return got;
    }
    static void RunOnLine(uint8_t *destination, int32_t, const GroupPlan &plan, SourceLines &lines,
                          const SpanSource &) {
        Write(destination, plan, WordsAt(lines.upper, plan.left), WordsAt(lines.lower, plan.left), kGroup);
    }
    // Pixels 0 ... got - 1 from their words p00 | p01 << 8 of each line.
    static void Write(uint8_t *destination, const GroupPlan &plan, __m128i t, __m128i b, int32_t got) {
        const __m128i low = _mm_set1_epi16(0xFF);
        __m128i v = Weigh(plan, _mm_and_si128(t, low), _mm_srli_epi16(t, 8), _mm_and_si128(b, low),
                          _mm_srli_epi16(b, 8));
        if (got == kGroup) {
            // Lane j goes to x0 - j: the lanes reversed, lowest address first.
            v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(destination - 7), _mm_packus_epi16(v, v));
            return;
        }
        alignas(16) uint16_t out[kGroup];
        _mm_store_si128(reinterpret_cast<__m128i *>(out), v);
        for (int32_t j = 0; j < got; ++j) destination[-j] = static_cast<uint8_t>(out[j]);
    }
    static uint8_t *PixelOf(uint8_t *destination, int32_t k) { return destination - k; }
};

}  // namespace

int32_t BlendGray8SpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                           const SpanSource &source, SourceLines &lines) {
    // 8-bit pixels that move through the source lines (a turned picture: a
    // line every other pixel) blend faster one at a time than gathered eight
    // at a time: such spans go to the pixel form.
    if (source.lastColumn < Gray8::kMinLastColumn ||
        int64_t{entries[xs - xe].sourceY} - entries[0].sourceY > (xs - xe) / 16 ||
        int64_t{entries[0].sourceY} - entries[xs - xe].sourceY > (xs - xe) / 16)
        return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_GRAY8, source, lines);
    return ResampleGroups<Gray8>(destination, entries, xe, xs, source, lines);
}

#endif

}  // namespace kep
