// Line conversions applied before writing.
//
// Contents:
//   MapSample             one sample through the map record's steps
//   CnvMapGray, CnvMapColor                8-bit samples
//   CnvMapGray12, CnvMapGray16             12- and 16-bit samples
//   CnvBuildTable12, CnvBuildTable16       the same maps as full tables
//   CnvLookupGray12, CnvLookupGray16       lines by table lookup
//   CnvMapFloat                            float samples by the float record
//
// The identity map (flags 0) is a plain copy, so saving an image that nobody
// gave a map costs nothing and changes nothing.

#include <cstring>

#include "kepcnv.h"

namespace {

const CnvMapRecord *MapOf(const void *map) { return static_cast<const CnvMapRecord *>(map); }

bool IsIdentity(const CnvMapRecord *map) { return !map || map->flags == 0; }

// One sample through the steps of the map record; `top` is the largest value
// of the sample size.  Every sample size shares this one routine, so that
// the line forms and the table forms cannot drift apart.
uint32_t MapSample(const CnvMapRecord &map, uint32_t v, uint32_t top) {
    if (map.flags & CNV_MAP_WINDOW) {
        uint64_t low = map.windowLow, high = map.windowHigh;
        if (v <= low) {
            v = 0;
        } else if (v >= high) {
            v = top;
        } else {
            // Here low < v < high, so the span is positive and the result
            // lies below top; halves round up.
            uint64_t span = high - low;
            v = static_cast<uint32_t>(((v - low) * top + span / 2) / span);
        }
    }
    if ((map.flags & CNV_MAP_TABLE) && top == 255) v = map.table[v];
    if (map.flags & CNV_MAP_INVERT) v = top - v;
    return v;
}

// The 256 results of an 8-bit map, worked out once per line.
void ByteTable(const CnvMapRecord &map, uint8_t table[256]) {
    for (uint32_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(MapSample(map, v, 255));
}

}  // namespace

extern "C" {

void KEP_CALL CnvMapGray(uint8_t *destination, const uint8_t *source, const void *map, int32_t count) {
    if (count <= 0) return;
    if (IsIdentity(MapOf(map))) {
        std::memcpy(destination, source, static_cast<size_t>(count));
        return;
    }
    uint8_t table[256];
    ByteTable(*MapOf(map), table);
    for (int32_t i = 0; i < count; ++i) destination[i] = table[source[i]];
}

void KEP_CALL CnvMapColor(uint8_t *destination, const uint8_t *source, const void *map, int32_t count) {
    if (count <= 0) return;
    size_t bytes = 3u * static_cast<size_t>(count);
    if (IsIdentity(MapOf(map))) {
        std::memcpy(destination, source, bytes);
        return;
    }
    uint8_t table[256];
    ByteTable(*MapOf(map), table);
    for (size_t i = 0; i < bytes; ++i) destination[i] = table[source[i]];
}

void KEP_CALL CnvMapGray12(uint16_t *destination, const uint16_t *source, const void *map, int32_t count) {
    const CnvMapRecord *record = MapOf(map);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = source[i] & 0x0FFFu;
        destination[i] = static_cast<uint16_t>(IsIdentity(record) ? v : MapSample(*record, v, 4095));
    }
}

void KEP_CALL CnvMapGray16(uint16_t *destination, const uint16_t *source, const void *map, int32_t count) {
    if (count <= 0) return;
    const CnvMapRecord *record = MapOf(map);
    if (IsIdentity(record)) {
        std::memcpy(destination, source, 2u * static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(MapSample(*record, source[i], 65535));
}

uint16_t *KEP_CALL CnvBuildTable12(const void *map, void *block) {
    if (!block) return nullptr;
    auto *table = static_cast<uint16_t *>(block);
    for (uint16_t v = 0; v < 4096; ++v) table[v] = v;
    CnvMapGray12(table, table, map, 4096);
    return table;
}

uint16_t *KEP_CALL CnvBuildTable16(const void *map, void *block) {
    if (!block) return nullptr;
    auto *table = static_cast<uint16_t *>(block);
    for (uint32_t v = 0; v < 65536; ++v) table[v] = static_cast<uint16_t>(v);
    const CnvMapRecord *record = MapOf(map);
    if (!IsIdentity(record))
        for (uint32_t v = 0; v < 65536; ++v) table[v] = static_cast<uint16_t>(MapSample(*record, v, 65535));
    return table;
}

void KEP_CALL CnvLookupGray12(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                              int32_t count) {
    // Stray high bits are masked so that a damaged sample cannot index past
    // the 4,096 entries, and so that the result matches CnvMapGray12.
    for (int32_t i = 0; i < count; ++i) destination[i] = table[source[i] & 0x0FFF];
}

void KEP_CALL CnvLookupGray16(uint16_t *destination, const uint16_t *source, const uint16_t *table,
                              int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = table[source[i]];
}

void KEP_CALL CnvMapFloat(float *destination, const float *source, const void *, int32_t count,
                          const void *floatRecord) {
    if (count <= 0) return;
    CnvFloatRecord record{};
    if (floatRecord) std::memcpy(&record, floatRecord, sizeof record);
    if (record.scale == 0.0f && record.offset == 0.0f) {
        // A copy, not v * 1 + 0, which would turn -0 into +0.
        std::memcpy(destination, source, 4u * static_cast<size_t>(count));
        return;
    }
    float scale = record.scale == 0.0f ? 1.0f : record.scale;
    for (int32_t i = 0; i < count; ++i) {
        float scaled = source[i] * scale;  // rounded to single precision here
        destination[i] = scaled + record.offset;
    }
}

}  // extern "C"
