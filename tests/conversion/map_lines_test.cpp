// The conversion library's output line operations: the map record, the
// float record, the lookup tables, and bit realignment.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kepcnv.h"

namespace {

// The documented steps of the map record, written out plainly.
uint32_t Expected(const CnvMapRecord &map, uint32_t v, uint32_t top) {
    // The order is window, table, invert, each working on the result of the one before. Both
    // window edges are tested before the division, so a window with equal edges, or with its high
    // edge below its low one, never divides by zero or by a wrapped difference.
    if (map.flags & CNV_MAP_WINDOW) {
        if (v <= map.windowLow) v = 0;
        else if (v >= map.windowHigh) v = top;
        else {
            // For example, with low 10, high 20 and top 255, a v of 13 gives 3 * 255 / 10 = 76.5,
            // which the floor of 77.0 turns into 77.
            double exact = double(v - map.windowLow) * top / double(map.windowHigh - map.windowLow);
            v = static_cast<uint32_t>(std::floor(exact + 0.5));
        }
    }
    // The table takes part only in the 8-bit layout; for a wider top its flag has no effect.
    if ((map.flags & CNV_MAP_TABLE) && top == 255) v = map.table[v];
    if (map.flags & CNV_MAP_INVERT) v = top - v;
    return v;
}

// Seeding with top gives the same maps on every run, so a failure can be repeated.
std::vector<CnvMapRecord> Maps(uint32_t top) {
    std::vector<CnvMapRecord> maps;
    std::mt19937 random(top);
    for (uint32_t flags = 0; flags < 8; ++flags) {
        CnvMapRecord map{};
        map.flags = flags;
        // Low stays under top / 2 and high is at least low + 1, so these windows are never empty;
        // for top 255, low is at most 126 and high at most 253.
        map.windowLow = static_cast<uint32_t>(random() % (top / 2));
        map.windowHigh = map.windowLow + 1 + static_cast<uint32_t>(random() % (top / 2));
        for (auto &t : map.table) t = static_cast<uint8_t>(random());
        maps.push_back(map);
    }
    // Equal edges make a hard threshold: with top 255 both are 85, so 85 gives 0 and 86 gives 255.
    CnvMapRecord threshold{};
    threshold.flags = CNV_MAP_WINDOW;
    threshold.windowLow = threshold.windowHigh = top / 3;
    maps.push_back(threshold);
    // With the edges crossed, values such as 1 to 127 for top 255 meet both conditions. The low
    // test comes first, so they give 0 and everything above gives top.
    CnvMapRecord reversed = threshold;
    reversed.windowLow = top / 2;
    reversed.windowHigh = 1;
    maps.push_back(reversed);
    return maps;
}

TEST(MapRecord, AllZeroIsTheIdentityForEveryLayout) {
    CnvMapRecord zero{};
    static_assert(sizeof zero == 768);
    std::vector<uint8_t> bytes(3 * 256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> out(bytes.size());
    CnvMapGray(out.data(), bytes.data(), &zero, 256);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 256, bytes.begin()));
    // The count is in pixels, so 256 here covers all 768 bytes, where the gray call covered the
    // first 256.
    CnvMapColor(out.data(), bytes.data(), &zero, 256);
    EXPECT_EQ(out, bytes);
    CnvMapGray(out.data(), bytes.data(), nullptr, 256);  // a null map too
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 256, bytes.begin()));

    std::vector<uint16_t> words(65536), result(65536);
    for (uint32_t v = 0; v < 65536; ++v) words[v] = static_cast<uint16_t>(v);
    CnvMapGray16(result.data(), words.data(), &zero, 65536);
    EXPECT_EQ(result, words);
    // Only 4096 words can come back unchanged, since the 12-bit layout drops the bits above.
    CnvMapGray12(result.data(), words.data(), &zero, 4096);
    EXPECT_TRUE(std::equal(result.begin(), result.begin() + 4096, words.begin()));
}

TEST(MapRecord, EightBitStepsFollowTheirDefinition) {
    for (const CnvMapRecord &map : Maps(255)) {
        std::vector<uint8_t> in(256 * 3), gray(256), color(256 * 3);
        // The values repeat every 256 bytes, which is not a multiple of 3, so each value falls
        // once on each of the three channels.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
        CnvMapGray(gray.data(), in.data(), &map, 256);
        CnvMapColor(color.data(), in.data(), &map, 256);
        for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(gray[v], Expected(map, v, 255)) << map.flags << " " << v;
        for (size_t i = 0; i < color.size(); ++i) ASSERT_EQ(color[i], Expected(map, in[i], 255));
    }
}

TEST(MapRecord, WindowWorkedExamples) {
    CnvMapRecord map{};
    map.flags = CNV_MAP_WINDOW;
    map.windowLow = 1000;
    map.windowHigh = 3000;
    const uint16_t in[] = {0, 1000, 1001, 2000, 2999, 3000, 4095};
    // (v - 1000) * 4095 / 2000, halves up: 2000 gives 2047.5, so 2048.
    const uint16_t out12[] = {0, 0, 2, 2048, 4093, 4095, 4095};
    uint16_t result[7];
    CnvMapGray12(result, in, &map, 7);
    EXPECT_EQ(std::vector<uint16_t>(result, result + 7), std::vector<uint16_t>(out12, out12 + 7));
    map.flags |= CNV_MAP_INVERT;
    CnvMapGray12(result, in, &map, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(result[i], 4095 - out12[i]);
    // Stray high bits of a 12-bit word are ignored.
    map.flags = CNV_MAP_INVERT;
    // The low 12 bits are 0 and 4095, which inversion swaps.
    const uint16_t stray[] = {0xF000, 0x1FFF};
    CnvMapGray12(result, stray, &map, 2);
    EXPECT_EQ(result[0], 4095);
    EXPECT_EQ(result[1], 0);
}

TEST(MapRecord, LookupTablesGiveTheSameWordsAsTheMaps) {
    std::vector<uint16_t> in(65536), mapped(65536), looked(65536);
    for (uint32_t v = 0; v < 65536; ++v) in[v] = static_cast<uint16_t>(v);
    for (const CnvMapRecord &map : Maps(4095)) {
        auto block = std::make_unique<uint16_t[]>(4096);
        const uint16_t *table = CnvBuildTable12(&map, block.get());
        // The builder fills the caller's block and returns that same pointer, so the block must
        // outlive the table's use.
        ASSERT_EQ(table, block.get());
        // Every word, high bits included.
        CnvMapGray12(mapped.data(), in.data(), &map, 65536);
        CnvLookupGray12(looked.data(), in.data(), table, 65536);
        ASSERT_EQ(mapped, looked) << map.flags;
        // Expected does not mask its input, so it is asked only about words that fit in 12 bits;
        // the comparison above covers the rest.
        for (uint32_t v = 0; v < 4096; ++v) ASSERT_EQ(mapped[v], Expected(map, v, 4095));
    }
    for (const CnvMapRecord &map : Maps(65535)) {
        auto block = std::make_unique<uint16_t[]>(65536);
        const uint16_t *table = CnvBuildTable16(&map, block.get());
        ASSERT_EQ(table, block.get());
        CnvMapGray16(mapped.data(), in.data(), &map, 65536);
        CnvLookupGray16(looked.data(), in.data(), table, 65536);
        ASSERT_EQ(mapped, looked) << map.flags;
        for (uint32_t v = 0; v < 65536; v += 7) ASSERT_EQ(mapped[v], Expected(map, v, 65535));
    }
    EXPECT_EQ(CnvBuildTable12(nullptr, nullptr), nullptr);
    EXPECT_EQ(CnvBuildTable16(nullptr, nullptr), nullptr);
}

TEST(FloatRecord, ZeroCopiesBitForBitAndScaleOffsetRoundInSinglePrecision) {
    static_assert(sizeof(CnvFloatRecord) == 16);
    const float in[] = {-0.0f, std::nanf("0x123"), 1.0f / 3.0f, -7.25f, 1e30f};
    float out[5];
    CnvFloatRecord zero{};
    CnvMapFloat(out, in, nullptr, 5, &zero);
    // Bytes are compared because a NaN never equals itself and -0.0f equals 0.0f, so comparing
    // values would miss a lost sign.
    EXPECT_EQ(std::memcmp(out, in, sizeof in), 0);
    CnvMapFloat(out, in, nullptr, 5, nullptr);
    EXPECT_EQ(std::memcmp(out, in, sizeof in), 0);

    CnvFloatRecord record{3.0f, 0.1f, {0, 0}};
    CnvMapFloat(out, in, nullptr, 5, &record);
    // Starts past the NaN, which would fail any equality test.
    for (int i = 2; i < 5; ++i) {
        // The volatile store forces the product to be rounded to float before the addition; a
        // fused multiply-add would round only once and could differ in the last bit.
        volatile float scaled = in[i] * 3.0f;  // one rounding here
        EXPECT_EQ(out[i], scaled + 0.1f) << i;
    }
    CnvFloatRecord offsetOnly{0.0f, 2.0f, {0, 0}};  // a scale of 0 stands for 1
    CnvMapFloat(out, in, nullptr, 5, &offsetOnly);
    EXPECT_EQ(out[3], -5.25f);
}

TEST(AlignBits, MatchesBitByBitAndReadsNoFurther) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t offset = 1 + static_cast<int32_t>(random() % 7);
        int32_t count = 1 + static_cast<int32_t>(random() % 100);
        // Exactly the bytes that hold the pixels: a read beyond is a fault.
        size_t sourceBytes = static_cast<size_t>((offset + count + 7) / 8);
        auto source = std::make_unique<uint8_t[]>(sourceBytes);
        for (size_t i = 0; i < sourceBytes; ++i) source[i] = static_cast<uint8_t>(random());
        // The source can need one byte more than the destination: offset 7 with count 2 spans 2
        // source bytes but fills 1.
        size_t bytes = static_cast<size_t>((count + 7) / 8);
        auto destination = std::make_unique<uint8_t[]>(bytes);
        CnvAlignBits(destination.get(), source.get(), count, offset);
        // Runs to the end of the last byte, so the padding bits after count must be zero.
        for (int32_t i = 0; i < 8 * static_cast<int32_t>(bytes); ++i) {
            // Testing i < count first also keeps this expression inside the source: with offset 3
            // and count 10, bit 13 would look in a third byte of a 2-byte array.
            bool expected = i < count && ((source[(offset + i) >> 3] >> (7 - ((offset + i) & 7))) & 1);
            bool actual = (destination[i >> 3] >> (7 - (i & 7))) & 1;
            ASSERT_EQ(actual, expected) << "offset " << offset << " count " << count << " bit " << i;
        }
    }
}

}  // namespace
