// 3-byte enlargement sixteen destination bytes at a time: every byte of a
// pixel is a channel of its own, interpolated at the pixel's position, so a
// line of 3-byte pixels is a line of bytes whose neighbours lie 3 bytes on.
//
//   RgbBlockCapacity / PrepareRgbBlocks: the positions as byte shuffles
//   EnlargeRgbBlocks / EnlargeRgbTwoBlocks: 16 bytes a step (SSSE3) or
//     32 (AVX2)
//   EnlargeRgbFrom: the walk a byte at a time, for the bytes the blocks
//     leave
//   EnlargeRgbBlocksSsse3 / EnlargeRgbBlocksAvx2: the rows of kernels/enlarge/bytes.h
//
// Why one 16-byte window serves a block: destination byte j = 3t + c is
// channel c of pixel t, from source byte P_j = 3·idx_t + c and the one 3
// on.  Enlarging, consecutive positions differ by at most one pixel, so for
// two bytes j1 < j2 of a block idx_t2 - idx_t1 <= t2 - t1, whence
//   P_j2 - P_j1 <= 3·(t2 - t1) + c2 - c1 = j2 - j1 <= 15,
// and the other way P_j1 - P_j2 <= c1 - c2 <= 2 (positions only grow).  The
// block's bytes thus all lie within the 16 from its least P (its base):
// the left-hand bytes are a shuffle of the 16 source bytes from the base,
// the right-hand ones the same shuffle of the 16 from base + 3.

#include "lines/line_plan.h"
#include "interfaces/cpu_features.h"

#include <cstdint>
#include <cstring>

namespace kep {
namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kPixelBytes = 3;
// A shuffle control byte with the top bit set gives 0: the high byte of a
// 16-bit lane.
constexpr uint8_t kZeroByte = 0x80;

// Destination bytes first ... 3·(D - 1) - 1 as the plain enlarger forms
// them, then the last pixel, a copy of the source's last.
void EnlargeRgbFrom(const LinePlan &plan, uint8_t *destination, const uint8_t *source, uint32_t first) {
    const uint32_t bytes = kPixelBytes * static_cast<uint32_t>(plan.D - 1);
    for (uint32_t j = first; j < bytes; ++j) {
        const uint32_t t = j / kPixelBytes, c = j - kPixelBytes * t;
        const uint32_t pos = plan.positions[t];
        const int32_t frac = static_cast<int32_t>(pos & 0xFFu);
        const uint8_t *a = source + kPixelBytes * (pos >> 8) + c;
        const int32_t difference = static_cast<int32_t>(a[kPixelBytes]) - static_cast<int32_t>(a[0]);
        destination[j] = static_cast<uint8_t>(a[0] + ((difference * frac) >> 8));
    }
    std::memcpy(destination + bytes, source + kPixelBytes * static_cast<size_t>(plan.S - 1), kPixelBytes);
}

#if defined(KEP_X86_DISPATCH)
// a + ((b - a)·frac >> 8), the shift arithmetic, is the high half of the
// signed product (b - a)·128 × 2·frac exactly (both factors fit 16 signed
// bits), as in the 8-bit blocks.  The shuffles put each byte straight into
// a 16-bit lane, so no unpacking is needed.
__attribute__((target("ssse3"))) inline __m128i BlendLanes(__m128i a, __m128i b, __m128i weights) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 7), weights));
}

// Blocks first ... first + count - 1, one a step.
__attribute__((target("ssse3"))) void EnlargeRgbBlocks(const RgbBlockPair *pairs, uint32_t first,
                                                       uint32_t count, uint8_t *destination,
                                                       const uint8_t *source) {
#pragma GCC unroll 4
    for (uint32_t r = first; r < first + count; ++r, destination += kBlockBytes) {
        const RgbBlockPair &pair = pairs[r / 2];
        const uint32_t h = r % 2;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.low + 16 * h));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.high + 16 * h));
        const uint8_t *window = source + pair.base[h];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + kPixelBytes));
        const __m128i lo =
            BlendLanes(_mm_shuffle_epi8(a, low), _mm_shuffle_epi8(b, low),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.weightsLow + 8 * h)));
        const __m128i hi =
            BlendLanes(_mm_shuffle_epi8(a, high), _mm_shuffle_epi8(b, high),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair.weightsHigh + 8 * h)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), _mm_packus_epi16(lo, hi));
    }
}

// 16 bytes from `low` and 16 from `high` as the two halves of a register.
__attribute__((target("avx2"))) inline __m256i HalvesOf(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i BlendLanes256(__m256i a, __m256i b, __m256i weights) {
    return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), weights));
}

// A pair of blocks a step, one in each 16-byte half: the shuffles, products
// and packing of AVX2 stay within their half, so each half is the SSSE3
// form's block, operation for operation.  Returns the blocks done (whole
// pairs only).
__attribute__((target("avx2"))) uint32_t EnlargeRgbTwoBlocks(const RgbBlockPair *pairs, uint32_t count,
                                                             uint8_t *destination, const uint8_t *source) {
    const RgbBlockPair *const end = pairs + count / 2;
    // Unrolled, the steps of neighbouring pairs overlap better.
#pragma GCC unroll 4
    for (const RgbBlockPair *at = pairs; at < end; ++at, destination += 2 * kBlockBytes) {
        const RgbBlockPair &pair = *at;
        const uint8_t *w1 = source + pair.base[0], *w2 = source + pair.base[1];
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.low));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.high));
        const __m256i a = HalvesOf(w1, w2), b = HalvesOf(w1 + kPixelBytes, w2 + kPixelBytes);
        const __m256i lo =
            BlendLanes256(_mm256_shuffle_epi8(a, low), _mm256_shuffle_epi8(b, low),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.weightsLow)));
        const __m256i hi =
            BlendLanes256(_mm256_shuffle_epi8(a, high), _mm256_shuffle_epi8(b, high),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair.weightsHigh)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), _mm256_packus_epi16(lo, hi));
    }
    return count / 2 * 2;
}
#endif

}  // namespace

size_t RgbBlockCapacity(int32_t D) {
    const size_t blocks = D > 1 ? kPixelBytes * static_cast<size_t>(D - 1) / kBlockBytes : 0;
    return (blocks + 1) / 2;
}

// Blocks stop at the first whose windows, 16 bytes from base and from
// base + 3, would pass the line's 3·S bytes; bases only grow, so every
// later block would too.  Block r is half r mod 2 of pair r / 2.
uint32_t PrepareRgbBlocks(RgbBlockPair *pairs, const uint32_t *positions, int32_t D, int32_t S) {
    const uint32_t bytes = kPixelBytes * static_cast<uint32_t>(D - 1);
    const uint32_t limit = kPixelBytes * static_cast<uint32_t>(S);
    uint32_t count = 0;
    for (uint32_t j0 = 0; j0 + kBlockBytes <= bytes; j0 += kBlockBytes) {
        uint32_t at[kBlockBytes];
        uint32_t base = UINT32_MAX, last = 0;
        for (uint32_t k = 0; k < kBlockBytes; ++k) {
            const uint32_t j = j0 + k;
            at[k] = kPixelBytes * (positions[j / kPixelBytes] >> 8) + j % kPixelBytes;
            base = at[k] < base ? at[k] : base;
            last = at[k] > last ? at[k] : last;
        }
        if (base + kBlockBytes + kPixelBytes > limit) break;
        // Never for the positions of an enlargement (see the top); a plan
        // that broke it would keep to the walk from here.
        if (last - base >= kBlockBytes) break;
        RgbBlockPair &pair = pairs[count / 2];
        const uint32_t h = count % 2;
        for (uint32_t k = 0; k < kBlockBytes; ++k) {
            uint8_t *control = (k < 8 ? pair.low : pair.high) + 16 * h;
            control[2 * (k % 8)] = static_cast<uint8_t>(at[k] - base);
            control[2 * (k % 8) + 1] = kZeroByte;
            int16_t *weights = (k < 8 ? pair.weightsLow : pair.weightsHigh) + 8 * h;
            weights[k % 8] = static_cast<int16_t>(2 * (positions[(j0 + k) / kPixelBytes] & 0xFFu));
        }
        pair.base[h] = base;
        ++count;
    }
    return count;
}

#if defined(KEP_X86_DISPATCH)
// The rows of kernels/enlarge/bytes.h: the blocks at one level, then the walk.
void EnlargeRgbBlocksSsse3(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    EnlargeRgbBlocks(plan.rgbEnlarge, 0, plan.rgbEnlargeCount, destination, source);
    EnlargeRgbFrom(plan, destination, source, plan.rgbEnlargeCount * kBlockBytes);
}

void EnlargeRgbBlocksAvx2(const LinePlan &plan, uint8_t *destination, const uint8_t *source) {
    const uint32_t done = EnlargeRgbTwoBlocks(plan.rgbEnlarge, plan.rgbEnlargeCount, destination, source);
    EnlargeRgbBlocks(plan.rgbEnlarge, done, plan.rgbEnlargeCount - done, destination + done * kBlockBytes,
                     source);
    EnlargeRgbFrom(plan, destination, source, plan.rgbEnlargeCount * kBlockBytes);
}
#endif

}  // namespace kep
