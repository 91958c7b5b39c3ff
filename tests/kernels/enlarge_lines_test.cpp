// The 16-bit and float smooth enlargements' tables (kernels/enlarge/words.h,
// kernels/enlarge/float.h): every row the processor allows gives the
// one-shot enlarger's samples, bit for bit; the choice takes the last such
// row at each processor level.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/enlarge/float.h"
#include "kernels/enlarge/words.h"
#include "lines/line_plan.h"
#include "table_checks.h"

namespace {

using kep_tests::Counts;
using kep_tests::HeldPlan;

// Ratios from just above 1 to 64x, lines shorter than a round, and odd
// lengths that leave every tail; then random ones.
std::vector<Counts> Cases() {
    std::vector<Counts> cases{{3, 2},       {17, 2},      {16, 15},  {33, 32}, {100, 17}, {4096, 1515},
                              {8192, 4096}, {4097, 4096}, {640, 10}, {65, 64}, {9, 8},    {65535, 2}};
    std::mt19937 random(57);
    for (int i = 0; i < 60; ++i) {
        const int32_t S = 2 + static_cast<int32_t>(random() % 300);
        cases.push_back({S + 1 + static_cast<int32_t>(random() % (3 * S)), S});
    }
    return cases;
}

// 16-bit lines of random samples, of the extremes side by side (the
// largest differences either way), and of maxima.
std::vector<uint16_t> Words(std::mt19937 &random, size_t count, int fill) {
    std::vector<uint16_t> line(count);
    for (size_t j = 0; j < count; ++j)
        line[j] = fill == 0 ? static_cast<uint16_t>(random()) : fill == 1 ? (j % 2 ? 65535 : 0) : 65535;
    return line;
}

// Floats from random bits (NaNs of every payload, infinities, subnormals,
// signed zeros) or of ordinary size, compared as bits.
std::vector<float> Floats(std::mt19937 &random, size_t count, int fill) {
    std::vector<float> line(count);
    for (float &f : line) {
        const uint32_t bits = fill == 0 ? static_cast<uint32_t>(random())
                                        : (static_cast<uint32_t>(random() % 2) << 31) |
                                              ((120u + random() % 16) << 23) | (random() & 0x7FFFFF);
        std::memcpy(&f, &bits, 4);
    }
    return line;
}

template <typename Form, typename Sample>
void ExpectRowsGiveOneShot(const Form *forms, size_t count, kep::LineLayout layout, const char *name,
                           std::vector<Sample> (*fill)(std::mt19937 &, size_t, int),
                           void (*oneShot)(Sample *, const Sample *, int32_t, int32_t)) {
    std::mt19937 random(59);
    std::set<std::string> seen;
    for (const Counts &c : Cases()) {
        HeldPlan p(c, layout);
        ASSERT_NE(p.plan.positions, nullptr) << c.S << " -> " << c.D;
        for (int f = 0; f < 3; ++f) {
            const std::vector<Sample> source = fill(random, size_t(c.S), f);
            std::vector<Sample> expected(size_t(c.D) + 1);
            std::memset(expected.data(), 0xEE, expected.size() * sizeof(Sample));
            oneShot(expected.data(), source.data(), c.D, c.S);
            for (size_t i = 0; i < count; ++i) {
                if (forms[i].level > kep::CpuLevelInUse()) continue;
                seen.insert(forms[i].name);
                std::vector<Sample> out(expected.size());
                std::memset(out.data(), 0xEE, out.size() * sizeof(Sample));
                forms[i].run(p.plan, out.data(), source.data());
                ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(Sample)), 0)
                    << name << " " << c.S << " -> " << c.D << " fill " << f << " " << forms[i].name;
            }
        }
    }
    kep_tests::ExpectEveryRowSeen(forms, count, seen, name);
}

void OneShotWords(uint16_t *d, const uint16_t *s, int32_t D, int32_t S) {
    KepScaleBilinearLineGray16(d, s, D, S);
}
void OneShotFloat(float *d, const float *s, int32_t D, int32_t S) { KepScaleBilinearLineFloat(d, s, D, S); }

TEST(EnlargeLines, EveryFormTheProcessorRunsGivesTheOneShotSamples) {
    size_t count = 0;
    const kep::EnlargeWordsForm *words = kep::EnlargeWordsForms(&count);
    ExpectRowsGiveOneShot(words, count, kep::LineLayout::kGray16, "gray16", Words, OneShotWords);
    const kep::EnlargeFloatForm *floats = kep::EnlargeFloatForms(&count);
    ExpectRowsGiveOneShot(floats, count, kep::LineLayout::kFloat, "float", Floats, OneShotFloat);
}

TEST(EnlargeLines, ChoiceIsTheLastRowTheLevelAllows) {
    size_t words = 0, floats = 0;
    const kep::EnlargeWordsForm *wordForms = kep::EnlargeWordsForms(&words);
    const kep::EnlargeFloatForm *floatForms = kep::EnlargeFloatForms(&floats);
    for (const Counts &c : {Counts{4096, 1515}, Counts{3, 2}}) {
        HeldPlan w(c, kep::LineLayout::kGray16), f(c, kep::LineLayout::kFloat);
        kep_tests::ExpectChoicesAtEveryLevel(wordForms, words, w.plan, kep::ChooseEnlargeWords,
                                             w.plan.enlargeWords, "gray16");
        kep_tests::ExpectChoicesAtEveryLevel(floatForms, floats, f.plan, kep::ChooseEnlargeFloat,
                                             f.plan.enlargeFloat, "float");
    }
}

}  // namespace
