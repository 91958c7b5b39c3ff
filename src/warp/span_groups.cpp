// Spans blended eight pixels at a time.
//
//   Why the weighted form is the blend: the identity, its bounds
//   PlanGroup: eight entries -> columns, lines and the four weights
//   Weigh / GatherWords / WordsAt: the weighted sum, reading 16-bit samples
//   PixelOut / BitQueue: where the pixels go (bilevel ones collected in a
//     window of eight bytes)
//   Gray8 / Rgb / Bilevel: reading the samples and writing eight pixels
//     (Bilevel::Close: groups on one line that one 16-bit window covers)
//   ResampleGroupsInto / ResampleGroupsLow: the loop over a span's groups
//   ResampleSpanInGroups: the dispatch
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

#include "warp/span_groups.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kepxfm.h"
#include "warp/source_lines.h"

namespace kep {

#if defined(__SSE2__)

namespace {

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

bool PlanGroup(const SpanEntry *entries, int32_t lastColumn, GroupPlan *plan) {
    return PlanGroupInline(entries, lastColumn, plan);
}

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

// Bilevel pixels, which come eight at a time from the highest column down
// and rarely fill whole bytes of the line: they are collected in a
// big-endian window of eight bytes of the line and stored when the pixels
// leave it and at the end of the span, a whole word where the window is
// full.  Only the bytes that hold collected pixels are touched, and in them
// only those pixels' bits, so pixels that the pixel form writes into the
// line meanwhile stay as it writes them.
struct BitQueue {
    uint8_t *line;
    // The window's first byte; none yet, so that the first pixels start one.
    int32_t byte = INT32_MAX / 8;
    uint64_t value = 0, mask = 0;  // byte `byte` in the top 8 bits; mask: the collected pixels
    explicit BitQueue(uint8_t *at) : line(at) {}
    BitQueue &At(int32_t) { return *this; }
    // Pixels x0 - j for bits j < got of `bits` (the bits above clear);
    // below the pixels collected so far.
    void Put(int32_t x0, uint32_t bits, int32_t got) {
        if (x0 - got + 1 < 8 * byte) {
            Flush();
            // x0's byte last, so that the window takes the next 56 pixels too.
            byte = (x0 >> 3) - 7;
            if (byte < 0) byte = 0;
        }
        // Pixel x sits at bit 63 - (x - 8·byte); every collected pixel lies in
        // 8·byte ... 8·byte + 63.
        const int32_t shift = 63 - x0 + 8 * byte;
        value |= uint64_t{bits} << shift;
        mask |= ((uint64_t{1} << got) - 1) << shift;
    }
    void Flush() {
        if (mask == ~uint64_t{0}) {
            for (int32_t k = 0; k < 8; ++k) line[byte + k] = static_cast<uint8_t>(value >> (56 - 8 * k));
        } else {
            for (int32_t k = 0; k < 8; ++k) {
                const auto m = static_cast<uint8_t>(mask >> (56 - 8 * k));
                if (m)
                    line[byte + k] =
                        static_cast<uint8_t>((line[byte + k] & ~m) | (value >> (56 - 8 * k) & m));
            }
        }
        value = mask = 0;
    }
};

// ---- Layouts --------------------------------------------------------------------
// Run reads the samples of the first n (1 ... 8) pixels of a group, moving
// the line pair pixel by pixel, and writes the pixels it could read; it
// returns how many that is (fewer than n when the store refuses a line).
// RunOnLine does the same for eight pixels that all sample the line pair
// it is given.  Pixel j of the group is destination pixel x0 - j.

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
        const int32_t wideUpTo = source.lastColumn - 2;
        for (int32_t j = 0; j < n; ++j) {
            if (!lines.MoveTo(plan.line[j], source)) return j;
            const int32_t left = plan.left[j];
            const __m128i sum =
                _mm_add_epi32(Line(Samples(lines.upper + 3 * left, left <= wideUpTo), upperWeights[j]),
                              Line(Samples(lines.lower + 3 * left, left <= wideUpTo), lowerWeights[j]));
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
    // The bytes p00 r g b, p01 r g b (and two more) as 16-bit lanes.
    static __m128i Samples(const uint8_t *p00, bool wide) {
        __m128i bytes;
        if (wide) {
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

// Bilevel: the bits of p00 and p01 are read from one big-endian 16-bit window
// of the line, at a byte that keeps both inside the source rectangle's bytes,
// and moved to bits 15 and 14 by a multiply by 2^offset.  The samples are 0
// and 255, so the blend is (255·W) >> 7 with W the sum of the weights of the
// set samples (0 ... 128).  That is 0 for W = 0 and 2·W - 1 otherwise, which
// lies above 128 exactly when W > 64: the pixel is set when W > 64.
struct Bilevel {
    static constexpr int32_t kType = KEP_TYPE_BILEVEL;
    // The window at byte (R >> 3) - 1 must exist.
    static constexpr int32_t kMinLastColumn = 8;
    using Out = BitQueue;
    // The plan inlined into the loop: beside the short work of a bilevel
    // group the call and the plan's round trip through memory showed (the
    // other layouts keep the shared copy).
    static constexpr bool kInlinePlan = true;
    // Pixel x0 - j goes to bit x0 - j of the line.
    static int32_t Run(BitQueue &line, int32_t x0, const GroupPlan &plan, int32_t n, SourceLines &lines,
                       const SpanSource &source) {
        alignas(16) int32_t at[kGroup];
        const __m128i scale = Windows(plan, source, at);
        // Written out pixel by pixel, so that each word goes straight into
        // its lane (see GatherWords); little-endian here, turned round
        // eight at a time below.
        __m128i top = _mm_setzero_si128(), bottom = _mm_setzero_si128();
        int32_t got = 0;
        auto read = [&](auto lane) {
            constexpr int j = decltype(lane)::value;
            if (j >= n || !lines.MoveTo(plan.line[j], source)) return false;
            uint16_t upper, lower;
            std::memcpy(&upper, lines.upper + at[j], 2);
            std::memcpy(&lower, lines.lower + at[j], 2);
            top = _mm_insert_epi16(top, upper, j);
            bottom = _mm_insert_epi16(bottom, lower, j);
            got = j + 1;
            return true;
        };
        using std::integral_constant;
        static_cast<void>(read(integral_constant<int, 0>{}) && read(integral_constant<int, 1>{}) &&
                          read(integral_constant<int, 2>{}) && read(integral_constant<int, 3>{}) &&
                          read(integral_constant<int, 4>{}) && read(integral_constant<int, 5>{}) &&
                          read(integral_constant<int, 6>{}) && read(integral_constant<int, 7>{}));
        if (got > 0) Write(line, x0, plan, BigEndian(top), BigEndian(bottom), scale, got);
        return got;
    }
    static void RunOnLine(BitQueue &line, int32_t x0, const GroupPlan &plan, SourceLines &lines,
                          const SpanSource &source) {
        Close close;
        __m128i masks;
        if (close.Plan(plan, source, &masks)) {
            // The bits of p00 and p01 in the windows.
            const __m128i m00 = _mm_slli_epi16(masks, 1), m01 = masks;
            const __m128i top = _mm_set1_epi16(close.WindowOf(lines.upper));
            const __m128i bottom = _mm_set1_epi16(close.WindowOf(lines.lower));
            __m128i weight = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(top, m00), m00), plan.w00);
            weight =
                _mm_add_epi16(weight, _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(top, m01), m01), plan.w01));
            weight = _mm_add_epi16(weight,
                                   _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(bottom, m00), m00), plan.w10));
            weight = _mm_add_epi16(weight,
                                   _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(bottom, m01), m01), plan.w11));
            Store(line, x0, weight, kGroup);
            return;
        }
        alignas(16) int32_t at[kGroup];
        const __m128i scale = Windows(plan, source, at);
        Write(line, x0, plan, BigEndian(WordsAt(lines.upper, at)), BigEndian(WordsAt(lines.lower, at)), scale,
              kGroup);
    }
    // Groups on one line whose p00 all lie in the 15 columns from the
    // leftmost one, as the pixels of a warp that does not shrink the picture
    // much do: one 16-bit window of each line, starting at that column,
    // holds every pixel's p00 and p01, so each line is read once for all
    // eight pixels rather than a window a pixel.  (Groups across lines read
    // a window a pixel anyway.)
    struct Close {
        int32_t byte, bit;  // the window's first column is 8·byte + bit
        // 2^(14 - offset) for each pixel's offset in the window, the bit of
        // its p01 (p00's is the one above); false when a pixel lies
        // beyond it, or the four bytes it is cut from beyond the rectangle's
        // last byte (R >> 3), the last one the line is known to have.
        bool Plan(const GroupPlan &plan, const SpanSource &source, __m128i *masks) {
            // Columns are 0 or more; pixels out of order fail the test below.
            const int32_t first = plan.left[0] < plan.left[kGroup - 1] ? plan.left[0] : plan.left[kGroup - 1];
            byte = first >> 3;
            bit = first & 7;
            if (byte + 3 > source.lastColumn >> 3) return false;
            const __m128i base = _mm_set1_epi32(first);
            __m128i offset[2], power[2];
            for (int32_t h = 0; h < 2; ++h) {
                const __m128i left = _mm_load_si128(reinterpret_cast<const __m128i *>(plan.left + 4 * h));
                offset[h] = _mm_sub_epi32(left, base);
                // 2^(14 - offset) exactly, through the exponent of a float
                // (where the offset is 0 ... 14; others are refused below).
                power[h] = _mm_cvttps_epi32(
                    _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127 + 14), offset[h]), 23)));
            }
            // Saturated to 16 bits, offsets outside 0 ... 14 stay outside,
            // and with the sign bit flipped the signed comparison is an
            // unsigned one, which takes negative ones as large.
            const __m128i flip = _mm_set1_epi16(-0x8000);
            const __m128i outside =
                _mm_cmpgt_epi16(_mm_xor_si128(_mm_packs_epi32(offset[0], offset[1]), flip),
                                _mm_xor_si128(_mm_set1_epi16(14), flip));
            if (_mm_movemask_epi8(outside)) return false;
            *masks = _mm_packs_epi32(power[0], power[1]);  // 1 ... 2^14
            return true;
        }
        // The 16 pixels from the window's first column, the first in the
        // top bit.
        short WindowOf(const uint8_t *line) const {
            const uint8_t *p = line + byte;
            const uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
            return static_cast<short>((word << bit) >> 16);
        }
    };
    // The window's byte of each pixel, and 2^offset with offset p00's place
    // in it counted from its first bit.  The byte is that of p00, or the one
    // before it when p00 lies in the last byte of the rectangle, whose next
    // byte the line may not have; p00 lies before column R, so its window
    // then holds p00 at offset 8 ... 14 and p01 after it.
    static __m128i Windows(const GroupPlan &plan, const SpanSource &source, int32_t *at) {
        __m128i scale[2];
        const __m128i lastByte = _mm_set1_epi32((source.lastColumn >> 3) - 1);
        for (int32_t h = 0; h < 2; ++h) {
            const __m128i left = _mm_load_si128(reinterpret_cast<const __m128i *>(plan.left + 4 * h));
            __m128i byte = _mm_srai_epi32(left, 3);
            const __m128i past = _mm_cmpgt_epi32(byte, lastByte);
            byte = _mm_or_si128(_mm_andnot_si128(past, byte), _mm_and_si128(past, lastByte));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 4 * h), byte);
            // 2^offset exactly, through the exponent of a float.
            const __m128i offset = _mm_sub_epi32(left, _mm_slli_epi32(byte, 3));
            const __m128 power =
                _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(offset, _mm_set1_epi32(127)), 23));
            scale[h] = _mm_cvttps_epi32(power);
        }
        return _mm_packs_epi32(scale[0], scale[1]);  // at most 2^14
    }
    static __m128i BigEndian(__m128i words) {
        return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    }
    // Pixels 0 ... got - 1 (got >= 1) from their big-endian windows.
    static void Write(BitQueue &line, int32_t x0, const GroupPlan &plan, __m128i top, __m128i bottom,
                      __m128i scale, int32_t got) {
        const __m128i t = _mm_mullo_epi16(top, scale), b = _mm_mullo_epi16(bottom, scale);
        __m128i weight = _mm_and_si128(_mm_srai_epi16(t, 15), plan.w00);
        weight = _mm_add_epi16(weight, _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(t, 1), 15), plan.w01));
        weight = _mm_add_epi16(weight, _mm_and_si128(_mm_srai_epi16(b, 15), plan.w10));
        weight = _mm_add_epi16(weight, _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(b, 1), 15), plan.w11));
        Store(line, x0, weight, got);
    }
    // Pixels 0 ... got - 1 (got >= 1) from the sums of the weights of their
    // set samples.
    static void Store(BitQueue &out, int32_t x0, __m128i weight, int32_t got) {
        const __m128i set = _mm_cmpgt_epi16(weight, _mm_set1_epi16(64));
        const uint32_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(set, _mm_setzero_si128()))) &
            ((1u << got) - 1);
        out.Put(x0, bits, got);
    }
    static uint8_t *PixelOf(uint8_t *line, int32_t) { return line; }
};

// ---- The loop over a span's groups -----------------------------------------------

// Inlined, so that a bilevel span's window lives in registers.
template <class Layout>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t
ResampleGroupsInto(typename Layout::Out &out, uint8_t *destination, const SpanEntry *entries, int32_t xe,
                   int32_t xs, const SpanSource &source) {
    SourceLines lines;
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

// The pixels written stay written when a line is missing.
template <class Layout>
int32_t ResampleGroupsLow(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          const SpanSource &source) {
    typename Layout::Out out(destination);
    const int32_t done = ResampleGroupsInto<Layout>(out, destination, entries, xe, xs, source);
    out.Flush();
    return done;
}

}  // namespace

bool ResampleSpanInGroups(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                          int32_t pixelType, const SpanSource &source, int32_t *result) {
    switch (pixelType) {
    case KEP_TYPE_GRAY8:
        if (source.lastColumn < Gray8::kMinLastColumn) return false;
        // 8-bit pixels that move through the source lines (a turned
        // picture: a line every other pixel) blend faster one at a time than
        // gathered eight at a time: such spans go to the pixel form.
        if (int64_t{entries[xs - xe].sourceY} - entries[0].sourceY > (xs - xe) / 16 ||
            int64_t{entries[0].sourceY} - entries[xs - xe].sourceY > (xs - xe) / 16)
            return false;
        *result = ResampleGroupsLow<Gray8>(destination, entries, xe, xs, source);
        return true;
    case KEP_TYPE_RGB:
        if (source.lastColumn < Rgb::kMinLastColumn) return false;
        *result = ResampleGroupsLow<Rgb>(destination, entries, xe, xs, source);
        return true;
    case KEP_TYPE_BILEVEL:
        if (source.lastColumn < Bilevel::kMinLastColumn) return false;
        *result = ResampleGroupsLow<Bilevel>(destination, entries, xe, xs, source);
        return true;
    default: return false;
    }
}

#else

bool ResampleSpanInGroups(uint8_t *, const SpanEntry *, int32_t, int32_t, int32_t, const SpanSource &,
                          int32_t *) {
    return false;
}

#endif

}  // namespace kep
