// Line reversal primitives of the orientation engine.
//
//   ReverseBytes, ReverseWords, ReverseTriples, ReverseQuads, ReverseLongs
//   ReversePixels
//   ReverseCopyPixelsPortable, the SSE2 and SSSE3 reversed copies,
//   ReverseCopyPixels
//
// Lines come from the image store or the engine's own buffers, whose
// alignment this file does not rely on: multi-byte values are loaded and
// stored through memcpy, which compiles to plain moves.

#include "engine/line_reversal.h"
#include "interfaces/cpu_features.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kep {

void ReverseBytes(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + count - 1;
    while (low < high) std::swap(*low++, *high--);
}

namespace {

// Exchanges whole `Value`s, for the layouts that move pixels as numbers.
template <class Value> void ReverseValues(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + (static_cast<size_t>(count) - 1) * sizeof(Value);
    for (uint32_t i = 0; i < count / 2; ++i, low += sizeof(Value), high -= sizeof(Value)) {
        Value a, b;
        std::memcpy(&a, low, sizeof a);
        std::memcpy(&b, high, sizeof b);
        std::memcpy(low, &b, sizeof b);
        std::memcpy(high, &a, sizeof a);
    }
}

// Exchanges pixels of `Size` bytes byte by byte.
template <size_t Size> void ReverseChunks(uint8_t *line, uint32_t count) {
    if (count < 2) return;
    uint8_t *low = line;
    uint8_t *high = line + (static_cast<size_t>(count) - 1) * Size;
    for (uint32_t i = 0; i < count / 2; ++i, low += Size, high -= Size)
        for (size_t b = 0; b < Size; ++b) std::swap(low[b], high[b]);
}

}  // namespace

void ReverseWords(uint8_t *line, uint32_t count) { ReverseValues<uint16_t>(line, count); }
void ReverseTriples(uint8_t *line, uint32_t count) { ReverseChunks<3>(line, count); }
void ReverseQuads(uint8_t *line, uint32_t count) { ReverseChunks<4>(line, count); }
void ReverseLongs(uint8_t *line, uint32_t count) { ReverseValues<uint32_t>(line, count); }

void ReversePixels(int32_t pixelType, uint8_t *line, uint32_t count) {
    switch (pixelType) {
    case 0: case 1: case 2: ReverseBytes(line, count); break;
    case 3: ReverseTriples(line, count); break;
    case 4: case 6: ReverseWords(line, count); break;
    case 5: ReverseLongs(line, count); break;
    case 7: ReverseQuads(line, count); break;
    default: break;
    }
}

void ReverseCopyPixelsPortable(size_t pixelBytes, uint8_t *destination, const uint8_t *source,
                               uint32_t count) {
    const uint8_t *pixel = source + static_cast<size_t>(count) * pixelBytes;
    for (uint32_t i = 0; i < count; ++i, destination += pixelBytes) {
        pixel -= pixelBytes;
        std::memcpy(destination, pixel, pixelBytes);
    }
}

namespace {

#if defined(__SSE2__)
inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// 16 bytes of the destination at a time, from the mirrored place of the
// source; what is left over (under 16 bytes) goes the portable way.
template <size_t Bytes> inline __m128i ReverseRegister(__m128i v) {
    v = _mm_shuffle_epi32(v, 0x1B);  // longs
    if (Bytes <= 2) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);  // words
    if (Bytes == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // bytes
    return v;
}

template <size_t Bytes>
void ReverseCopySse2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    const size_t total = static_cast<size_t>(count) * Bytes;
    size_t done = 0;
    for (; done + 16 <= total; done += 16)
        Store(destination + done, ReverseRegister<Bytes>(Load(source + total - 16 - done)));
    ReverseCopyPixelsPortable(Bytes, destination + done, source, static_cast<uint32_t>((total - done) / Bytes));
}
#endif

#if defined(KEP_X86_DISPATCH)
// 3-byte pixels, five (15 bytes) at a time.  Each load starts one byte
// before the five source pixels, so that it never reaches past the line's
// end; each store's 16th byte is overwritten by the next store, and the
// loop stops while a whole store still fits in the destination.
__attribute__((target("ssse3"))) void ReverseCopyTriplesSsse3(uint8_t *destination, const uint8_t *source,
                                                              uint32_t count) {
    // Output byte 3t + b takes loaded byte 1 + 3 (4 - t) + b.
    const __m128i order = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -128);
    uint32_t done = 0;  // pixels
    for (; done + 5 < count && 3 * static_cast<size_t>(done) + 16 <= 3 * static_cast<size_t>(count); done += 5) {
        const uint8_t *from = source + 3 * (static_cast<size_t>(count) - 5 - done) - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + 3 * static_cast<size_t>(done)),
                         _mm_shuffle_epi8(v, order));
    }
    ReverseCopyPixelsPortable(3, destination + 3 * static_cast<size_t>(done), source, count - done);
}

#endif

}  // namespace

void ReverseCopyPixels(size_t pixelBytes, uint8_t *destination, const uint8_t *source, uint32_t count) {
    switch (pixelBytes) {
#if defined(__SSE2__)
    case 1: ReverseCopySse2<1>(destination, source, count); return;
    case 2: ReverseCopySse2<2>(destination, source, count); return;
    case 4: ReverseCopySse2<4>(destination, source, count); return;
#endif
#if defined(KEP_X86_DISPATCH)
    case 3:
        if (CpuHasSsse3()) {
            ReverseCopyTriplesSsse3(destination, source, count);
            return;
        }
        break;
#endif
    default: break;
    }
    ReverseCopyPixelsPortable(pixelBytes, destination, source, count);
}

}  // namespace kep
