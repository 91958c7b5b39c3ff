// The reversed copy of 3-byte pixels that takes SSSE3: five pixels (15
// bytes) a step.
//
//   MirrorRgbSsse3

#include "kernels/mirror/pixels.h"

#if defined(KEP_X86_DISPATCH)
#include <tmmintrin.h>

namespace kep {

// Each load starts one byte before the five source pixels, so that it
// never reaches past the line's end; each store's 16th byte is overwritten
// by the next store, and the loop stops while a whole store still fits in
// the destination.
__attribute__((target("ssse3"))) void MirrorRgbSsse3(uint8_t *destination, const uint8_t *source,
                                                     uint32_t count) {
    // Output byte 3t + b takes loaded byte 1 + 3 (4 - t) + b.
    const __m128i order = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -128);
    uint32_t done = 0;  // pixels
    for (; done + 5 < count && 3 * static_cast<size_t>(done) + 16 <= 3 * static_cast<size_t>(count);
         done += 5) {
        const uint8_t *from = source + 3 * (static_cast<size_t>(count) - 5 - done) - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + 3 * static_cast<size_t>(done)),
                         _mm_shuffle_epi8(v, order));
    }
    MirrorRgbPlain(destination + 3 * static_cast<size_t>(done), source, count - done);
}

}  // namespace kep

#endif
