// The warp's group blends: spans of gray8, rgb and bilevel pixels blended
// eight pixels at a time with SSE2.  What the three layouts share is here;
// each layout's reading and writing is in its own file
// (gray8_blend_sse2.cpp, rgb_blend_sse2.cpp, bilevel_blend_sse2.cpp).
//
//   Why the weighted form is the blend: the identity, its bounds
//   GroupPlan / PlanGroup / PlanGroupInline: eight entries -> columns, lines
//     and the four weights
//   WordsAt: 16-bit samples at eight columns of a line
//   PixelOut: where whole-byte pixels go
//   ResampleGroupsInto / ResampleGroups: the loop over a span's groups
//
// The blend of one 8-bit sample is
//     p00 + ((p11 + p00 - p10 - p01)·w + (p01 - p00)·fx + (p10 - p00)·fy) >> 7
// with w = (fx·fy) >> 7.  Expanding the products gives, exactly in integers,
//     128·p00 + (p11 + p00 - p10 - p01)·w + (p01 - p00)·fx + (p10 - p00)·fy
//       = p00·(128 - fx - fy + w) + p01·(fx - w) + p10·(fy - w) + p11·w,
// and as the shift rounds toward minus infinity, p00 + (s >> 7) equals
// (s + 128·p00) >> 7 for every s.  So the blend is
//     (p00·w00 + p01·w01 + p10·w10 + p11·w11) >> 7
// with w00 = 128 - fx - fy + w, w01 = fx - w, w10 = fy - w, w11 = w.
// For fractions 0 ... 128 every weight lies in 0 ... 128
// (w00 = floor((128 - fx)·(128 - fy) / 128), w01 >= fx·(128 - fy) / 128,
// w10 likewise) and they add up to 128, so the weighted sum of 8-bit samples
// lies in 0 ... 255·128 = 32640: it fits a 16-bit lane without overflow, the
// shifted result lies in 0 ... 255, and the low 8 bits that the pixel keeps
// are the result itself.  Groups with a fraction above 128 (entries the
// mapping can form only in extreme cases) go through the pixel form.
//
// The last column: where sx >= R the blend reads p01 = p00 and p11 = p10,
// and its sum is (p10 - p00)·fy whatever fx is.  Taking instead column sx - 1
// as p00 with fx = 128 (so w = fy, w00 = w10 = 0, w01 = 128 - fy, w11 = fy)
// gives p[sx]·(128 - fy) + q[sx]·fy, the same value, and never reads beyond
// column R.  At the last line the pair's lower line is its upper one, as in
// the pixel form, which is the same substitution p10 = p00, p11 = p01.
#ifndef KEPXFM_KERNELS_WARP_GROUPS_SSE2_H
#define KEPXFM_KERNELS_WARP_GROUPS_SSE2_H

#if defined(__SSE2__)

#include <emmintrin.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "warp/source_lines.h"
#include "warp/span_resample.h"

namespace kep::groups {

constexpr int32_t kGroup = 8;

// Where the eight pixels of a group sample, and their weights as 16-bit
// lanes (lane j for entry j).
struct GroupPlan {
    alignas(16) int32_t left[kGroup];  // column of p00 (R - 1 at the last column)
    alignas(16) int32_t line[kGroup];  // line of p00
    __m128i w00, w01, w10, w11;
    bool oneLine;  // all eight pixels sample the same line
};

// Four entries' fields as four vectors of four lanes.
inline void Transpose(const SpanEntry *entries, __m128i *sx, __m128i *fx, __m128i *sy, __m128i *fy) {
    const auto *p = reinterpret_cast<const __m128i *>(entries);
    const __m128i e0 = _mm_loadu_si128(p), e1 = _mm_loadu_si128(p + 1);
    const __m128i e2 = _mm_loadu_si128(p + 2), e3 = _mm_loadu_si128(p + 3);
    const __m128i t0 = _mm_unpacklo_epi32(e0, e1), t1 = _mm_unpacklo_epi32(e2, e3);
    const __m128i t2 = _mm_unpackhi_epi32(e0, e1), t3 = _mm_unpackhi_epi32(e2, e3);
    *sx = _mm_unpacklo_epi64(t0, t1);
    *fx = _mm_unpackhi_epi64(t0, t1);
    *sy = _mm_unpacklo_epi64(t2, t3);
    *fy = _mm_unpackhi_epi64(t2, t3);
}

// Negative values raised to 0, as the pixel form raises them.
inline __m128i RaiseToZero(__m128i v) { return _mm_andnot_si128(_mm_srai_epi32(v, 31), v); }

// The plan of eight entries; false when a fraction lies above 128 or a
// column beyond R, which the weighted form does not take.  lastColumn >= 1.
// PlanGroup is the same plan out of line.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
PlanGroupInline(const SpanEntry *entries, int32_t lastColumn, GroupPlan *plan) {
    const __m128i last = _mm_set1_epi32(lastColumn), beforeLast = _mm_set1_epi32(lastColumn - 1);
    const __m128i whole = _mm_set1_epi32(128);
    __m128i fx32[2], fy32[2], sy32[2], beyond = _mm_setzero_si128();
    for (int32_t h = 0; h < 2; ++h) {
        __m128i sx, fx, sy, fy;
        Transpose(entries + 4 * h, &sx, &fx, &sy, &fy);
        sx = RaiseToZero(sx);
        sy = RaiseToZero(sy);
        beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(sx, last));
        const __m128i atLast = _mm_cmpgt_epi32(sx, beforeLast);
        sx = _mm_add_epi32(sx, atLast);  // -1 in the lanes at the last column
        fx32[h] = _mm_or_si128(_mm_andnot_si128(atLast, fx), _mm_and_si128(atLast, whole));
        fy32[h] = fy;
        sy32[h] = sy;
        _mm_store_si128(reinterpret_cast<__m128i *>(plan->left + 4 * h), sx);
        _mm_store_si128(reinterpret_cast<__m128i *>(plan->line + 4 * h), sy);
    }
    // Signed saturation keeps a fraction above 128 above 128 and a negative
    // one negative, and negative fractions are then raised to 0.
    const __m128i zero = _mm_setzero_si128();
    const __m128i fx = _mm_max_epi16(_mm_packs_epi32(fx32[0], fx32[1]), zero);
    const __m128i fy = _mm_max_epi16(_mm_packs_epi32(fy32[0], fy32[1]), zero);
    const __m128i limit = _mm_set1_epi16(128);
    const __m128i refused = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(fx, limit), _mm_cmpgt_epi16(fy, limit)),
                                         _mm_packs_epi32(beyond, beyond));
    if (_mm_movemask_epi8(refused)) return false;
    const __m128i firstLine = _mm_shuffle_epi32(sy32[0], 0);
    plan->oneLine = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(sy32[0], firstLine),
                                                    _mm_cmpeq_epi32(sy32[1], firstLine))) == 0xFFFF;
    // fx·fy <= 128·128 fits a 16-bit lane.
    const __m128i w = _mm_srli_epi16(_mm_mullo_epi16(fx, fy), 7);
    plan->w11 = w;
    plan->w01 = _mm_sub_epi16(fx, w);
    plan->w10 = _mm_sub_epi16(fy, w);
    plan->w00 = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(limit, fx), fy), w);
    return true;
}

bool PlanGroup(const SpanEntry *entries, int32_t lastColumn, GroupPlan *plan);

// The little-endian 16-bit words at line + index[j] as lanes j = 0 ... 7.
inline __m128i WordsAt(const uint8_t *line, const int32_t *index) {
    uint16_t w[kGroup];
    for (int32_t j = 0; j < kGroup; ++j) std::memcpy(w + j, line + index[j], 2);
    return _mm_set_epi16(static_cast<short>(w[7]), static_cast<short>(w[6]), static_cast<short>(w[5]),
                         static_cast<short>(w[4]), static_cast<short>(w[3]), static_cast<short>(w[2]),
                         static_cast<short>(w[1]), static_cast<short>(w[0]));
}

// ---- Where the pixels go ----------------------------------------------------------
// At(k) is what the layouts write group pixel 0 of group k·8 through; Flush
// ends the span.

// Pixels of `Bytes` bytes, written as they are blended.
template <int32_t Bytes>
struct PixelOut {
    uint8_t *destination;  // pixel xs
    explicit PixelOut(uint8_t *at) : destination(at) {}
    uint8_t *At(int32_t k) const { return destination - Bytes * k; }
    void Flush() {}
};

// ---- What a layout gives the loop --------------------------------------------------------------------
// Run reads the samples of the first n (1 ... 8) pixels of a group, moving
// the line pair pixel by pixel, and writes the pixels it could read; it
// returns how many that is (fewer than n when the store refuses a line).
// RunOnLine does the same for eight pixels that all sample the line pair
// it is given.  Pixel j of the group is destination pixel x0 - j.
// Out is where its pixels go (At(k) is what it writes group pixel 0 of
// group k·8 through; Flush ends the span); kType its pixel type;
// kInlinePlan whether the loop plans its groups inline; PixelOf(destination,
// k) the destination of a span's pixel k for the pixel form.

// ---- The loop over a span's groups -----------------------------------------------

// Inlined, so that a bilevel span's window lives in registers.
template <class Layout>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t
ResampleGroupsInto(typename Layout::Out &out, uint8_t *destination, const SpanEntry *entries, int32_t xe,
                   int32_t xs, const SpanSource &source, SourceLines &lines) {
    const int32_t count = xs - xe + 1;
    for (int32_t k = 0; k < count; k += kGroup) {
        const int32_t n = count - k < kGroup ? count - k : kGroup;
        const int32_t x0 = xs - k;
        const SpanEntry *group = entries + k;
        // The last group's missing entries are planned as zeros and never
        // read from the source.
        SpanEntry padded[kGroup];
        if (n < kGroup) {
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, group, sizeof(SpanEntry) * static_cast<size_t>(n));
            group = padded;
        }
        GroupPlan plan;
        if (!(Layout::kInlinePlan ? PlanGroupInline(group, source.lastColumn, &plan)
                                  : PlanGroup(group, source.lastColumn, &plan))) {
            // The pixel form takes over these pixels with the same line pair.
            if (!ResampleSpanKept(Layout::PixelOf(destination, k), entries + k, x0 - n + 1, x0, Layout::kType,
                                  source, lines))
                return 0;
            continue;
        }
        if (n == kGroup && plan.oneLine) {
            // Eight pixels on one line: the pair is moved once, as the first
            // of them would move it.
            if (!lines.MoveTo(plan.line[0], source)) return 0;
            Layout::RunOnLine(out.At(k), x0, plan, lines, source);
            continue;
        }
        if (Layout::Run(out.At(k), x0, plan, n, lines, source) < n) return 0;
    }
    return 1;
}

// The pixels written stay written when a line is missing.  The line pair
// is the caller's, carried in a local meanwhile, which stays in registers.
template <class Layout>
int32_t ResampleGroups(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                       const SpanSource &source, SourceLines &lines) {
    typename Layout::Out out(destination);
    SourceLines kept = lines;
    const int32_t done = ResampleGroupsInto<Layout>(out, destination, entries, xe, xs, source, kept);
    out.Flush();
    lines = kept;
    return done;
}

}  // namespace kep::groups

#endif

#endif
