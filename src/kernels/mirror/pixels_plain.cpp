// The plain reversed copies, a pixel at a time: the reference every other
// form matches, and what the fast forms leave at a line's end.
//
//   MirrorPlain
//   MirrorGray8Plain / MirrorGray16Plain / MirrorRgbPlain / MirrorQuadPlain

#include <cstring>

#include "kernels/mirror/pixels.h"

namespace kep {
namespace {

template <size_t Bytes>
void MirrorPlain(uint8_t *destination, const uint8_t *source, uint32_t count) {
    const uint8_t *pixel = source + static_cast<size_t>(count) * Bytes;
    for (uint32_t i = 0; i < count; ++i, destination += Bytes) {
        pixel -= Bytes;
        std::memcpy(destination, pixel, Bytes);
    }
}

}  // namespace

void MirrorGray8Plain(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorPlain<1>(destination, source, count);
}
void MirrorGray16Plain(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorPlain<2>(destination, source, count);
}
void MirrorRgbPlain(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorPlain<3>(destination, source, count);
}
void MirrorQuadPlain(uint8_t *destination, const uint8_t *source, uint32_t count) {
    MirrorPlain<4>(destination, source, count);
}

}  // namespace kep
