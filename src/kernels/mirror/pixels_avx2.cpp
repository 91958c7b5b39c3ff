// The reversed copies that take AVX2: 1-, 2- and 4-byte pixels 32 bytes a
// step, 3-byte pixels 32 pixels (96 bytes) a step, in three whole 32-byte
// stores.
//
//   HalfReversal / MirrorAvx2
//   MirrorGray8Avx2 / MirrorGray16Avx2 / MirrorQuadAvx2
//   Lanes / MirrorRgbAvx2
//
// Each 16 bytes of the destination (a lane) that start inside a pixel take
// bytes of six source pixels, 18 bytes, more than one shuffle reaches: so
// each lane shuffles two source windows two bytes apart, the one ending at
// the lane's first pixel and the one below it, and joins them.  The lanes'
// places in a pixel repeat every 48 bytes, so a step of 96 bytes takes
// three pairs of masks and ends on a pixel's edge.  Where fewer than 32
// pixels remain, the five-pixel form finishes the line.

#include "kernels/mirror/pixels.h"

#if defined(KEP_X86_DISPATCH)
#include <immintrin.h>

namespace kep {
namespace {

// The shuffle that reverses the pixels of `Bytes` bytes inside each half
// of a register, the bytes inside a pixel in their order.
template <size_t Bytes>
__attribute__((target("avx2"))) inline __m256i HalfReversal() {
    if (Bytes == 1)
        return _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    if (Bytes == 2)
        return _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_setr_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10,
                            11, 4, 5, 6, 7, 0, 1, 2, 3);
}

// 32 bytes of the destination a step, from the mirrored place of the
// source: each half reversed, then the halves exchanged.  What is left
// over (under 32 bytes) goes to the SSE2 form.
template <size_t Bytes>
__attribute__((target("avx2"))) void MirrorAvx2(uint8_t *destination, const uint8_t *source, uint32_t count,
                                                MirrorRoutine rest) {
    const __m256i order = HalfReversal<Bytes>();
    const size_t total = static_cast<size_t>(count) * Bytes;
    size_t done = 0;
    for (; done + 32 <= total; done += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + total - 32 - done));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + done),
                            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), 0x4E));
    }
    rest(destination + done, source, static_cast<uint32_t>((total - done) / Bytes));
}

// The source bytes from `low` (lane 0) and `high` (lane 1) in one register.
__attribute__((target("avx2"))) inline __m256i Lanes(const uint8_t *low, const uint8_t *high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

// Mask byte i of a lane that starts at byte r of a pixel (r = 0, 1, 2):
// with q, m = (r + i) / 3, (r + i) % 3, the byte is 13 - 3q + m of the upper
// window where that is not negative, else 15 - 3q + m of the lower one.
// -128 gives a zero, so that the two shuffles join by an or.
alignas(32) const int8_t kUpper[3][32] = {{13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3,    -128,
                                           14, 15, 10, 11, 12, 7,  8, 9, 4, 5, 6, 1, 2, 3, -128, -128},
                                          {15, 10, 11, 12, 7,  8,  9, 4, 5, 6, 1, 2, 3, -128, -128, 0,
                                           13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2,    3,    -128},
                                          {14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3,    -128, -128,
                                           15, 10, 11, 12, 7,  8, 9, 4, 5, 6, 1, 2, 3, -128, -128, 0}};
alignas(32) const int8_t kLower[3][32] = {
    {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0,
     -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0,    1},
    {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0,    1,    -128,
     -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0},
    {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0, 1,
     -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 0,    1, -128}};

// The first destination pixel of each lane of the step: bytes 0, 16, 32,
// 48, 64 and 80 fall in pixels 0, 5, 10, 16, 21 and 26.
constexpr uint32_t kLanePixel[3][2] = {{0, 5}, {10, 16}, {21, 26}};

}  // namespace

void MirrorGray8Avx2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorAvx2<1>(destination, source, count, MirrorGray8Sse2);
}
void MirrorGray16Avx2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorAvx2<2>(destination, source, count, MirrorGray16Sse2);
}
void MirrorQuadAvx2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorAvx2<4>(destination, source, count, MirrorQuadSse2);
}

__attribute__((target("avx2"))) void MirrorRgbAvx2(uint8_t *destination, const uint8_t *source,
                                                   uint32_t count) {
    __m256i upper[3], lower[3];
    for (int k = 0; k < 3; ++k) {
        upper[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(kUpper[k]));
        lower[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(kLower[k]));
    }
    uint32_t done = 0;  // pixels
    // A lane starting at destination pixel t reads source bytes
    // 3 (count - t) - 18 ... 3 (count - t) - 1: the last lane of a step
    // (t = done + 26) stays inside the line while done + 32 <= count.
    for (; done + 32 <= count; done += 32) {
        const uint8_t *end = source + 3 * static_cast<size_t>(count - done);
        uint8_t *out = destination + 3 * static_cast<size_t>(done);
        for (int k = 0; k < 3; ++k) {
            const uint8_t *low = end - 3 * kLanePixel[k][0] - 16;
            const uint8_t *high = end - 3 * kLanePixel[k][1] - 16;
            const __m256i up = _mm256_shuffle_epi8(Lanes(low, high), upper[k]);
            const __m256i down = _mm256_shuffle_epi8(Lanes(low - 2, high - 2), lower[k]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * k), _mm256_or_si256(up, down));
        }
    }
    MirrorRgbSsse3(destination + 3 * static_cast<size_t>(done), source, count - done);
}

}  // namespace kep

#endif
