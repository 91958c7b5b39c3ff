// Bilevel line packing: CnvUnpackBits, CnvPackBits, CnvAlignBits.

#include "kepcnv.h"

extern "C" {

void KEP_CALL CnvUnpackBits(uint8_t *destination, const uint8_t *source, int32_t count, int32_t) {
    for (int32_t i = 0; i < count; ++i) destination[i] = (source[i >> 3] & (0x80u >> (i & 7))) ? 255 : 0;
}

void KEP_CALL CnvPackBits(uint8_t *destination, const uint8_t *source, int32_t count, int32_t threshold,
                          int32_t) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) byte |= (source[i + b] > threshold ? 0x80u : 0u) >> b;
        destination[i >> 3] = static_cast<uint8_t>(byte);
    }
    if (i < count) {
        unsigned byte = 0;
        for (int b = 0; i + b < count; ++b) byte |= (source[i + b] > threshold ? 0x80u : 0u) >> b;
        destination[i >> 3] = static_cast<uint8_t>(byte);
    }
}

void KEP_CALL CnvAlignBits(uint8_t *destination, const uint8_t *source, int32_t count, int32_t offset) {
    if (count <= 0) return;
    offset &= 7;
    int32_t bytes = (count + 7) / 8;
    // The last source byte that holds one of the count pixels.
    int32_t lastSource = (offset + count - 1) / 8;
    for (int32_t k = 0; k < bytes; ++k) {
        unsigned high = source[k];
        unsigned low = k + 1 <= lastSource ? source[k + 1] : 0u;
        destination[k] = static_cast<uint8_t>(((high << offset) | (low >> (8 - offset))) & 0xFFu);
    }
    // Bits beyond the count come from whatever followed the pixels; clear
    // them so that files written from realigned lines have clean padding.
    if (count & 7) destination[bytes - 1] &= static_cast<uint8_t>(0xFFu << (8 - (count & 7)));
}

}  // extern "C"
