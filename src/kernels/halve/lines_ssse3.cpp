// The halving of 3-byte pixels that takes SSSE3: eight output pixels a round.
//
//   FloorAverage / LoadBytes / HalveRgbSsse3

#include "kernels/halve/lines.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {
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
__attribute__((target("ssse3"))) void HalveRgbSsse3(uint8_t *out, const uint8_t *top, const uint8_t *bottom,
                                                    size_t pixels) {
    const __m128i firstOfFirst =
        _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -128, -128, -128, -128, -128, -128, -128);
    const __m128i secondOfFirst =
        _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 3, 4, 8, 9, 10, 14);
    const __m128i secondOfSecond = _mm_setr_epi8(15, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                                 -128, -128, -128, -128, -128, -128);
    const __m128i thirdOfSecond =
        _mm_setr_epi8(-128, 0, 4, 5, 6, 10, 11, 12, -128, -128, -128, -128, -128, -128, -128, -128);
    const size_t bytes = 6 * pixels;
    size_t done = 0;
    for (; 6 * done + 51 <= bytes; done += 8) {
        const uint8_t *t = top + 6 * done, *b = bottom + 6 * done;
        __m128i v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = FloorAverage(FloorAverage(LoadBytes(t + 16 * i), LoadBytes(t + 16 * i + 3)),
                                FloorAverage(LoadBytes(b + 16 * i), LoadBytes(b + 16 * i + 3)));
        const __m128i first =
            _mm_or_si128(_mm_shuffle_epi8(v[0], firstOfFirst), _mm_shuffle_epi8(v[1], secondOfFirst));
        const __m128i second =
            _mm_or_si128(_mm_shuffle_epi8(v[1], secondOfSecond), _mm_shuffle_epi8(v[2], thirdOfSecond));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * done), first);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * done + 16), second);
    }
    HalveRgbPlain(out + 3 * done, top + 6 * done, bottom + 6 * done, pixels - done);
}

}  // namespace kep

#endif
