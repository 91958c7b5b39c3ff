// The halving's tables (kernels/halve/lines.h): every row the processor
// allows gives the plain form's samples for every layout, at every line
// length up to a few rounds of the widest form, on lines allocated at their
// exact sizes; the choice takes the last row each processor level allows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/halve/lines.h"
#include "table_checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Layout {
    int32_t type;
    size_t pixelBytes;
};
const Layout kLayouts[] = {{KEP_TYPE_GRAY8, 1}, {KEP_TYPE_RGB, 3}, {KEP_TYPE_QUAD, 4}, {KEP_TYPE_GRAY16, 2}};

// Random bytes, with lines of all-ones now and then: the sums at their bound.
Bytes Line(std::mt19937 &random, size_t bytes, bool full) {
    Bytes line(bytes);
    for (uint8_t &b : line) b = full ? 0xFF : static_cast<uint8_t>(random());
    return line;
}

TEST(HalveLines, EveryRowGivesThePlainFormsSamples) {
    std::mt19937 random(5);
    for (const Layout &layout : kLayouts) {
        size_t rows = 0;
        const kep::HalveForm *forms = kep::HalveForms(layout.type, &rows);
        for (size_t pixels = 0; pixels < 100; ++pixels) {
            const Bytes top = Line(random, 2 * pixels * layout.pixelBytes, false);
            const Bytes bottom = Line(random, top.size(), pixels % 4 == 0);
            Bytes plain(pixels * layout.pixelBytes);
            forms[0].run(plain.data(), top.data(), bottom.data(), pixels);
            for (size_t i = 1; i < rows; ++i) {
                if (forms[i].level > kep::CpuLevelInUse()) continue;
                Bytes out(plain.size());
                forms[i].run(out.data(), top.data(), bottom.data(), pixels);
                ASSERT_EQ(out, plain) << "type " << layout.type << " x " << pixels << " " << forms[i].name;
            }
        }
    }
}

// Random bit patterns hold every kind of float: NaNs, infinities, values
// beyond 2^31, subnormals, both zeros.  The lines are joined by values that
// stress the integer forms and the mean's rounding toward zero; in every
// other line length the unusual values are rare, so that long runs of
// ordinary pixels lie between them.  Destinations lie at every 4-byte
// offset from a 32-byte boundary, where the AVX2 form's stores change kind.
TEST(HalveLines, EveryFloatRowGivesThePlainFormsSamples) {
    std::mt19937 random(11);
    const float specials[] = {
        2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483520.0f, -3.5f,    -2.5f,     -1.0f,
        -0.0f,         0.0f,           1.5f,          16777217.0f,    INFINITY, -INFINITY, NAN};
    size_t rows = 0;
    const kep::HalveForm *forms = kep::HalveForms(KEP_TYPE_FLOAT, &rows);
    for (size_t pixels = 0; pixels < 120; ++pixels) {
        const uint32_t spread = pixels % 2 ? 3u : 60u;
        std::vector<float> top(2 * pixels), bottom(top.size());
        for (auto *line : {&top, &bottom})
            for (auto &v : *line) {
                const uint32_t pick = random() % spread;
                if (pick == 0) {
                    const uint32_t bits = random();
                    std::memcpy(&v, &bits, sizeof v);
                } else if (pick == 1) {
                    v = specials[random() % (sizeof specials / sizeof specials[0])];
                } else {
                    v = static_cast<float>(static_cast<int32_t>(random())) / 3.0f;
                }
            }
        const auto *t = reinterpret_cast<const uint8_t *>(top.data());
        const auto *b = reinterpret_cast<const uint8_t *>(bottom.data());
        std::vector<float> plain(pixels + 1, 7.0f);
        forms[0].run(reinterpret_cast<uint8_t *>(plain.data()), t, b, pixels);
        for (size_t i = 1; i < rows; ++i) {
            if (forms[i].level > kep::CpuLevelInUse()) continue;
            for (size_t offset = 0; offset < 8; offset += pixels % 2 ? 1 : 3) {
                std::vector<float> room(pixels + 16, 7.0f);
                float *base = room.data();
                while (reinterpret_cast<uintptr_t>(base) % 32) ++base;
                float *out = base + offset;
                forms[i].run(reinterpret_cast<uint8_t *>(out), t, b, pixels);
                ASSERT_EQ(0, std::memcmp(out, plain.data(), plain.size() * sizeof(float)))
                    << pixels << " " << forms[i].name << " offset " << offset;
            }
        }
    }
}

TEST(HalveLines, TheChoiceIsTheLastRowTheLevelAllows) {
    const kep::HalvedLine line{320};
    for (int32_t type : {KEP_TYPE_GRAY8, KEP_TYPE_PALETTE, KEP_TYPE_RGB, KEP_TYPE_QUAD, KEP_TYPE_GRAY12,
                         KEP_TYPE_GRAY16, KEP_TYPE_FLOAT}) {
        size_t rows = 0;
        const kep::HalveForm *forms = kep::HalveForms(type, &rows);
        for (kep::CpuLevel level : kep_tests::kLevels) {
            size_t last = 0;
            for (size_t i = 0; i < rows; ++i)
                if (forms[i].level <= level) last = i;
            EXPECT_EQ(&kep::ChooseHalve(type, line, level), &forms[last])
                << "type " << type << " at " << kep::CpuLevelName(level);
        }
    }
}

}  // namespace
