// Line conversions applied before writing: the CnvMap*, CnvBuildTable* and
// CnvLookup* operations.  The identity map is all zero bytes.

#include <cstring>

#include "kepcnv.h"

extern "C" {

void KEP_CALL CnvMapGray(uint8_t *destination, const uint8_t *source, const void *, int32_t count) {
    if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count));
}

void KEP_CALL CnvMapColor(uint8_t *destination, const uint8_t *source, const void *, int32_t count) {
    if (count > 0) std::memcpy(destination, source, 3u * static_cast<size_t>(count));
}

void KEP_CALL CnvMapFloat(float *destination, const float *source, const void *, int32_t count,
                          const void *) {
    if (count > 0) std::memcpy(destination, source, 4u * static_cast<size_t>(count));
}

void KEP_CALL CnvMapGray12(uint16_t *destination, const uint16_t *source, const void *,
                           int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i] & 0x0FFF;
}

void KEP_CALL CnvMapGray16(uint16_t *destination, const uint16_t *source, const void *,
                           int32_t count) {
    if (count > 0) std::memcpy(destination, source, 2u * static_cast<size_t>(count));
}

uint16_t *KEP_CALL CnvBuildTable12(const void *, void *block) {
    if (!block) return nullptr;
    auto *table = static_cast<uint16_t *>(block);
    for (uint32_t v = 0; v < 4096; ++v) table[v] = static_cast<uint16_t>(v);
    return table;
}

uint16_t *KEP_CALL CnvBuildTable16(const void *, void *block) {
    if (!block) return nullptr;
    auto *table = static_cast<uint16_t *>(block);
    for (uint32_t v = 0; v < 65536; ++v) table[v] = static_cast<uint16_t>(v);
    return table;
}

void KEP_CALL CnvLookupGray12(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                              int32_t count) {
    // 12-bit samples index a 4,096-entry table; stray high bits are masked
    // so that a damaged sample cannot read past it.
    for (int32_t i = 0; i < count; ++i) destination[i] = table[source[i] & 0x0FFF];
}

void KEP_CALL CnvLookupGray16(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                              int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = table[source[i]];
}

}  // extern "C"
