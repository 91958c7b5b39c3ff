// The warp's bilevel blend eight pixels at a time (the weighted form:
// kernels/warp/groups_sse2.h).
//
//   BitQueue: where the pixels go, collected in a window of eight bytes
//   Bilevel: reading the samples and writing eight pixels
//     (Bilevel::Close: groups on one line that one 16-bit window covers)
//   BlendBilevelSpanSse2: a span

#include "kernels/warp/group_blend.h"

#if defined(__SSE2__)
#include "kernels/warp/groups_sse2.h"

#include <type_traits>
#include "kepxfm.h"
#endif

namespace kep {

#if defined(__SSE2__)

namespace {

using namespace groups;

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

}  // namespace

int32_t BlendBilevelSpanSse2(uint8_t *destination, const SpanEntry *entries, int32_t xe, int32_t xs,
                             const SpanSource &source, SourceLines &lines) {
    if (source.lastColumn < Bilevel::kMinLastColumn)
        return ResampleSpanKept(destination, entries, xe, xs, KEP_TYPE_BILEVEL, source, lines);
    return ResampleGroups<Bilevel>(destination, entries, xe, xs, source, lines);
}

#endif

}  // namespace kep
