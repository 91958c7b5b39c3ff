// Two-line blends: the worked values, the floor rounding of falling steps,
// the float blend's single rounding, blending in place, and arguments that
// take only their low bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kepxfm.h"
#include "line_buffers.h"

namespace {

using kep::test::GuardedLine;

// a + floor((b - a) * f / 256), floor taken on the exact quotient.
int32_t ClosedBlend(int32_t a, int32_t b, int32_t f) {
    return a + static_cast<int32_t>(std::floor((b - a) * f / 256.0));
}

void Blend8(uint8_t *d, const uint8_t *a, const uint8_t *b, int32_t n, int32_t f) {
    KepScaleBilinear(d, a, b, n, f);
}

TEST(Blend, WorkedValues) {
    struct Case {
        uint8_t a, b;
        int32_t f;
        uint8_t expected;
    };
    const Case cases[] = {{0, 100, 63, 24}, {200, 0, 63, 150}, {0, 100, 255, 99},
                          {10, 9, 128, 9},  {0, 100, 0, 0},    {100, 0, 0, 100}};
    for (const Case &c : cases) {
        uint8_t out = 0xEE;
        Blend8(&out, &c.a, &c.b, 1, c.f);
        EXPECT_EQ(out, c.expected) << int(c.a) << " " << int(c.b) << " f=" << c.f;
    }
}

// Every 8-bit pair at a spread of weights, and random 16-bit pairs: the
// closed form, and never outside a ... b.
TEST(Blend, IntegerLayoutsMatchClosedForm) {
    std::vector<uint8_t> a, b;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            a.push_back(uint8_t(x));
            b.push_back(uint8_t(y));
        }
    for (int32_t f : {0, 1, 63, 127, 128, 191, 254, 255}) {
        std::vector<uint8_t> out(a.size());
        KepScaleBilinear(out.data(), a.data(), b.data(), 0xFFFF, f);
        KepScaleBilinear(out.data() + 0xFFFF, a.data() + 0xFFFF, b.data() + 0xFFFF, 1, f);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(out[i], ClosedBlend(a[i], b[i], f)) << int(a[i]) << " " << int(b[i]) << " " << f;
            ASSERT_GE(out[i], std::min(a[i], b[i]));
            ASSERT_LE(out[i], std::max(a[i], b[i]));
        }
    }

    std::mt19937 random(2024);
    const size_t n = 20000;
    std::vector<uint16_t> wa(n), wb(n), out12(n), out16(n);
    for (size_t i = 0; i < n; ++i) {
        wa[i] = uint16_t(random());
        wb[i] = i % 7 == 0 ? uint16_t(i % 2 ? 0 : 0xFFFF) : uint16_t(random());
    }
    for (int trial = 0; trial < 8; ++trial) {
        const int32_t f = int32_t(random() % 256);
        KepScaleBilinearGray12(out12.data(), wa.data(), wb.data(), int32_t(n), f);
        KepScaleBilinearGray16(out16.data(), wa.data(), wb.data(), int32_t(n), f);
        ASSERT_EQ(out12, out16);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(out16[i], ClosedBlend(wa[i], wb[i], f)) << i;
    }
}

// Evaluated in double, rounded to single precision once: compare bits with
// the double expression, on values whose single-step rounding would differ.
TEST(Blend, FloatRoundsOnce) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    const size_t n = 5000;
    std::vector<float> a(n), b(n), out(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = value(random);
        b[i] = i % 5 == 0 ? a[i] * 1e-7f : value(random);
    }
    for (int32_t f : {0, 1, 77, 128, 255}) {
        KepScaleBilinearFloat(out.data(), a.data(), b.data(), int32_t(n), f);
        for (size_t i = 0; i < n; ++i) {
            const float expected = float(double(a[i]) + (double(b[i]) - double(a[i])) * f / 256.0);
            ASSERT_EQ(std::memcmp(&out[i], &expected, 4), 0) << i << " f=" << f;
        }
    }
    const float zero = 0.0f, one = 1.0f;
    float half = -1.0f;
    KepScaleBilinearFloat(&half, &zero, &one, 1, 128);
    EXPECT_EQ(half, 0.5f);
}

// The destination may be either input line.
TEST(Blend, InPlace) {
    const uint8_t first[4] = {0, 200, 10, 255}, second[4] = {100, 0, 9, 0};
    uint8_t expected[4];
    KepScaleBilinear(expected, first, second, 4, 63);
    uint8_t a[4], b[4];
    std::memcpy(a, first, 4);
    KepScaleBilinear(a, a, second, 4, 63);
    EXPECT_EQ(std::memcmp(a, expected, 4), 0);
    std::memcpy(b, second, 4);
    KepScaleBilinear(b, first, b, 4, 63);
    EXPECT_EQ(std::memcmp(b, expected, 4), 0);
}

// Count takes its low 16 bits and fraction its low 8; count 0 writes nothing.
TEST(Blend, ArgumentsTakeLowBits) {
    const uint8_t first[3] = {0, 100, 200}, second[3] = {100, 0, 0};
    GuardedLine out(3);
    KepScaleBilinear(out.data(), first, second, (5 << 16) | 3, 0x7F00 | 63);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(out.bytes(), (std::vector<uint8_t>{24, 75, 150}));

    GuardedLine none(3);
    KepScaleBilinear(none.data(), first, second, 1 << 16, 63);
    KepScaleBilinearGray12(none.as<uint16_t>(), nullptr, nullptr, 0, 63);
    KepScaleBilinearGray16(none.as<uint16_t>(), nullptr, nullptr, 0, 63);
    KepScaleBilinearFloat(none.as<float>(), nullptr, nullptr, 0, 63);
    EXPECT_TRUE(none.Untouched());
}

}  // namespace
