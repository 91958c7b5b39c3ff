// Smooth reduction by exactly two both ways, in closed form.
//
//   HalvesExactly
//   HalveLineBytesPlain / HalveLineBytes (SSE2 for 1- and 4-byte pixels,
//     SSSE3 for 3-byte pixels when the processor has it)
//   HalveLineWords
//   HalveLineFloatPlain / HalveLineFloat
//   HalveLineBitsPlain / HalveLineBits
//   HalveImage: on one thread, or in rounds on the workers

#include "engine/halve_image.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/band_sums.h"
#include "engine/line_rounds.h"
#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "interfaces/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {
namespace {

// Bilevel lines are set only where the block averages above 225, as in the
// band walk: with set pixels as 255 that is a block of four set pixels.
constexpr int32_t kReduceThreshold = 225;

inline uint32_t Half(uint32_t a, uint32_t b) { return (a + b) >> 1; }

}  // namespace

bool HalvesExactly(int32_t pixelType, int32_t W, int32_t H, int32_t Wd, int32_t Hd) {
    if (W != 2 * Wd || H != 2 * Hd) return false;
    switch (pixelType) {
    case KEP_TYPE_BILEVEL:
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE:
    case KEP_TYPE_RGB:
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16:
    case KEP_TYPE_FLOAT:
    case KEP_TYPE_QUAD: return true;
    default: return false;
    }
}

void HalveLineBytesPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                         size_t channels) {
    for (size_t k = 0; k < pixels; ++k)
        for (size_t c = 0; c < channels; ++c) {
            const size_t left = 2 * k * channels + c, right = left + channels;
            out[k * channels + c] = static_cast<uint8_t>(
                Half(Half(top[left], top[right]), Half(bottom[left], bottom[right])));
        }
}

#if defined(KEP_X86_DISPATCH)
namespace {

// floor((a + b) / 2) per byte: the average rounded up, less the odd bit.
__attribute__((target("ssse3"))) inline __m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__attribute__((target("ssse3"))) inline __m128i LoadBytes(const uint8_t *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

}  // namespace

// 3-byte pixels as a byte stream: byte i and byte i + 3 of a line are the
// same channel of neighbouring pixels, so one average of the stream and the
// stream moved by three bytes halves every pair at once; the bytes of the
// odd pixels (i mod 6 >= 3) straddle two pairs and are dropped when the
// shuffle packs the rest.  Eight output pixels (24 bytes) from 48 bytes of
// each line a round; the loads three bytes on reach 3 bytes past those 48,
// so a round runs only while they still lie inside the line.
__attribute__((target("ssse3"))) size_t HalveLineTriplesSsse3(uint8_t *out, const uint8_t *top,
                                                              const uint8_t *bottom, size_t pixels) {
    const __m128i firstOfFirst = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -128, -128, -128, -128, -128,
                                               -128, -128);
    const __m128i secondOfFirst = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 3,
                                                4, 8, 9, 10, 14);
    const __m128i secondOfSecond = _mm_setr_epi8(15, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                                 -128, -128, -128, -128, -128, -128);
    const __m128i thirdOfSecond = _mm_setr_epi8(-128, 0, 4, 5, 6, 10, 11, 12, -128, -128, -128, -128, -128,
                                                -128, -128, -128);
    const size_t bytes = 6 * pixels;
    size_t done = 0;
    for (; 6 * done + 51 <= bytes; done += 8) {
        const uint8_t *t = top + 6 * done, *b = bottom + 6 * done;
        __m128i v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = FloorAverage(FloorAverage(LoadBytes(t + 16 * i), LoadBytes(t + 16 * i + 3)),
                                FloorAverage(LoadBytes(b + 16 * i), LoadBytes(b + 16 * i + 3)));
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(v[0], firstOfFirst), _mm_shuffle_epi8(v[1], secondOfFirst));
        const __m128i second =
            _mm_or_si128(_mm_shuffle_epi8(v[1], secondOfSecond), _mm_shuffle_epi8(v[2], thirdOfSecond));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * done), first);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * done + 16), second);
    }
    HalveLineBytesPlain(out + 3 * done, top + 6 * done, bottom + 6 * done, pixels - done, 3);
    return done;
}

bool HaveSsse3Halving() {
    return CpuHasSsse3();
}
#else
size_t HalveLineTriplesSsse3(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels) {
    HalveLineBytesPlain(out, top, bottom, pixels, 3);
    return 0;
}

bool HaveSsse3Halving() { return false; }
#endif

void HalveLineBytesSse2(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                        size_t channels) {
    if (channels == 3 && HaveSsse3Halving()) {
        HalveLineTriplesSsse3(out, top, bottom, pixels);
        return;
    }
    size_t done = 0;
#if defined(__SSE2__)
    // Sixteen output bytes a round, summed in 16-bit lanes (at most 510).
    struct Lanes {
        __m128i first, second;
    };
    const __m128i low = _mm_set1_epi16(0x00FF);
    auto pairSums = [&](const uint8_t *line, size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at + 16));
        if (channels == 1) {
            // Even and odd bytes of each 16-bit lane are the two pixels of a pair.
            const __m128i ha = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
            const __m128i hb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
            return Lanes{ha, hb};
        }
        // Four-byte pixels: even pixels and odd pixels side by side, then
        // each byte widened to a lane.
        const __m128i even = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
        const __m128i odd = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x0D), _mm_shuffle_epi32(b, 0x0D));
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpacklo_epi8(even, zero), _mm_unpacklo_epi8(odd, zero)), 1);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpackhi_epi8(even, zero), _mm_unpackhi_epi8(odd, zero)), 1);
        return Lanes{lo, hi};
    };
    if (channels == 1 || channels == 4) {
        const size_t perRound = 16 / channels;  // output pixels a round
        for (; done + perRound <= pixels; done += perRound) {
            const size_t at = 2 * done * channels;
            const auto t = pairSums(top, at), b = pairSums(bottom, at);
            const __m128i first = _mm_srli_epi16(_mm_add_epi16(t.first, b.first), 1);
            const __m128i second = _mm_srli_epi16(_mm_add_epi16(t.second, b.second), 1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done * channels),
                             _mm_packus_epi16(first, second));
        }
    }
#endif
    HalveLineBytesPlain(out + done * channels, top + 2 * done * channels, bottom + 2 * done * channels,
                        pixels - done, channels);
}

void HalveLineWordsPlain(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels) {
    for (size_t k = 0; k < pixels; ++k)
        out[k] = static_cast<uint16_t>(Half(Half(top[2 * k], top[2 * k + 1]), Half(bottom[2 * k], bottom[2 * k + 1])));
}

void HalveLineWordsSse2(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels) {
    size_t done = 0;
#if defined(__SSE2__)
    // Eight output words a round, summed in 32-bit lanes.  SSE2 packs 32-bit
    // lanes to 16 bits only with signed saturation, so the values (at most
    // 65,535) are moved down by 32,768 first and back up after the pack.
    const __m128i low = _mm_set1_epi32(0xFFFF), bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    auto pairSums = [&](const uint16_t *line, size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at));
        return _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(a, low), _mm_srli_epi32(a, 16)), 1);
    };
    for (; done + 8 <= pixels; done += 8) {
        const size_t at = 2 * done;
        const __m128i first = _mm_srli_epi32(_mm_add_epi32(pairSums(top, at), pairSums(bottom, at)), 1);
        const __m128i second = _mm_srli_epi32(_mm_add_epi32(pairSums(top, at + 8), pairSums(bottom, at + 8)), 1);
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(first, bias32), _mm_sub_epi32(second, bias32));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done), _mm_add_epi16(packed, bias16));
    }
#endif
    HalveLineWordsPlain(out + done, top + 2 * done, bottom + 2 * done, pixels - done);
}

#if defined(KEP_X86_DISPATCH)
// 8-bit pixels 32 at a time and 16-bit pixels 16 at a time, as the SSE2
// forms take them in 16 and 8.  The packs work within 128-bit halves, so
// the halves' results are put back in order by one permutation.
__attribute__((target("avx2"))) size_t HalveGrayAvx2(uint8_t *out, const uint8_t *top, const uint8_t *bottom,
                                                     size_t pixels) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    size_t done = 0;
    for (; done + 32 <= pixels; done += 32) {
        __m256i half[2][2];
        const uint8_t *lines[2] = {top + 2 * done, bottom + 2 * done};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 2; ++i) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[l] + 32 * i));
                half[l][i] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(v, low), _mm256_srli_epi16(v, 8)), 1);
            }
        const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(half[0][0], half[1][0]), 1);
        const __m256i second = _mm256_srli_epi16(_mm256_add_epi16(half[0][1], half[1][1]), 1);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), packed);
    }
    return done;
}

__attribute__((target("avx2"))) size_t HalveWordsAvx2(uint16_t *out, const uint16_t *top, const uint16_t *bottom,
                                                      size_t pixels) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16) {
        __m256i half[2][2];
        const uint16_t *lines[2] = {top + 2 * done, bottom + 2 * done};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 2; ++i) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[l] + 16 * i));
                half[l][i] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(v, low), _mm256_srli_epi32(v, 16)), 1);
            }
        const __m256i first = _mm256_srli_epi32(_mm256_add_epi32(half[0][0], half[1][0]), 1);
        const __m256i second = _mm256_srli_epi32(_mm256_add_epi32(half[0][1], half[1][1]), 1);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), packed);
    }
    return done;
}

#endif

void HalveLineBytes(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels, size_t channels) {
    size_t done = 0;
#if defined(KEP_X86_DISPATCH)
    if (channels == 1 && CpuHasAvx2()) done = HalveGrayAvx2(out, top, bottom, pixels);
#endif
    HalveLineBytesSse2(out + done, top + 2 * done, bottom + 2 * done, pixels - done, channels);
}

void HalveLineWords(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels) {
    size_t done = 0;
#if defined(KEP_X86_DISPATCH)
    if (CpuHasAvx2()) done = HalveWordsAvx2(out, top, bottom, pixels);
#endif
    HalveLineWordsSse2(out + done, top + 2 * done, bottom + 2 * done, pixels - done);
}

namespace {

// The reducer's walk over one pixel pair of a float line halved: the whole
// pixel p0 after the rest of the pair before, then p1 split with weight 255
// (all of it inside), the pixel written sum x 255 / 510 and the rest p1 less
// its part, each step rounded where the walk rounds it.
inline float HalvePairPlain(float p0, float p1, float *rest) {
    float sum = static_cast<float>(static_cast<double>(*rest) + static_cast<double>(p0));
    const float part = static_cast<float>(255.0 * static_cast<double>(p1) / 255.0);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(part));
    const float weight = static_cast<float>(510u);
    *rest = static_cast<float>(static_cast<double>(p1) - static_cast<double>(part));
    return static_cast<float>(static_cast<double>(sum) * 255.0 / static_cast<double>(weight));
}

// Pixels from ... pixels - 1 of a float line pair, with the lines' rests
// carried in and out.  The band is the two lines at 256 each out of 512
// (the line below weighs 0), their integer values averaged and truncated.
void HalveFloatPairsPlain(float *out, const float *top, const float *bottom, size_t from,
                          size_t pixels, float *restTop, float *restBottom) {
    for (size_t k = from; k < pixels; ++k) {
        const int64_t a = SampleValue(HalvePairPlain(top[2 * k], top[2 * k + 1], restTop));
        const int64_t b = SampleValue(HalvePairPlain(bottom[2 * k], bottom[2 * k + 1], restBottom));
        out[k] = static_cast<float>((a * 256 + b * 256) / 512);
    }
}

#if defined(__SSE2__)
// Four pixel pairs of one line as the walk reduces them, in single-precision
// operations that round as its double ones do: a sum or difference of two
// floats rounded to double and then to float is the float sum rounded once
// (double carries more than twice the bits), 255 x p1 / 255 is p1 exactly,
// and sum x 255 / 510 is sum / 2 exactly before the rounding to float.
// `carry` holds in lane 0 the rest of the pair before and leaves with the
// rest of this round's last pair.  Then each value's integer form, as
// SampleValue makes it: the truncation gives 0x80000000 for NaN and every
// value out of range, which the comparisons turn into 0 and INT32_MAX.
inline __m128i HalvedValues(const float *line, __m128 *carry) {
    const __m128 a = _mm_loadu_ps(line), b = _mm_loadu_ps(line + 4);
    const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 rests = _mm_sub_ps(odd, odd);
    const __m128 moved = _mm_shuffle_ps(rests, rests, _MM_SHUFFLE(2, 1, 0, 3));
    const __m128 before = _mm_move_ss(moved, *carry);
    *carry = moved;
    const __m128 h = _mm_mul_ps(_mm_add_ps(_mm_add_ps(before, even), odd), _mm_set1_ps(0.5f));
    __m128i values = _mm_cvttps_epi32(h);
    values = _mm_xor_si128(values, _mm_castps_si128(_mm_cmpge_ps(h, _mm_set1_ps(2147483648.0f))));
    return _mm_and_si128(values, _mm_castps_si128(_mm_cmpord_ps(h, h)));
}
#endif

}  // namespace

void HalveLineFloatPlain(float *out, const float *top, const float *bottom, size_t pixels) {
    float restTop = 0.0f, restBottom = 0.0f;
    HalveFloatPairsPlain(out, top, bottom, 0, pixels, &restTop, &restBottom);
}

#if defined(__SSE2__)
namespace {

// trunc((a + b) / 2) without a 33rd bit: the floor is a & b plus half of
// a ^ b, and it moves up by one where the sum is odd and negative, which is
// where the floor is negative.
inline __m128i TruncatedMeans(__m128i a, __m128i b) {
    const __m128i x = _mm_xor_si128(a, b);
    const __m128i floor = _mm_add_epi32(_mm_and_si128(a, b), _mm_srai_epi32(x, 1));
    return _mm_add_epi32(floor, _mm_and_si128(x, _mm_srli_epi32(floor, 31)));
}

// While the rests stay 0 a pair's sum is p0 + p1 (0 + p0 is p0 but for the
// sign of a zero, which no integer form sees), and a round whose values all
// truncate to something other than 0x80000000 had finite pixels only, so
// it leaves rests of 0 again.  Any other round, and the round after one that
// left a NaN rest, takes the full steps.
inline __m128i QuickValues(const float *line) {
    const __m128 a = _mm_loadu_ps(line), b = _mm_loadu_ps(line + 4);
    const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(even, odd), _mm_set1_ps(0.5f)));
}

inline bool AnyOutside(__m128i a, __m128i b) {
    const __m128i outside = _mm_set1_epi32(INT32_MIN);
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(a, outside), _mm_cmpeq_epi32(b, outside))) != 0;
}

// Rests carried from round to round of four pixels, and whether they are 0.
struct FloatRests {
    __m128 top = _mm_setzero_ps(), bottom = _mm_setzero_ps();
    bool zero = true;
};

// Four pixels, the short form where it holds, the full steps elsewhere.
inline void HalveFourFloats(float *out, const float *top, const float *bottom, FloatRests *rests) {
    __m128i a = QuickValues(top);
    __m128i b = QuickValues(bottom);
    if (AnyOutside(a, b) || !rests->zero) {
        a = HalvedValues(top, &rests->top);
        b = HalvedValues(bottom, &rests->bottom);
        rests->zero = _mm_cvtss_f32(rests->top) == 0.0f && _mm_cvtss_f32(rests->bottom) == 0.0f;
    }
    _mm_storeu_ps(out, _mm_cvtepi32_ps(TruncatedMeans(a, b)));
}

void FinishFloats(float *out, const float *top, const float *bottom, size_t done, size_t pixels,
                  const FloatRests &rests) {
    float restTop = 0.0f, restBottom = 0.0f;
    if (!rests.zero) {
        restTop = _mm_cvtss_f32(rests.top);
        restBottom = _mm_cvtss_f32(rests.bottom);
    }
    HalveFloatPairsPlain(out, top, bottom, done, pixels, &restTop, &restBottom);
}

}  // namespace

void HalveLineFloatSse2(float *out, const float *top, const float *bottom, size_t pixels) {
    FloatRests rests;
    size_t done = 0;
    for (; done + 4 <= pixels; done += 4) HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
    FinishFloats(out, top, bottom, done, pixels, rests);
}
#else
void HalveLineFloatSse2(float *out, const float *top, const float *bottom, size_t pixels) {
    HalveLineFloatPlain(out, top, bottom, pixels);
}
#endif

#if defined(KEP_X86_DISPATCH) && defined(__SSE2__)
namespace {

// The short form eight pixels at a time.  The in-lane shuffles take the
// pixels of each 128-bit half apart, so the values come out in the order
// 0 1 4 5 2 3 6 7 (in pairs) and one permutation at the end puts them back.
__attribute__((target("avx2"))) inline __m256i QuickValues8(const float *line) {
    const __m256 a = _mm256_loadu_ps(line), b = _mm256_loadu_ps(line + 8);
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(even, odd), _mm256_set1_ps(0.5f)));
}

__attribute__((target("avx2"))) inline __m256i TruncatedMeans8(__m256i a, __m256i b) {
    const __m256i x = _mm256_xor_si256(a, b);
    const __m256i floor = _mm256_add_epi32(_mm256_and_si256(a, b), _mm256_srai_epi32(x, 1));
    return _mm256_add_epi32(floor, _mm256_and_si256(x, _mm256_srli_epi32(floor, 31)));
}

}  // namespace

__attribute__((target("avx2"))) void HalveLineFloatAvx2(float *out, const float *top, const float *bottom,
                                                        size_t pixels) {
    FloatRests rests;
    const __m256i outside = _mm256_set1_epi32(INT32_MIN);
    size_t done = 0;
    for (; done + 8 <= pixels; done += 8) {
        _mm_prefetch(reinterpret_cast<const char *>(top + 2 * done + 256), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(bottom + 2 * done + 256), _MM_HINT_T0);
        const __m256i a = QuickValues8(top + 2 * done);
        const __m256i b = QuickValues8(bottom + 2 * done);
        const __m256i strays = _mm256_or_si256(_mm256_cmpeq_epi32(a, outside), _mm256_cmpeq_epi32(b, outside));
        if (rests.zero && _mm256_testz_si256(strays, strays)) {
            const __m256 values = _mm256_cvtepi32_ps(TruncatedMeans8(a, b));
            const __m256d ordered = _mm256_permute4x64_pd(_mm256_castps_pd(values), _MM_SHUFFLE(3, 1, 2, 0));
            // Aligned destinations are written past the caches: the line
            // is not read back here, and its old contents need not be
            // fetched first.
            if ((reinterpret_cast<uintptr_t>(out + done) & 31) == 0) _mm256_stream_ps(out + done, _mm256_castpd_ps(ordered));
            else _mm256_storeu_ps(out + done, _mm256_castpd_ps(ordered));
            continue;
        }
        HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
        HalveFourFloats(out + done + 4, top + 2 * done + 8, bottom + 2 * done + 8, &rests);
    }
    for (; done + 4 <= pixels; done += 4) HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
    FinishFloats(out, top, bottom, done, pixels, rests);
    _mm_sfence();
}

bool HaveAvx2Halving() {
    return CpuHasAvx2();
}
#else
void HalveLineFloatAvx2(float *out, const float *top, const float *bottom, size_t pixels) {
    HalveLineFloatSse2(out, top, bottom, pixels);
}

bool HaveAvx2Halving() { return false; }
#endif

void HalveLineFloat(float *out, const float *top, const float *bottom, size_t pixels) {
    if (HaveAvx2Halving()) HalveLineFloatAvx2(out, top, bottom, pixels);
    else HalveLineFloatSse2(out, top, bottom, pixels);
}

// As the band walk does it: both lines unpacked to bytes, halved, packed
// with the threshold.
void HalveLineBitsPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                        size_t pixels, uint8_t *scratch, uint8_t *table) {
    const size_t unpacked = static_cast<size_t>(bitOffset) + 2 * pixels;
    CnvUnpackBits(scratch, top, static_cast<int32_t>(unpacked), 0);
    CnvUnpackBits(scratch + unpacked, bottom, static_cast<int32_t>(unpacked), 0);
    HalveLineBytes(table, scratch + bitOffset, scratch + unpacked + bitOffset, pixels, 1);
    CnvPackBits(out, table, static_cast<int32_t>(pixels), kReduceThreshold, 0);
}

namespace {

inline uint64_t BigEndian64(const uint8_t *at) {
#if defined(__GNUC__)
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
#else
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i) word = word << 8 | at[i];
    return word;
#endif
}

// 64 pixels of a packed line from pixel `bit` on, the first in the top bit;
// bytes past the line's `bytes` read as 0.
inline uint64_t BitWindow(const uint8_t *line, size_t bytes, size_t bit) {
    const size_t first = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    uint64_t word = 0;
    uint32_t next = 0;
    if (first + 9 <= bytes) {
        word = BigEndian64(line + first);
        next = line[first + 8];
    } else {
        for (size_t i = 0; i < 8; ++i) word = word << 8 | (first + i < bytes ? line[first + i] : 0u);
        next = first + 8 < bytes ? line[first + 8] : 0u;
    }
    return shift ? (word << shift) | (next >> (8 - shift)) : word;
}

}  // namespace

// With set pixels as 255 and clear ones as 0, a pair halves to 255, 127 or
// 0 and a block to 255 only when all four are set; every other block stays
// at 191 or below, under the threshold.  So a destination pixel is the AND
// of its 2 x 2 block: the two lines ANDed, each pair of neighbours ANDed
// into the pair's second bit, and those bits packed together, 32
// destination pixels a round.  Bits past the line's end are cleared as the
// packing clears them.
void HalveLineBits(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                   size_t pixels) {
    const size_t lineBytes = (static_cast<size_t>(bitOffset) + 2 * pixels + 7) / 8;
    const size_t outBytes = (pixels + 7) / 8;
    for (size_t at = 0; at < outBytes; at += 4) {
        const size_t bit = static_cast<size_t>(bitOffset) + 16 * at;
        const uint64_t both = BitWindow(top, lineBytes, bit) & BitWindow(bottom, lineBytes, bit);
        uint64_t x = both & (both >> 1) & 0x5555555555555555u;
        x = (x | (x >> 1)) & 0x3333333333333333u;
        x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Fu;
        x = (x | (x >> 4)) & 0x00FF00FF00FF00FFu;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFu;
        x = (x | (x >> 16)) & 0x00000000FFFFFFFFu;
        const size_t count = outBytes - at < 4 ? outBytes - at : 4;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (count == 4) {
            const uint32_t bytes = __builtin_bswap32(static_cast<uint32_t>(x));
            std::memcpy(out + at, &bytes, sizeof bytes);
            continue;
        }
#endif
        for (size_t i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
    }
    if (pixels % 8) out[outBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (pixels % 8));
}

namespace {

// Destination line y from source lines 2y and 2y + 1.
void HalveLine(int32_t pixelType, uint8_t *destination, const uint8_t *held, const uint8_t *second,
               int32_t bitOffset, size_t pixels) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: HalveLineBits(destination, held, second, bitOffset, pixels); break;
    case KEP_TYPE_FLOAT:
        HalveLineFloat(reinterpret_cast<float *>(destination), reinterpret_cast<const float *>(held),
                       reinterpret_cast<const float *>(second), pixels);
        break;
    case KEP_TYPE_RGB: HalveLineBytes(destination, held, second, pixels, 3); break;
    case KEP_TYPE_QUAD: HalveLineBytes(destination, held, second, pixels, 4); break;
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16:
        HalveLineWords(reinterpret_cast<uint16_t *>(destination), reinterpret_cast<const uint16_t *>(held),
                       reinterpret_cast<const uint16_t *>(second), pixels);
        break;
    default: HalveLineBytes(destination, held, second, pixels, 1); break;
    }
}

// The halving on `workers` threads: a round's step calls here, in order,
// then its lines in contiguous runs, one run a task.  Each line reads only
// its own two source lines, so a run needs nothing from the one before.
int32_t HalveOnWorkers(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t Wd, int32_t Hd,
                       const Progress &reports, int32_t bitOffset, int32_t workers) {
    const size_t pixels = static_cast<size_t>(Wd);
    return RunInRounds(
        static_cast<uint32_t>(Hd), RoundLines(workers, 2 * PackedLineBytes(pixelType, 2 * Wd)), workers,
        [&](uint32_t y, uint32_t) { return reports.stepCancels(static_cast<int32_t>(y)) ? ERR_CANCELLED : 0; },
        [&](int32_t, uint32_t first, uint32_t last, uint32_t) -> int32_t {
            for (int32_t y = static_cast<int32_t>(first); y < static_cast<int32_t>(last); ++y) {
                uint8_t *destination = ImgLine(destinationAccess, y);
                const uint8_t *held = ImgLine(source, 2 * y);
                const uint8_t *second = ImgLine(source, 2 * y + 1);
                if (!destination || !held || !second) return ERR_NO_ACCESS;
                HalveLine(pixelType, destination, held, second, bitOffset, pixels);
            }
            return 0;
        });
}

}  // namespace

int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess,
                   int32_t H, int32_t Wd, int32_t Hd, ProgressCallback progress, int32_t bitOffset) {
    const Progress reports(progress);
    const size_t pixels = static_cast<size_t>(Wd);
    const int32_t workers =
        WorkersFor(uint64_t{static_cast<uint32_t>(H)} * PackedLineBytes(pixelType, 2 * Wd));
    if (workers > 1)
        return HalveOnWorkers(pixelType, source, destinationAccess, Wd, Hd, reports, bitOffset, workers);
    const uint8_t *held = ImgLine(source, 0);
    if (!held) return ERR_NO_ACCESS;
    for (int32_t y = 0; y < Hd; ++y) {
        if (reports.stepCancels(y)) return ERR_CANCELLED;
        uint8_t *destination = ImgLine(destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;
        const uint8_t *second = ImgLine(source, 2 * y + 1);
        if (!second) return ERR_NO_ACCESS;
        // The band's closing line weighs 0; it is fetched as the band walk
        // fetches it and becomes the next band's first line.
        const uint8_t *next = ImgLine(source, 2 * y + 2 < H ? 2 * y + 2 : H - 1);
        if (!next) return ERR_NO_ACCESS;
        HalveLine(pixelType, destination, held, second, bitOffset, pixels);
        held = next;
    }
    return 0;
}

}  // namespace kep
