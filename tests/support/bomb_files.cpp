// Files that claim vast images over a few bytes, made on the spot.

#include "bomb_files.h"

#include <string>

#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace kep::test {

namespace {

void Put(std::vector<uint8_t> &out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void PutLittle(std::vector<uint8_t> &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutBig(std::vector<uint8_t> &out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Grows `out` to `size` bytes of `value`.  (GCC 12's optimised builds
// misreport resize() on these short vectors as out of bounds.)
void PadTo(std::vector<uint8_t> &out, size_t size, uint8_t value) {
    out.reserve(size);
    while (out.size() < size) out.push_back(value);
}

uint32_t Crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

// An RGB PNG header claiming `size` squared over one row of deflated data,
// then `padding` bytes after its end.
std::vector<uint8_t> PngClaimBomb(uint32_t size, size_t padding) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        PutBig(out, uint32_t(data.size()), 4);
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        PutBig(out, Crc32(out.data() + start, out.size() - start), 4);
    };
    std::vector<uint8_t> header;
    PutBig(header, size, 4);
    PutBig(header, size, 4);
    Put(header, {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    PadTo(out, out.size() + padding, 0);
    return out;
}

// A 65,535-square logical screen with one 1 x 1 frame (35 bytes).
std::vector<uint8_t> GifScreenBomb() {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLittle(out, 65535, 2);
    PutLittle(out, 65535, 2);
    Put(out, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    Put(out, {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b});
    return out;
}

// A 65,535-square RLE bitmap whose data end the bitmap at once.
std::vector<uint8_t> BmpRleBomb(int bits) {
    const uint32_t colours = 1u << bits, offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> out = {'B', 'M'};
    PutLittle(out, offset + 2, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, offset, 4);
    for (uint32_t v : {40u, 65535u, 65535u}) PutLittle(out, v, 4);
    PutLittle(out, 1, 2);
    PutLittle(out, uint32_t(bits), 2);
    for (uint32_t v : {bits == 8 ? 1u : 2u, 2u, 2835u, 2835u, colours, 0u}) PutLittle(out, v, 4);
    PadTo(out, offset, 0);
    Put(out, {0, 1});  // end of bitmap
    return out;
}

// A baseline frame header claiming `size` squared, its tables, a scan
// header and at once the end of the image.
std::vector<uint8_t> JpegFrameBomb(uint32_t size) {
    std::vector<uint8_t> out = {0xff, 0xd8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t> &body) {
        Put(out, {0xff, marker});
        PutBig(out, uint32_t(body.size() + 2), 2);
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xdb, quant);
    std::vector<uint8_t> frame = {8};
    PutBig(frame, size, 2);
    PutBig(frame, size, 2);
    Put(frame, {1, 1, 0x11, 0});
    segment(0xc0, frame);
    std::vector<uint8_t> dc = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t v = 0; v < 12; ++v) dc.push_back(v);
    segment(0xc4, dc);
    std::vector<uint8_t> ac = {0x10, 0, 1};  // one code of length 2: end of block
    PadTo(ac, 17, 0);
    ac.push_back(0x00);
    segment(0xc4, ac);
    segment(0xda, {1, 1, 0, 0, 63, 0});
    Put(out, {0xff, 0xd9});
    return out;
}

// A gray map claiming 65,535 squared over a few bytes.
std::vector<uint8_t> PnmBomb() {
    std::string header = "P5\n65535 65535\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    PadTo(out, out.size() + 64, 7);
    return out;
}

// An uncompressed 8-bit gray TIFF claiming 65,535 squared over 16 bytes.
std::vector<uint8_t> TiffBomb() {
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t entries[][3] = {{256, 4, 65535}, {257, 4, 65535}, {258, 3, 8},
                                   {259, 3, 1},     {262, 3, 1},     {273, 4, 200},
                                   {277, 3, 1},     {278, 4, 65535}, {279, 4, 16}};
    PutLittle(out, 9, 2);
    for (const auto &e : entries) {
        PutLittle(out, e[0], 2);
        PutLittle(out, e[1], 2);
        PutLittle(out, 1, 4);
        PutLittle(out, e[2], 4);
    }
    PutLittle(out, 0, 4);
    PadTo(out, 216, 0x55);
    return out;
}

// A deflate bomb that holds its image: a flat RGB picture saved as PNG,
// which deflate shrinks close to its limit.
std::vector<uint8_t> PngDeflateBomb(int32_t size) {
    int32_t image = ImgCreate(size, size, KEP_TYPE_RGB, 0);
    if (image < 0) return {};
    FflMemoryImage memory = {};
    int32_t saved = KepSaveMemoryImage(&memory, image, "FLTPNG32.DLL", nullptr);
    ImgDestroy(image);
    std::vector<uint8_t> bytes;
    if (saved == 0) bytes.assign(memory.data, memory.data + memory.size);
    FflFreeMemory(&memory);
    return bytes;
}

}  // namespace kep::test
