// Files that claim vast images over a few bytes (the sizes a hostile upload
// would state), made by the tests rather than stored.
//
//   GifScreenBomb / BmpRleBomb / JpegFrameBomb / PnmBomb / TiffBomb /
//   PngClaimBomb: claims
//   PngDeflateBomb: a real image, deflated near deflate's limit
#ifndef KEPXFM_TESTS_BOMB_FILES_H
#define KEPXFM_TESTS_BOMB_FILES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kep::test {

// A 65,535-square logical screen with one 1 x 1 frame (35 bytes).
std::vector<uint8_t> GifScreenBomb();
// A 65,535-square RLE8 or RLE4 bitmap (`bits` 8 or 4) whose data end the
// bitmap at once.
std::vector<uint8_t> BmpRleBomb(int bits);
// A baseline JPEG frame header claiming `size` squared, then the end of the
// image.
std::vector<uint8_t> JpegFrameBomb(uint32_t size);
// A gray map claiming 65,535 squared over 64 bytes.
std::vector<uint8_t> PnmBomb();
// An uncompressed gray TIFF claiming 65,535 squared over 16 bytes.
std::vector<uint8_t> TiffBomb();
// An RGB PNG header claiming `size` squared over a few bytes of data, then
// `padding` bytes after its end: a file as large as a real deflate bomb of
// that size, whose header is all the tool's limits need.
std::vector<uint8_t> PngClaimBomb(uint32_t size, size_t padding = 0);
// A flat `size`-square RGB picture saved as PNG; empty when it cannot be made.
std::vector<uint8_t> PngDeflateBomb(int32_t size);

}  // namespace kep::test

#endif
