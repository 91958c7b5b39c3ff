// The warp's gray8, rgb and bilevel blend tables
// (kernels/warp/group_blend.h): every row the processor allows and the
// source fits writes the bytes of the pixel form that asks the store for
// every pixel's lines, for every fraction, at narrow sources and past the
// last column, over walks of nearby columns (bilevel groups reading one
// window for several pixels); every row ends at the same pixel with the same
// bytes when the store refuses its nth line; and the choice takes the last
// row that the level allows and the source fits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "kernels/warp/group_blend.h"
#include "table_checks.h"
#include "test_support.h"
#include "warp/source_lines.h"
#include "warp/span_resample.h"

namespace {

using kep::SpanEntry;

class WarpGroupBlend : public kep::test::StoreTest {};

constexpr int32_t kGroupTypes[] = {KEP_TYPE_GRAY8, KEP_TYPE_RGB, KEP_TYPE_BILEVEL};

size_t PixelBytes(int32_t type) { return type == KEP_TYPE_BILEVEL ? 0 : type == KEP_TYPE_RGB ? 3 : 1; }

const kep::SpanBlendForm *FormsOf(int32_t type, size_t *count) {
    return type == KEP_TYPE_GRAY8 ? kep::Gray8BlendForms(count)
           : type == KEP_TYPE_RGB ? kep::RgbBlendForms(count)
                                  : kep::BilevelBlendForms(count);
}

// Whether the processor allows the row and the source fits it.
bool Runs(const kep::SpanBlendForm &form, const kep::SpanSource &source) {
    return form.level <= kep::CpuLevelInUse() && (!form.fits || form.fits(source));
}

// A source of random bytes.
int32_t RandomSource(std::mt19937 &random, int32_t type, int32_t width, int32_t height) {
    const size_t bytes = type == KEP_TYPE_BILEVEL ? size_t(width + 7) / 8 : size_t(width) * PixelBytes(type);
    return kep::test::MakeImage(type, width, height, [&](int32_t, uint8_t *line) {
        for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(random());
    });
}

// Entries whose lines move a line at a time, stay for runs of eight and
// more (the groups read from one line pair), or jump; columns up to
// maxColumn, fractions as `fraction` gives them.
template <class Fraction>
std::vector<SpanEntry> GroupEntries(std::mt19937 &random, int32_t count, int32_t maxColumn, int32_t height,
                                    Fraction fraction) {
    std::vector<SpanEntry> entries;
    int32_t y = static_cast<int32_t>(random() % height), stay = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (stay > 0) {
            --stay;
        } else {
            switch (random() % 5) {
            case 0: y = static_cast<int32_t>(random() % height); break;
            case 1: y = y + 1 < height ? y + 1 : y; break;
            case 2: y = y > 0 ? y - 1 : y; break;
            case 3: stay = 8 + static_cast<int32_t>(random() % 20); break;
            default: break;
            }
        }
        const int32_t x = static_cast<int32_t>(random() % (maxColumn + 2)) - 1;  // -1 ... maxColumn
        int32_t fx, fy;
        fraction(k, &fx, &fy);
        entries.push_back({x, fx, y, fy});
    }
    return entries;
}

// Every row of the type's table that the processor allows,
// ResampleSpanKept and ResampleSpanPlain on the same span over the same
// bytes: 1 each and the same bytes.  A row run on a source it does not fit
// hands the span to the pixel form: no call chooses it there, but it must
// not read past the source either.
void ExpectSameSpans(const std::vector<SpanEntry> &entries, int32_t type, const kep::SpanSource &span,
                     std::mt19937 &random, const char *what) {
    const int32_t count = static_cast<int32_t>(entries.size());
    const int32_t xs = count - 1 + static_cast<int32_t>(random() % 9), xe = xs - count + 1;
    std::vector<uint8_t> blank(size_t(xs + 1) * 3 + 8);
    for (auto &b : blank) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> kept = blank, plain = blank;
    const size_t at = size_t(xs) * PixelBytes(type);
    kep::SourceLines lines;
    ASSERT_EQ(kep::ResampleSpanKept(kept.data() + at, entries.data(), xe, xs, type, span, lines), 1) << what;
    ASSERT_EQ(kep::ResampleSpanPlain(plain.data() + at, entries.data(), xe, xs, type, span), 1) << what;
    EXPECT_EQ(kept, plain) << what << " type " << type;
    size_t rows;
    const kep::SpanBlendForm *forms = FormsOf(type, &rows);
    for (size_t i = 0; i < rows; ++i) {
        if (forms[i].level > kep::CpuLevelInUse()) continue;
        std::vector<uint8_t> out = blank;
        kep::SourceLines pair;
        ASSERT_EQ(forms[i].run(out.data() + at, entries.data(), xe, xs, span, pair), 1) << what;
        EXPECT_EQ(out, plain) << what << " type " << type << " " << forms[i].name;
    }
}

// Every pair of fractions 0 ... 128 (and a few beyond each end, which the
// pixel form takes over) at random positions, columns at and next to the
// last one included.
TEST_F(WarpGroupBlend, GroupBlendsMatchThePlainBlendForEveryFraction) {
    std::mt19937 random(31);
    for (int32_t type : kGroupTypes) {
        const int32_t width = 37, height = 9;
        const int32_t source = RandomSource(random, type, width, height);
        kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), width - 1, height - 1};
        constexpr int32_t kLow = -3, kHigh = 131, kSide = kHigh - kLow + 1;
        const auto entries =
            GroupEntries(random, kSide * kSide, width - 1, height, [&](int32_t k, int32_t *fx, int32_t *fy) {
                *fx = kLow + k % kSide;
                *fy = kLow + k / kSide;
            });
        ExpectSameSpans(entries, type, span, random, "every fraction");
        // Fractions far beyond a pixel, one in a while, in otherwise
        // ordinary spans.
        for (int trial = 0; trial < 20; ++trial) {
            const auto rare = GroupEntries(random, 1 + static_cast<int32_t>(random() % 100), width - 1,
                                           height, [&](int32_t, int32_t *fx, int32_t *fy) {
                                               *fx = static_cast<int32_t>(random() % 128);
                                               *fy = static_cast<int32_t>(random() % 128);
                                               if (random() % 40 == 0)
                                                   *fx = 129 + static_cast<int32_t>(random() % 4000);
                                               if (random() % 40 == 0)
                                                   *fy = -static_cast<int32_t>(random() % 4000);
                                           });
            ExpectSameSpans(rare, type, span, random, "rare fractions");
        }
        ImgClose(span.access);
        ImgDestroy(source);
    }
}

// Source rectangles ending in each of their first columns (which the group
// form leaves to the pixel form below 1, bilevel below 8), and positions
// past the rectangle's last column, whose neighbours repeat them.
TEST_F(WarpGroupBlend, GroupsAtNarrowSourcesAndPastTheLastColumn) {
    std::mt19937 random(32);
    for (int32_t type : kGroupTypes) {
        for (int32_t last = 0; last <= 20; ++last) {
            const int32_t width = last + 1 + static_cast<int32_t>(random() % 12),
                          height = 1 + static_cast<int32_t>(random() % 6);
            const int32_t source = RandomSource(random, type, width, height);
            kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), last, height - 1};
            for (int trial = 0; trial < 6; ++trial) {
                const auto entries = GroupEntries(random, 1 + static_cast<int32_t>(random() % 70), width - 1,
                                                  height, [&](int32_t, int32_t *fx, int32_t *fy) {
                                                      *fx = static_cast<int32_t>(random() % 260) - 130;
                                                      *fy = static_cast<int32_t>(random() % 260) - 130;
                                                  });
                ExpectSameSpans(entries, type, span, random, "narrow");
            }
            ImgClose(span.access);
            ImgDestroy(source);
        }
    }
}

// Entries as a warp forms them: columns that walk by 0 ... `stride` a
// pixel in one direction (now and then a step back, which breaks the
// order), lines that stay, step or jump, from anywhere up to the last
// column, where the columns stop.
std::vector<SpanEntry> WalkingEntries(std::mt19937 &random, int32_t count, int32_t maxColumn, int32_t height,
                                      int32_t stride) {
    std::vector<SpanEntry> entries;
    int32_t x = static_cast<int32_t>(random() % (maxColumn + 1));
    int32_t y = static_cast<int32_t>(random() % height);
    const int32_t direction = random() % 2 ? 1 : -1;
    for (int32_t k = 0; k < count; ++k) {
        switch (random() % 6) {
        case 0: y = static_cast<int32_t>(random() % height); break;
        case 1: y = y + 1 < height ? y + 1 : y; break;
        case 2: y = y > 0 ? y - 1 : y; break;
        default: break;
        }
        const int32_t step = random() % 50 == 0 ? -direction
                                                : direction * static_cast<int32_t>(random() % (stride + 1));
        x = std::clamp(x + step, 0, maxColumn);
        entries.push_back({x, static_cast<int32_t>(random() % 129), y, static_cast<int32_t>(random() % 129)});
    }
    return entries;
}

// Bilevel groups whose columns lie close together read one window of a
// line for all their pixels: walks of every stride up to past the window's
// reach, over sources whose last byte is near the windows.
TEST_F(WarpGroupBlend, BilevelGroupsOfNearbyColumnsMatchThePlainBlend) {
    std::mt19937 random(34);
    for (int32_t stride = 0; stride <= 5; ++stride) {
        for (int trial = 0; trial < 40; ++trial) {
            const int32_t width = 8 + static_cast<int32_t>(random() % 60),
                          height = 1 + static_cast<int32_t>(random() % 8);
            const int32_t source = RandomSource(random, KEP_TYPE_BILEVEL, width, height);
            const int32_t last = width - 1 - static_cast<int32_t>(random() % 3);
            kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), last < 7 ? 7 : last, height - 1};
            auto entries =
                WalkingEntries(random, 1 + static_cast<int32_t>(random() % 90), width - 1, height, stride);
            // Now and then a fraction beyond a pixel, whose group the pixel
            // form writes between the groups collected around it.
            for (SpanEntry &e : entries)
                if (random() % 60 == 0) e.fractionX = 129 + static_cast<int32_t>(random() % 100);
            ExpectSameSpans(entries, KEP_TYPE_BILEVEL, span, random, "nearby columns");
            ImgClose(span.access);
            ImgDestroy(source);
        }
    }
}

// Every row asks the store for the same lines in the same order as the
// plain row: failing the nth request, for every n, ends both at the same
// pixel with the same bytes written.
TEST_F(WarpGroupBlend, EveryRowAsksForTheSameLinesAsThePlainRow) {
    std::mt19937 random(33);
    for (int32_t type : kGroupTypes) {
        size_t rows;
        const kep::SpanBlendForm *forms = FormsOf(type, &rows);
        for (int trial = 0; trial < 6; ++trial) {
            const int32_t width = 24 + static_cast<int32_t>(random() % 30),
                          height = 2 + static_cast<int32_t>(random() % 12);
            const int32_t source = RandomSource(random, type, width, height);
            kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), width - 1, height - 1};
            // Every other trial walks the columns as a warp does (bilevel
            // groups then read one window for several pixels).
            const auto entries =
                trial % 2
                    ? WalkingEntries(random, 20 + static_cast<int32_t>(random() % 60), width - 1, height, 2)
                    : GroupEntries(random, 20 + static_cast<int32_t>(random() % 60), width - 1, height,
                                   [&](int32_t, int32_t *fx, int32_t *fy) {
                                       *fx = static_cast<int32_t>(random() % 128);
                                       *fy = static_cast<int32_t>(random() % 128);
                                   });
            const int32_t count = static_cast<int32_t>(entries.size());
            const int32_t xs = count - 1 + static_cast<int32_t>(random() % 9), xe = xs - count + 1;
            const size_t at = size_t(xs) * PixelBytes(type);
            auto run = [&](const kep::SpanBlendForm &form, std::vector<uint8_t> *out) {
                kep::SourceLines lines;
                return form.run(out->data() + at, entries.data(), xe, xs, span, lines);
            };
            // A line number that is never asked for arms the counting.
            KrnFaultArmLineNumber(1 << 20);
            std::vector<uint8_t> scratch(size_t(xs + 1) * 3 + 8);
            ASSERT_EQ(run(forms[0], &scratch), 1);
            const int32_t requests = KrnFaultEvents(KRN_FAULT_LINE);
            KrnFaultReset();
            ASSERT_GT(requests, 0);
            for (size_t i = 1; i < rows; ++i) {
                if (!Runs(forms[i], span)) continue;
                for (int32_t nth = 1; nth <= requests + 1; ++nth) {
                    std::vector<uint8_t> fast(scratch.size(), 0x5A), plain(scratch.size(), 0x5A);
                    KrnFaultArm(KRN_FAULT_LINE, nth);
                    const int32_t a = run(forms[i], &fast);
                    KrnFaultReset();
                    KrnFaultArm(KRN_FAULT_LINE, nth);
                    const int32_t b = run(forms[0], &plain);
                    KrnFaultReset();
                    const std::string where = std::string(forms[i].name) + " type " + std::to_string(type) +
                                              " request " + std::to_string(nth);
                    EXPECT_EQ(a, nth <= requests ? 0 : 1) << where;
                    EXPECT_EQ(a, b) << where;
                    EXPECT_EQ(fast, plain) << where;
                }
            }
            ImgClose(span.access);
            ImgDestroy(source);
        }
    }
}

// Each call takes the last row its level allows and its source fits, and
// the warp's other layouts have no table.
TEST_F(WarpGroupBlend, TheChoiceIsTheLastRowEachLevelAllowsAndTheSourceFits) {
    for (int32_t type : kGroupTypes) {
        size_t rows;
        const kep::SpanBlendForm *forms = FormsOf(type, &rows);
        for (int32_t last : {0, 1, 7, 8, 300}) {
            const kep::SpanSource source{0, last, 10};
            for (kep::CpuLevel level : kep_tests::kLevels) {
                size_t expected = 0;
                for (size_t i = 0; i < rows; ++i)
                    if (forms[i].level <= level && (!forms[i].fits || forms[i].fits(source))) expected = i;
                EXPECT_EQ(kep::ChooseSpanBlend(type, source, level, last + 1, 10), forms[expected].run)
                    << "type " << type << " last column " << last << " at " << kep::CpuLevelName(level);
            }
        }
    }
    for (int32_t type : {KEP_TYPE_PALETTE, KEP_TYPE_GRAY12, KEP_TYPE_GRAY16, KEP_TYPE_QUAD})
        EXPECT_EQ(kep::ChooseSpanBlend(type, kep::SpanSource{0, 10, 10}, kep::CpuLevelInUse(), 11, 10),
                  nullptr);
}

}  // namespace
