// The two-line blend's tables (kernels/blend/lines.h): every row the
// processor allows against the plain row, bit for bit, on lines allocated
// to end where the buffer ends (so that a read or write past a line shows
// under the address sanitizer), at every length around the steps, every
// start offset and the extreme weights; in place; the packed rows against
// blending into a line and packing it with the conversion library; the
// exports on overlapping lines; the choice at every level.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepcnv.h"
#include "kepxfm.h"
#include "kernels/blend/lines.h"
#include "table_checks.h"

namespace {

// A line of `count` samples from `offset` samples into its own buffer,
// which ends where the line ends.
template <typename Sample>
struct Line {
    Line(size_t count, size_t offset) : buffer(count + offset), at(offset) {}
    Sample *data() { return buffer.data() + at; }
    std::vector<Sample> buffer;
    size_t at;
};

template <typename Sample>
Sample RandomSample(std::mt19937 &random, int kind) {
    if constexpr (sizeof(Sample) == 4) {
        // Floats from random bits: NaNs of every payload, infinities,
        // subnormals and signed zeros take part, beside ordinary values.
        uint32_t bits = static_cast<uint32_t>(random());
        if (kind == 1) bits = (bits & 0x807FFFFFu) | ((118u + random() % 20) << 23);
        if (kind == 2)
            bits = (random() % 2 ? 0x7F800000u : 0xFF800000u) | (bits & (random() % 2 ? 0x7FFFFFu : 0));
        Sample s;
        std::memcpy(&s, &bits, 4);
        return s;
    } else {
        // kind 1: only the extremes, where the products are largest.
        if (kind == 1) return random() % 2 ? static_cast<Sample>(~Sample{0}) : Sample{0};
        return static_cast<Sample>(random());
    }
}

template <typename Sample>
bool SameBits(const Sample *a, const Sample *b, size_t count) {
    return count == 0 || std::memcmp(a, b, count * sizeof(Sample)) == 0;
}

const uint32_t kWeights[] = {0, 1, 2, 127, 128, 129, 254, 255};

// Every row that runs against the plain row (row 0) on lines apart and
// with the destination as either line.
template <typename Sample, typename Form>
void ExpectEveryRowGivesThePlainRow(const Form *forms, size_t rows, uint32_t seed, const char *layout) {
    std::mt19937 random(seed);
    const kep::BlendLines apart{true};
    for (int round = 0; round < 260; ++round) {
        const size_t count = round < 140 ? static_cast<size_t>(round) : 141 + random() % 5000;
        const uint32_t fraction = round % 3 ? kWeights[random() % 8] : random() % 256;
        const int kind = round % 3;
        Line<Sample> first(count, random() % 9), second(count, random() % 9);
        for (size_t i = 0; i < count; ++i) {
            first.data()[i] = RandomSample<Sample>(random, kind);
            second.data()[i] = RandomSample<Sample>(random, kind);
        }
        Line<Sample> expected(count, 0);
        forms[0].run(expected.data(), first.data(), second.data(), count, fraction);
        for (size_t r = 1; r < rows; ++r) {
            const Form &form = forms[r];
            if (form.level > kep::CpuLevelInUse() || (form.fits && !form.fits(apart))) continue;
            const std::string at = std::string(layout) + " " + form.name + " count " + std::to_string(count) +
                                   " weight " + std::to_string(fraction);
            Line<Sample> out(count, random() % 9);
            form.run(out.data(), first.data(), second.data(), count, fraction);
            ASSERT_TRUE(SameBits(out.data(), expected.data(), count)) << at;
            // In place, over the first line and over the second.
            for (int over = 0; over < 2; ++over) {
                Line<Sample> inPlace = over ? second : first;
                const Sample *a = over ? first.data() : inPlace.data();
                const Sample *b = over ? inPlace.data() : second.data();
                form.run(inPlace.data(), a, b, count, fraction);
                ASSERT_TRUE(SameBits(inPlace.data(), expected.data(), count)) << at << " in place " << over;
            }
        }
    }
}

TEST(BlendLines, EveryRowGivesThePlainRow) {
    size_t rows = 0;
    const kep::BlendBytesForm *bytes = kep::BlendBytesForms(&rows);
    ExpectEveryRowGivesThePlainRow<uint8_t>(bytes, rows, 2301, "bytes");
    const kep::BlendGray16Form *words = kep::BlendGray16Forms(&rows);
    ExpectEveryRowGivesThePlainRow<uint16_t>(words, rows, 2302, "gray16");
    const kep::BlendFloatForm *floats = kep::BlendFloatForms(&rows);
    ExpectEveryRowGivesThePlainRow<float>(floats, rows, 2303, "float");
}

// The plain row's own sums, on the values where they are tightest: the
// result stays between the two samples and rounds down.
TEST(BlendLines, ThePlainRowsRoundDownBetweenTheSamples) {
    const uint8_t a[] = {0, 255, 255, 0, 10, 200};
    const uint8_t b[] = {255, 0, 255, 0, 11, 100};
    uint8_t out[6];
    kep::BlendBytesPlain(out, a, b, 6, 255);
    const uint8_t at255[] = {254, 0, 255, 0, 10, 100};
    EXPECT_TRUE(SameBits(out, at255, 6));
    kep::BlendBytesPlain(out, a, b, 6, 128);
    const uint8_t at128[] = {127, 127, 255, 0, 10, 150};
    EXPECT_TRUE(SameBits(out, at128, 6));
    const uint16_t wa[] = {0, 65535}, wb[] = {65535, 0};
    uint16_t wout[2];
    kep::BlendGray16Plain(wout, wa, wb, 2, 255);
    EXPECT_EQ(wout[0], 65279);
    EXPECT_EQ(wout[1], 255);
    const float fa[] = {0.0f, 1.0f}, fb[] = {1.0f, 0.0f};
    float fout[2];
    kep::BlendFloatPlain(fout, fa, fb, 2, 64);
    EXPECT_EQ(fout[0], 0.25f);
    EXPECT_EQ(fout[1], 0.75f);
}

// Blending and packing in one pass against blending into a line and
// packing it with the conversion library: every length around the 64-pixel
// steps, lines of 127 and 128 (the threshold's neighbourhood) beside random
// ones, and bytes past the destination's that must stay untouched.
TEST(BlendLines, EveryBitRowGivesTheBlendPacked) {
    size_t rows = 0;
    const kep::BlendBytesForm *forms = kep::BlendBilevelForms(&rows);
    std::mt19937 random(2304);
    std::set<std::string> seen;
    for (size_t count = 0; count <= 300; ++count) {
        for (int round = 0; round < 4; ++round) {
            const uint32_t fraction = round == 3 ? kWeights[random() % 8] : random() % 256;
            std::vector<uint8_t> first(count), second(count);
            for (size_t i = 0; i < count; ++i) {
                first[i] = round == 1 ? (random() % 2 ? 127 : 128) : static_cast<uint8_t>(random());
                second[i] = round == 1 ? (random() % 2 ? 127 : 128) : static_cast<uint8_t>(random());
            }
            std::vector<uint8_t> blended(count);
            kep::BlendBytesPlain(blended.data(), first.data(), second.data(), count, fraction);
            const size_t bytes = (count + 7) / 8;
            std::vector<uint8_t> expected(bytes + 2, 0xA5);
            if (count) CnvPackBits(expected.data(), blended.data(), static_cast<int32_t>(count), 127, 0);
            for (size_t r = 0; r < rows; ++r) {
                if (forms[r].level > kep::CpuLevelInUse()) continue;
                seen.insert(forms[r].name);
                std::vector<uint8_t> out(bytes + 2, 0xA5);
                forms[r].run(out.data(), first.data(), second.data(), count, fraction);
                ASSERT_EQ(out, expected) << forms[r].name << " count " << count << " weight " << fraction;
            }
        }
    }
    for (size_t r = 0; r < rows; ++r) {
        if (forms[r].level <= kep::CpuLevelInUse()) {
            EXPECT_TRUE(seen.count(forms[r].name)) << forms[r].name;
        }
    }
}

// The exports with the destination as a line, and overlapping a line one
// sample along, where the plain loop reads samples that it has already
// written: such calls keep the plain loop's result.  Counts and weights
// take their low 16 and 8 bits.
template <typename Sample, typename Export, typename Plain>
void ExpectExportKeepsThePlainLoop(Export blend, Plain plain, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t count : {1, 7, 8, 15, 16, 17, 31, 32, 33, 65, 100, 1000}) {
        for (int32_t shift : {0, 1, -1}) {
            for (int line = 0; line < 2; ++line) {
                const uint32_t fraction = random() % 256;
                std::vector<Sample> base(count + 2), other(count);
                for (Sample &s : base) s = RandomSample<Sample>(random, 0);
                for (Sample &s : other) s = RandomSample<Sample>(random, 0);
                auto run = [&](std::vector<Sample> &v, bool exported) {
                    Sample *destination = v.data() + 1 + shift;
                    const Sample *first = line == 0 ? v.data() + 1 : other.data();
                    const Sample *second = line == 0 ? other.data() : v.data() + 1;
                    if (exported)
                        blend(destination, first, second, count | (3 << 16),
                              static_cast<int32_t>(fraction | 0x7F00));
                    else plain(destination, first, second, static_cast<size_t>(count), fraction);
                };
                std::vector<Sample> expected = base, out = base;
                run(expected, false);
                run(out, true);
                ASSERT_TRUE(SameBits(out.data(), expected.data(), out.size()))
                    << count << " shift " << shift << " line " << line;
            }
        }
    }
}

TEST(BlendLines, ExportsOnOverlappingLinesKeepThePlainLoop) {
    ExpectExportKeepsThePlainLoop<uint8_t>(KepScaleBilinear, kep::BlendBytesPlain, 2305);
    ExpectExportKeepsThePlainLoop<uint16_t>(KepScaleBilinearGray16, kep::BlendGray16Plain, 2306);
    ExpectExportKeepsThePlainLoop<uint16_t>(KepScaleBilinearGray12, kep::BlendGray16Plain, 2307);
    ExpectExportKeepsThePlainLoop<float>(KepScaleBilinearFloat, kep::BlendFloatPlain, 2308);
}

template <typename Form>
void ExpectChoices(const Form *forms, size_t rows,
                   const Form &(*choose)(const kep::BlendLines &, kep::CpuLevel), const char *layout) {
    for (kep::CpuLevel level : kep_tests::kLevels) {
        for (bool apart : {true, false}) {
            size_t last = 0;
            for (size_t r = 0; r < rows; ++r)
                if (forms[r].level <= level && (!forms[r].fits || apart)) last = r;
            EXPECT_EQ(&choose(kep::BlendLines{apart}, level), &forms[last])
                << layout << " at " << kep::CpuLevelName(level) << " apart " << apart;
        }
    }
}

TEST(BlendLines, TheChoiceIsTheLastRowTheLevelAndLinesAllow) {
    size_t rows = 0;
    const kep::BlendBytesForm *bytes = kep::BlendBytesForms(&rows);
    ExpectChoices(bytes, rows, kep::ChooseBlendBytes, "bytes");
    const kep::BlendGray16Form *words = kep::BlendGray16Forms(&rows);
    ExpectChoices(words, rows, kep::ChooseBlendGray16, "gray16");
    const kep::BlendFloatForm *floats = kep::BlendFloatForms(&rows);
    ExpectChoices(floats, rows, kep::ChooseBlendFloat, "float");
    const kep::BlendBytesForm *bits = kep::BlendBilevelForms(&rows);
    ExpectChoices(bits, rows, kep::ChooseBlendBilevel, "bilevel");
    // Lines that overlap at another offset get the plain row at every level.
    EXPECT_EQ(&kep::ChooseBlendBytes(kep::BlendLines{false}, kep::CpuLevel::kAvx2), &bytes[0]);
}

}  // namespace
