// Smooth reduction by exactly two both ways, in closed form.
//
//   HalvesExactly
//   HalveLineBytesPlain / HalveLineBytes (SSE2 for 1- and 4-byte pixels)
//   HalveLineWords
//   HalveImage

#include "engine/halve_image.h"

#include "interfaces/progress.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"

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

void HalveLineBytes(uint8_t *out, const uint8_t *top, const uint8_t *bottom, size_t pixels,
                    size_t channels) {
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

void HalveLineWords(uint16_t *out, const uint16_t *top, const uint16_t *bottom, size_t pixels) {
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

int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t W,
                   int32_t H, int32_t Wd, int32_t Hd, uint8_t *scratch, uint8_t *table,
                   ProgressCallback progress, int32_t bitOffset) {
    const Progress reports(progress);
    const size_t pixels = static_cast<size_t>(Wd);
    const size_t unpacked = static_cast<size_t>(bitOffset + W);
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
        switch (pixelType) {
        case KEP_TYPE_BILEVEL:
            CnvUnpackBits(scratch, held, static_cast<int32_t>(unpacked), 0);
            CnvUnpackBits(scratch + unpacked, second, static_cast<int32_t>(unpacked), 0);
            HalveLineBytes(table, scratch + bitOffset, scratch + unpacked + bitOffset, pixels, 1);
            CnvPackBits(destination, table, Wd, kReduceThreshold, 0);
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
        held = next;
    }
    return 0;
}

}  // namespace kep
