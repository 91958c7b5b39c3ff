// The reversed copies of 1-, 2- and 4-byte pixels that take SSE2: 16 bytes
// of the destination a step, from the mirrored place of the source.
//
//   Load / Store / ReverseRegister / MirrorSse2
//   MirrorGray8Sse2 / MirrorGray16Sse2 / MirrorQuadSse2

#include "kernels/mirror/pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kep {
namespace {

inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

template <size_t Bytes>
inline __m128i ReverseRegister(__m128i v) {
    v = _mm_shuffle_epi32(v, 0x1B);                                                // longs
    if (Bytes <= 2) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);   // words
    if (Bytes == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // bytes
    return v;
}

// What is left over (under 16 bytes) goes the plain way.
template <size_t Bytes>
void MirrorSse2(uint8_t *destination, const uint8_t *source, uint32_t count, MirrorRoutine rest) {
    const size_t total = static_cast<size_t>(count) * Bytes;
    size_t done = 0;
    for (; done + 16 <= total; done += 16)
        Store(destination + done, ReverseRegister<Bytes>(Load(source + total - 16 - done)));
    rest(destination + done, source, static_cast<uint32_t>((total - done) / Bytes));
}

}  // namespace

void MirrorGray8Sse2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorSse2<1>(destination, source, count, MirrorGray8Plain);
}
void MirrorGray16Sse2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorSse2<2>(destination, source, count, MirrorGray16Plain);
}
void MirrorQuadSse2(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorSse2<4>(destination, source, count, MirrorQuadPlain);
}

}  // namespace kep

#endif
