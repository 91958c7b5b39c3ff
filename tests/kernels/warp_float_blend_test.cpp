// The warp's float blend table (kernels/warp/float_blend.h): every row the
// processor allows writes the plain row's bits over random spans (NaNs,
// infinities, subnormals and signed zeros among the samples, a NaN matching
// any NaN; fractions beyond a pixel and positions left of and past the
// source), ends at the same pixel with the same bytes when the store
// refuses its nth line, and the choice takes the last row at each
// processor level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "kernels/warp/float_blend.h"
#include "table_checks.h"
#include "test_support.h"
#include "warp/source_lines.h"

namespace {

using kep::SpanEntry;

class WarpFloatBlend : public kep::test::StoreTest {};

float RandomSample(std::mt19937 &random) {
    switch (random() % 16) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return random() % 2 ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
    case 2: return std::numeric_limits<float>::denorm_min() * static_cast<float>(random() % 1000);
    case 3: return -0.0f;
    case 4: return std::ldexp(static_cast<float>(random() % 2000) - 1000.0f, 110);  // sums beyond float
    default: return std::uniform_real_distribution<float>(-300.0f, 300.0f)(random);
    }
}

// Entries whose lines step by one, stay or jump (as turned and distorted
// pictures move through the source), columns from one left of the image to
// its last (past the source rectangle's last where that ends earlier),
// fractions mostly within a pixel.
std::vector<SpanEntry> RandomEntries(std::mt19937 &random, int32_t count, int32_t maxColumn, int32_t height) {
    std::vector<SpanEntry> entries;
    int32_t y = static_cast<int32_t>(random() % height);
    for (int32_t k = 0; k < count; ++k) {
        switch (random() % 5) {
        case 0: y = static_cast<int32_t>(random() % height) - (random() % 8 == 0); break;
        case 1: y = y + 1 < height ? y + 1 : y; break;
        default: break;
        }
        const int32_t x = static_cast<int32_t>(random() % (maxColumn + 2)) - 1;
        int32_t fx = static_cast<int32_t>(random() % 128), fy = static_cast<int32_t>(random() % 128);
        if (random() % 30 == 0) fx = random() % 2 ? 129 + static_cast<int32_t>(random() % 4000) : -fx;
        if (random() % 30 == 0) fy = random() % 2 ? 129 + static_cast<int32_t>(random() % 4000) : -fy;
        entries.push_back({x, fx, y, fy});
    }
    return entries;
}

// The same bytes, except that a NaN matches any NaN: which of two NaNs an
// operation keeps follows the order in which the compiler puts its
// operands, in the plain form as in the others.
void ExpectSameFloats(const std::vector<uint8_t> &out, const std::vector<uint8_t> &expected,
                      const std::string &at) {
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        float a, b;
        std::memcpy(&a, &out[i], 4);
        std::memcpy(&b, &expected[i], 4);
        if (std::isnan(a) && std::isnan(b)) continue;
        ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << at << " at byte " << i << ": " << a << " for " << b;
    }
}

struct Case {
    int32_t source;
    kep::SpanSource span;
    std::vector<SpanEntry> entries;
    int32_t xs, xe;
};

// Runs `form` on the case into *line, whose pixel xs it starts at; its result.
int32_t RunForm(const kep::FloatBlendForm &form, const Case &c, std::vector<uint8_t> *line) {
    kep::SourceLines lines;
    return form.run(line->data() + 4 * static_cast<size_t>(c.xs), c.entries.data(), c.xe, c.xs, c.span,
                    lines);
}

TEST_F(WarpFloatBlend, EveryRowGivesThePlainBitsAndEndsAtTheSamePixel) {
    size_t count;
    const kep::FloatBlendForm *forms = kep::FloatBlendForms(&count);
    std::mt19937 random(41);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 40),
                      height = 1 + static_cast<int32_t>(random() % 12);
        Case c;
        c.source = kep::test::MakeImage(KEP_TYPE_FLOAT, width, height, [&](int32_t, uint8_t *line) {
            for (int32_t x = 0; x < width; ++x) {
                const float f = RandomSample(random);
                std::memcpy(line + 4 * x, &f, 4);
            }
        });
        // The source rectangle may end before the image's last column.
        const int32_t last = width - 1 - static_cast<int32_t>(random() % (width < 3 ? width : 3));
        c.span = kep::SpanSource{ImgOpen(c.source, IMG_READ_WRITE, nullptr), last, height - 1};
        const int32_t n = 1 + static_cast<int32_t>(random() % 70);
        c.entries = RandomEntries(random, n, width - 1, height);
        c.xs = n - 1 + static_cast<int32_t>(random() % 5);
        c.xe = c.xs - n + 1;
        const std::vector<uint8_t> blank = [&] {
            std::vector<uint8_t> b(4 * static_cast<size_t>(c.xs + 1) + 16);
            for (auto &v : b) v = static_cast<uint8_t>(random());
            return b;
        }();

        std::vector<uint8_t> plain = blank;
        KrnFaultArmLineNumber(1 << 20);  // counts the requests, refuses none
        ASSERT_EQ(RunForm(forms[0], c, &plain), 1);
        const int32_t requests = KrnFaultEvents(KRN_FAULT_LINE);
        KrnFaultReset();
        for (size_t i = 1; i < count; ++i) {
            if (forms[i].level > kep::CpuLevelInUse()) continue;
            const std::string at = std::string(forms[i].name) + " trial " + std::to_string(trial);
            std::vector<uint8_t> out = blank;
            ASSERT_EQ(RunForm(forms[i], c, &out), 1) << at;
            ExpectSameFloats(out, plain, at);
            for (int32_t nth = 1; nth <= requests; ++nth) {
                std::vector<uint8_t> refusedPlain = blank, refused = blank;
                KrnFaultArm(KRN_FAULT_LINE, nth);
                const int32_t a = RunForm(forms[0], c, &refusedPlain);
                KrnFaultReset();
                KrnFaultArm(KRN_FAULT_LINE, nth);
                const int32_t b = RunForm(forms[i], c, &refused);
                KrnFaultReset();
                EXPECT_EQ(a, 0) << at << " request " << nth;
                EXPECT_EQ(b, 0) << at << " request " << nth;
                ExpectSameFloats(refused, refusedPlain, at + " request " + std::to_string(nth));
            }
        }
        ImgClose(c.span.access);
        ImgDestroy(c.source);
    }
}

TEST_F(WarpFloatBlend, TheChoiceIsTheLastRowEachLevelAllows) {
    size_t count;
    const kep::FloatBlendForm *forms = kep::FloatBlendForms(&count);
    const kep::SpanSource any{0, 10, 10};
    for (kep::CpuLevel level : kep_tests::kLevels) {
        size_t last = 0;
        for (size_t i = 0; i < count; ++i)
            if (forms[i].level <= level) last = i;
        EXPECT_EQ(&kep::ChooseFloatBlend(any, level), &forms[last]) << kep::CpuLevelName(level);
    }
}

}  // namespace
