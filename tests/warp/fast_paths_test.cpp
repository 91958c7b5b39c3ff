// The warp's fast forms against its plain ones, bit for bit, over seeded
// random inputs: entries formed a block at a time in every form the
// processor has against FormEntry's one at a time (positions far outside 32
// bits, NaNs and near-zero denominators included, and quotients on and one
// ulp beside whole and 1/128 positions), whole lines mapped a block at a
// time in every form against one pixel at a time (lines of constant
// denominators too), and spans with the kept line pair against spans that ask the
// store for every pixel's lines, in every pixel type.  (The group blends'
// rows: tests/kernels/warp_group_blend_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "interfaces/cpu_features.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "test_support.h"
#include "warp/quad_warp.h"
#include "warp/source_lines.h"
#include "warp/span_resample.h"

namespace {

using kep::SpanEntry;
using kep::test::MakePatternImage;
using kep::test::StoreTest;

class WarpFastPaths : public StoreTest {};

// kPlain ... kAvxReciprocal.
constexpr int kForms = static_cast<int>(kep::EntryForm::kAvxReciprocal) + 1;

// Whether the entry form numbered `form` is a row of the table that the
// processor runs.
bool Runs(int form) {
    size_t count;
    const kep::EntryFormRow *rows = kep::EntryForms(&count);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].run == static_cast<kep::EntryForm>(form)) return rows[i].level <= kep::CpuLevelInUse();
    return false;
}

// A call takes the table's last row that its level allows, and the names
// are the rows'.
TEST_F(WarpFastPaths, TheEntryFormIsTheLastRowEachLevelAllows) {
    size_t count;
    const kep::EntryFormRow *rows = kep::EntryForms(&count);
    for (kep::CpuLevel level :
         {kep::CpuLevel::kSse2, kep::CpuLevel::kSsse3, kep::CpuLevel::kAvx, kep::CpuLevel::kAvx2}) {
        size_t last = 0;
        for (size_t i = 0; i < count; ++i)
            if (rows[i].level <= level) last = i;
        EXPECT_EQ(kep::ChooseEntryForm(level), rows[last].run) << kep::CpuLevelName(level);
        EXPECT_STREQ(kep::EntryFormName(rows[last].run), rows[last].name);
    }
}

double RandomTerm(std::mt19937 &random, bool denominator) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    switch (random() % 10) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return (random() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
    case 2: return unit(random) * 1e12;                                  // beyond 32 bits
    case 3: return unit(random) * 1e-300;                                // quotients blow up
    case 4: return denominator ? 1.0 : std::floor(unit(random) * 5000);  // whole positions
    default: return denominator ? 1.0 + unit(random) * 0.3 : unit(random) * 6000;
    }
}

bool SameEntry(const SpanEntry &a, const SpanEntry &b) {
    return a.sourceX == b.sourceX && a.fractionX == b.fractionX && a.sourceY == b.sourceY &&
           a.fractionY == b.fractionY;
}

TEST_F(WarpFastPaths, EntriesFormedInBlocksMatchOneAtATime) {
    std::mt19937 random(21);
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t count = 1 + static_cast<int32_t>(random() % 64);
        double dn[64], u[64], v[64];
        for (int32_t k = 0; k < count; ++k) {
            dn[k] = RandomTerm(random, true);
            u[k] = RandomTerm(random, false) * (random() % 3 == 0 ? dn[k] : 1.0);
            v[k] = RandomTerm(random, false);
        }
        kep::WarpJob job{};
        job.frameHeight = static_cast<int32_t>(random() % 6000);
        const int32_t left = static_cast<int32_t>(random() % 3000) - 1000;
        const int32_t top = static_cast<int32_t>(random() % 3000) - 1000;
        job.validRect[0] = left;
        job.validRect[1] = top;
        job.validRect[2] = left + static_cast<int32_t>(random() % 5000);
        job.validRect[3] = top + static_cast<int32_t>(random() % 5000);
        const kep::Point origin{trial % 7 == 0 ? 2147483000 : static_cast<int32_t>(random() % 200),
                                trial % 11 == 0 ? -2147483000 : static_cast<int32_t>(random() % 200)};
        SpanEntry plain[64];
        uint8_t plainValid[64];
        kep::FormEntriesPlain(dn, u, v, count, origin, job, plain, plainValid);
        // Every form this processor has, and the one the warp picks.
        for (int form = 0; form <= kForms; ++form) {
            SpanEntry fast[64];
            uint8_t fastValid[64];
            if (form == kForms) {
                kep::FormEntriesWith(kep::ChooseEntryForm(kep::CpuLevelInUse()), dn, u, v, count, origin, job,
                                     fast, fastValid);
            } else {
                if (!Runs(form)) continue;
                kep::FormEntriesWith(static_cast<kep::EntryForm>(form), dn, u, v, count, origin, job, fast,
                                     fastValid);
            }
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(fastValid[k] != 0, plainValid[k] != 0) << trial << " " << k << " form " << form;
                if (plainValid[k]) {
                    ASSERT_TRUE(SameEntry(fast[k], plain[k])) << trial << " " << k << " form " << form;
                }
            }
        }
    }
}

// Quotients that land on whole and 1/128 positions, one ulp beside them,
// just either side of 0 and at the 32-bit limits, each lane with its own
// denominator (0, infinite, NaN, beyond 2^900 and tiny among them): the
// reciprocal form's test must send every doubtful lane to the divisions.
TEST_F(WarpFastPaths, EntriesAtWholeQuotientsMatchOneAtATime) {
    std::mt19937 random(26);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const double kSpecial[] = {0.0, -0.0, inf, -inf, nan, 0x1p901, 0x1p899, 0x1p1018, 0x1p-40, 1e-310, -3.0};
    const double kWholes[] = {0,           1, -1, 2, 127, 4095, 2147483647.0, -2147483647.0, -2147483648.0,
                              2147483648.0};
    for (int trial = 0; trial < 4000; ++trial) {
        const int32_t count = 1 + static_cast<int32_t>(random() % 64);
        double dn[64], u[64], v[64];
        for (int32_t k = 0; k < count; ++k) {
            dn[k] = random() % 10 == 0 ? kSpecial[random() % 11] : 1.0 + unit(random) * 0.7;
            for (double *x : {&u[k], &v[k]}) {
                const double q =
                    kWholes[random() % 10] + (random() % 2 ? static_cast<double>(random() % 128) / 128 : 0);
                const double at = q * dn[k];
                switch (random() % 5) {
                case 0: *x = std::nextafter(at, inf); break;
                case 1: *x = std::nextafter(at, -inf); break;
                case 2: *x = -std::ldexp(std::fabs(unit(random)), -static_cast<int>(random() % 30)); break;
                default: *x = at; break;
                }
            }
        }
        kep::WarpJob job{};
        job.frameHeight = INT32_MAX;
        job.validRect[0] = job.validRect[1] = INT32_MIN;
        job.validRect[2] = job.validRect[3] = INT32_MAX;
        SpanEntry plain[64], fast[64];
        uint8_t plainValid[64], fastValid[64];
        kep::FormEntriesPlain(dn, u, v, count, kep::Point{0, 0}, job, plain, plainValid);
        for (int form = 1; form < kForms; ++form) {
            if (!Runs(form)) continue;
            kep::FormEntriesWith(static_cast<kep::EntryForm>(form), dn, u, v, count, kep::Point{0, 0}, job,
                                 fast, fastValid);
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(fastValid[k] != 0, plainValid[k] != 0) << trial << " " << k << " form " << form;
                if (plainValid[k]) {
                    ASSERT_TRUE(SameEntry(fast[k], plain[k])) << trial << " " << k << " form " << form;
                }
            }
        }
    }
}

// Valid rectangles and origins whose moved bounds leave 32 bits, or admit no
// position at all, against the plain test of each frame position.
TEST_F(WarpFastPaths, SamplingLimitsNearThe32BitEdgesMatchOneAtATime) {
    std::mt19937 random(24);
    const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -5, 0, 3, INT32_MAX - 1, INT32_MAX};
    for (int trial = 0; trial < 2000; ++trial) {
        kep::WarpJob job{};
        job.frameHeight = static_cast<int32_t>(random() % 70);
        for (int i = 0; i < 4; ++i)
            job.validRect[i] = random() % 3 ? static_cast<int32_t>(random() % 80) - 10 : kEdges[random() % 7];
        const kep::Point origin{random() % 2 ? kEdges[random() % 7] : static_cast<int32_t>(random() % 9),
                                random() % 2 ? kEdges[random() % 7] : static_cast<int32_t>(random() % 9)};
        double dn[64], u[64], v[64];
        const int32_t count = 1 + static_cast<int32_t>(random() % 64);
        for (int32_t k = 0; k < count; ++k) {
            dn[k] = 1.0;
            u[k] = static_cast<double>(static_cast<int32_t>(random() % 100) - 20) + 0.25;
            v[k] = static_cast<double>(static_cast<int32_t>(random() % 100) - 20) + 0.5;
        }
        SpanEntry plain[64];
        uint8_t plainValid[64];
        kep::FormEntriesPlain(dn, u, v, count, origin, job, plain, plainValid);
        for (int form = 1; form < kForms; ++form) {
            if (!Runs(form)) continue;
            SpanEntry fast[64];
            uint8_t fastValid[64];
            kep::FormEntriesWith(static_cast<kep::EntryForm>(form), dn, u, v, count, origin, job, fast,
                                 fastValid);
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(fastValid[k] != 0, plainValid[k] != 0) << trial << " " << k << " form " << form;
                if (plainValid[k]) {
                    ASSERT_TRUE(SameEntry(fast[k], plain[k])) << trial << " " << k;
                }
            }
        }
    }
}

// Line y mapped in every entry form this processor has gives the spans and
// entries of the plain one-pixel-at-a-time mapping.
void ExpectSameLine(const kep::WarpState &state, const kep::WarpJob &job, const kep::Quad &d, int32_t y,
                    int trial) {
    const size_t columns = static_cast<size_t>(job.destWidth);
    std::vector<SpanEntry> fastEntries(columns), plainEntries(columns);
    std::vector<kep::Span> fastSpans(columns), plainSpans(columns);
    const int32_t b = kep::MapScanLinePlain(state, job, plainEntries.data(), plainSpans.data(), d, y);
    for (int form = 0; form <= kForms; ++form) {
        int32_t a;
        if (form == kForms) {
            a = kep::MapScanLine(state, job, fastEntries.data(), fastSpans.data(), d, y);
        } else {
            if (!Runs(form)) continue;
            a = kep::MapScanLineWith(static_cast<kep::EntryForm>(form), state, job, fastEntries.data(),
                                     fastSpans.data(), d, y);
        }
        ASSERT_EQ(a, b) << trial << " line " << y << " form " << form;
        for (int32_t k = 0; k < a; ++k) {
            const kep::Span &f = fastSpans[k], &p = plainSpans[k];
            ASSERT_EQ(f.xs, p.xs) << trial << " line " << y << " form " << form;
            ASSERT_EQ(f.xe, p.xe) << trial << " line " << y << " form " << form;
            ASSERT_EQ(f.entries - fastEntries.data(), p.entries - plainEntries.data());
            for (int32_t x = f.xs; x >= f.xe; --x)
                ASSERT_TRUE(SameEntry(f.entries[f.xs - x], p.entries[p.xs - x]))
                    << trial << " " << y << " " << x << " form " << form;
        }
    }
}

// Whole lines of seeded convex quadrilaterals, with valid rectangles that cut
// them into several spans, mapped a block at a time and one pixel at a time.
TEST_F(WarpFastPaths, LinesMappedInBlocksMatchOneAtATime) {
    std::mt19937 random(25);
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t w = 20 + static_cast<int32_t>(random() % 300),
                      h = 5 + static_cast<int32_t>(random() % 80);
        auto jitter = [&](int32_t range) { return static_cast<int32_t>(random() % (2 * range + 1)) - range; };
        kep::Quad d{{{jitter(w / 3), jitter(h / 3)},
                     {jitter(w / 3), h + jitter(h / 3)},
                     {w + jitter(w / 3), h + jitter(h / 3)},
                     {w + jitter(w / 3), jitter(h / 3)}}};
        if (!kep::CheckConvex(d.p, 4)) continue;
        const int32_t sw = 2 + static_cast<int32_t>(random() % 200),
                      sh = 2 + static_cast<int32_t>(random() % 100);
        kep::Quad s{{{0, 0}, {0, sh - 1}, {sw - 1, sh - 1}, {sw - 1, 0}}};
        kep::WarpState state{};
        if (kep::SolveMapping(d.p, s.p, 4, &state.map) != 0) continue;
        state.origin = kep::Point{static_cast<int32_t>(random() % 5), static_cast<int32_t>(random() % 5)};
        kep::WarpJob job{};
        job.destWidth = w + 1;
        job.destHeight = h + 1;
        job.frameHeight = sh + 4;
        // A valid rectangle narrower than the source leaves invalid runs inside a line.
        job.validRect[0] = static_cast<int32_t>(random() % (sw / 2 + 1));
        job.validRect[1] = static_cast<int32_t>(random() % (sh / 2 + 1));
        job.validRect[2] = job.validRect[0] + static_cast<int32_t>(random() % sw);
        job.validRect[3] = job.validRect[1] + static_cast<int32_t>(random() % sh);
        for (int32_t y = 0; y <= h; ++y) ExpectSameLine(state, job, d, y, trial);
    }
}

// kMappedLines lines mapped together, in every entry form this processor
// has, give each line the spans and entries of the plain mapping.
void ExpectSameLines(const kep::WarpState &state, const kep::WarpJob &job, const kep::Quad &d,
                     const int32_t *ys, int trial) {
    const size_t columns = static_cast<size_t>(job.destWidth);
    constexpr int32_t n = kep::kMappedLines;
    std::vector<SpanEntry> plainEntries(columns), fastEntries[n];
    std::vector<kep::Span> plainSpans(columns), fastSpans[n];
    SpanEntry *entries[n];
    kep::Span *spans[n];
    for (int32_t j = 0; j < n; ++j) {
        fastEntries[j].resize(columns);
        fastSpans[j].resize(columns);
        entries[j] = fastEntries[j].data();
        spans[j] = fastSpans[j].data();
    }
    for (int form = 0; form <= kForms; ++form) {
        int32_t counts[n];
        if (form == kForms) {
            kep::MapScanLines(state, job, d, ys, entries, spans, counts);
        } else {
            if (!Runs(form)) continue;
            kep::MapScanLinesWith(static_cast<kep::EntryForm>(form), state, job, d, ys, entries, spans,
                                  counts);
        }
        for (int32_t j = 0; j < n; ++j) {
            const int32_t b =
                kep::MapScanLinePlain(state, job, plainEntries.data(), plainSpans.data(), d, ys[j]);
            ASSERT_EQ(counts[j], b) << trial << " line " << ys[j] << " form " << form;
            for (int32_t k = 0; k < b; ++k) {
                const kep::Span &f = spans[j][k], &p = plainSpans[k];
                ASSERT_EQ(f.xs, p.xs) << trial << " line " << ys[j] << " form " << form;
                ASSERT_EQ(f.xe, p.xe) << trial << " line " << ys[j] << " form " << form;
                ASSERT_EQ(f.entries - entries[j], p.entries - plainEntries.data());
                for (int32_t x = f.xs; x >= f.xe; --x)
                    ASSERT_TRUE(SameEntry(f.entries[f.xs - x], p.entries[p.xs - x]))
                        << trial << " " << ys[j] << " " << x << " form " << form;
            }
        }
    }
}

// Groups of lines of seeded convex quadrilaterals (consecutive ones as the
// warp maps them, and any others, lines outside the shape among them), and
// of seeded maps whose denominators cross zero along a line and whose
// positions leave 32 bits, with valid rectangles and origins that cut the
// lines into spans or put the limits at the 32-bit edges.
TEST_F(WarpFastPaths, LinesMappedTogetherMatchOneAtATime) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX};
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t w = 20 + static_cast<int32_t>(random() % 300),
                      h = 5 + static_cast<int32_t>(random() % 80);
        auto jitter = [&](int32_t range) { return static_cast<int32_t>(random() % (2 * range + 1)) - range; };
        kep::Quad d{{{jitter(w / 3), jitter(h / 3)},
                     {jitter(w / 3), h + jitter(h / 3)},
                     {w + jitter(w / 3), h + jitter(h / 3)},
                     {w + jitter(w / 3), jitter(h / 3)}}};
        if (!kep::CheckConvex(d.p, 4)) continue;
        const int32_t sw = 2 + static_cast<int32_t>(random() % 200),
                      sh = 2 + static_cast<int32_t>(random() % 100);
        kep::Quad s{{{0, 0}, {0, sh - 1}, {sw - 1, sh - 1}, {sw - 1, 0}}};
        kep::WarpState state{};
        if (kep::SolveMapping(d.p, s.p, 4, &state.map) != 0) continue;
        const bool wild = trial % 3 == 0;
        if (wild) {
            // dn = dX·x + dY·y + 1 crosses zero inside the line's columns;
            // the numerators reach far beyond 32 bits.
            // Near the top of the double range, a fraction's numerator
            // overflows while its position has a 32-bit value.
            kep::PerspectiveMap &m = state.map;
            const bool huge = random() % 4 == 0;
            const double denominator = huge ? 4e306 : 1.0,
                         uScale = huge           ? 5e307
                                  : random() % 2 ? 1e10
                                                 : 300.0,
                         vScale = huge           ? 5e307
                                  : random() % 2 ? 1e10
                                                 : 300.0;
            m.dX = unit(random) * 4.0 * denominator / w;
            m.dY = unit(random) * 0.01 * denominator;
            m.uX = unit(random) * uScale / w;
            m.uY = unit(random) * uScale / h;
            m.uConst = unit(random) * uScale;
            m.vX = unit(random) * vScale / w;
            m.vY = unit(random) * vScale / h;
            m.vConst = unit(random) * vScale;
            if (random() % 3 == 0) {
                // Positions just below INT32_MIN, whose fractions still
                // have 32-bit values, on lines of small positive v.
                m.dX = 1e-18;
                m.dY = 0.0;
                m.uX = unit(random) * 2.0;
                m.uY = 0.0;
                m.uConst = -2147483649.0 - static_cast<double>(random() % (1 << 20)) + 0.375;
                m.vX = 0.0;
                m.vY = 0.0;
                m.vConst = 1.0 + static_cast<double>(random() % 40);
            }
        }
        state.origin = kep::Point{static_cast<int32_t>(random() % 5), static_cast<int32_t>(random() % 5)};
        kep::WarpJob job{};
        job.destWidth = w + 1;
        job.destHeight = h + 1;
        job.frameHeight = sh + 4;
        job.validRect[0] = static_cast<int32_t>(random() % (sw / 2 + 1));
        job.validRect[1] = static_cast<int32_t>(random() % (sh / 2 + 1));
        job.validRect[2] = job.validRect[0] + static_cast<int32_t>(random() % sw);
        job.validRect[3] = job.validRect[1] + static_cast<int32_t>(random() % sh);
        if (random() % 4 == 0) {
            // Limits at the 32-bit edges: a lower limit of INT32_MIN keeps
            // the range tests of the positions.
            job.validRect[0] = kEdges[random() % 2];
            job.validRect[2] = kEdges[random() % 4];
            job.frameHeight = INT32_MAX;
            job.validRect[1] = random() % 2 ? INT32_MIN : 0;
            job.validRect[3] = kEdges[2 + random() % 2];
        }
        for (int32_t y = h + 2; y >= 3; y -= 4) {
            const int32_t ys[kep::kMappedLines] = {y, y - 1, y - 2, y - 3};
            ExpectSameLines(state, job, d, ys, trial);
        }
        int32_t scattered[kep::kMappedLines];
        for (int32_t &y : scattered) y = static_cast<int32_t>(random() % (h + 8)) - 4;
        ExpectSameLines(state, job, d, scattered, trial);
    }
}

// Lines of maps along which dn, or dn and v, keep their values (dX, or dX
// and vX, zero of either sign), as a keystone's lines do: the reciprocal
// form takes the line's reciprocal and, with vX zero, finds the line's sy
// and fy once.  The terms of line 1 are built from its dn so that the
// quotients land on whole and 1/128 positions, one ulp beside them, just
// either side of 0 and near the 32-bit limits; the denominators include
// 0, infinity, NaN, values beyond 2^900 and tiny ones.
TEST_F(WarpFastPaths, LinesWithConstantDenominatorsMatchOneAtATime) {
    std::mt19937 random(27);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // dn of line 1 is (±0 + dY) + 1.
    const double kSpecialSteps[] = {-1.0, inf, nan, 0x1p901, 0x1p1018, -1.0 + 0x1p-40, 0x1p900 - 1.0};
    const double kWholes[] = {
        0, 1, -1, 7, 127, 4095, 2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0, 1e12};
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 150);
        const kep::Quad d{{{0, 0}, {0, 3}, {w, 3}, {w, 0}}};
        kep::WarpState state{};
        kep::PerspectiveMap &map = state.map;
        map.dX = random() % 2 ? 0.0 : -0.0;
        map.vX = random() % 4 == 0 ? unit(random) : (random() % 2 ? 0.0 : -0.0);
        switch (random() % 4) {
        case 0: map.dY = kSpecialSteps[random() % 7]; break;
        case 1: map.dY = std::ldexp(1.0, static_cast<int>(random() % 7) - 3) - 1.0; break;
        default: map.dY = unit(random) * 0.5; break;
        }
        const double dn = kep::EvaluateMapping(map, w, 1).dn;
        // A quotient target: a whole value, or one with a fraction of j/128.
        auto target = [&] {
            return kWholes[random() % 11] +
                   (random() % 2 ? static_cast<double>(random() % 128) / 128.0 : 0.0);
        };
        // A numerator whose quotient by dn lands on q, or one ulp or a little beside it.
        auto numerator = [&](double q) {
            const double x = q * dn;
            switch (random() % 6) {
            case 0: return std::nextafter(x, inf);
            case 1: return std::nextafter(x, -inf);
            case 2: return x + unit(random) * 1e-9;
            case 3: return -std::ldexp(std::fabs(unit(random)), -static_cast<int>(random() % 40)) * dn;
            default: return x;
            }
        };
        map.vY = 0.0;
        map.vConst = random() % 12 == 0 ? (random() % 2 ? 0.0 : nan) : numerator(target());
        // u steps by a whole or 1/128 multiple of dn, so its quotients walk
        // across whole and 1/128 positions, or by some other amount.
        const double steps[] = {1.0, 1.0 / 128, 0.5, unit(random) * 3};
        map.uX = random() % 10 == 0 ? inf : dn * steps[random() % 4] * (random() % 2 ? 1 : -1);
        map.uY = 0.0;
        map.uConst = numerator(target());
        state.origin = kep::Point{static_cast<int32_t>(random() % 5), static_cast<int32_t>(random() % 5)};
        kep::WarpJob job{};
        job.destWidth = w + 1;
        job.destHeight = 4;
        job.frameHeight = random() % 4 == 0 ? INT32_MAX : 5000;
        job.validRect[0] = random() % 4 == 0 ? INT32_MIN : -static_cast<int32_t>(random() % 50);
        job.validRect[1] = random() % 4 == 0 ? INT32_MIN : -static_cast<int32_t>(random() % 50);
        job.validRect[2] = random() % 4 == 0 ? INT32_MAX : static_cast<int32_t>(random() % 6000);
        job.validRect[3] = random() % 4 == 0 ? INT32_MAX : static_cast<int32_t>(random() % 6000);
        for (int32_t y = 0; y <= 3; ++y) ExpectSameLine(state, job, d, y, trial);
    }
}

// Entries that walk the source a line at a time up or down, stay on a line,
// or jump, with positions and fractions at and beyond the edges.
std::vector<SpanEntry> RandomEntries(std::mt19937 &random, int32_t count, int32_t width, int32_t height) {
    std::vector<SpanEntry> entries;
    int32_t y = static_cast<int32_t>(random() % height);
    for (int32_t k = 0; k < count; ++k) {
        switch (random() % 4) {
        case 0: y = static_cast<int32_t>(random() % height); break;
        case 1: y = y + 1 < height ? y + 1 : y; break;
        case 2: y = y > 0 ? y - 1 : y; break;
        default: break;
        }
        const int32_t x = static_cast<int32_t>(random() % (width + 1)) - 1;
        const int32_t fx = static_cast<int32_t>(random() % 255) - 127;
        const int32_t fy = static_cast<int32_t>(random() % 255) - 127;
        entries.push_back(
            {x < 0 ? 0 : x, x < 0 ? -std::abs(fx) : std::abs(fx), y, fy < 0 && y > 0 ? -fy : fy});
    }
    return entries;
}

TEST_F(WarpFastPaths, SpansWithKeptLinesMatchSpansThatAskForEveryPixel) {
    std::mt19937 random(22);
    for (int32_t type = 0; type <= 7; ++type) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t width = 3 + static_cast<int32_t>(random() % 40);
            const int32_t height = 1 + static_cast<int32_t>(random() % 12);
            std::mt19937 pixels(static_cast<uint32_t>(trial * 8 + type));
            const int32_t source = MakePatternImage(type, width, height, [&](int32_t, int32_t) {
                return static_cast<int32_t>(pixels() & (type == 0 ? 1 : 0xFFFF));
            });
            kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), width - 1, height - 1};
            const int32_t count = 1 + static_cast<int32_t>(random() % 60);
            const auto entries = RandomEntries(random, count, width, height);
            // A bilevel span starts at any bit of its line.
            const int32_t xs = count - 1 + static_cast<int32_t>(random() % 9);
            const int32_t xe = xs - count + 1;
            const size_t pixelBytes = type == 0 ? 0
                                                : (type == 3                ? 3
                                                   : type == 1 || type == 2 ? 1
                                                   : type == 5 || type == 7 ? 4
                                                                            : 2);
            std::vector<uint8_t> fast(size_t(xs + 1) * 4 + 8), plain;
            for (auto &b : fast) b = static_cast<uint8_t>(random());
            plain = fast;
            const size_t at = size_t(xs) * pixelBytes;
            EXPECT_EQ(kep::ResampleSpan(fast.data() + at, entries.data(), xe, xs, type, span), 1);
            EXPECT_EQ(kep::ResampleSpanPlain(plain.data() + at, entries.data(), xe, xs, type, span), 1);
            EXPECT_EQ(fast, plain) << "type " << type << " trial " << trial;
            ImgClose(span.access);
            ImgDestroy(source);
        }
    }
}

// A missing line ends both forms at the same pixel, and the pixels before it
// (bilevel ones kept in a byte too) are written.
TEST_F(WarpFastPaths, AMissingLineEndsBothFormsAtTheSamePixel) {
    std::mt19937 random(23);
    for (int32_t type : {KEP_TYPE_GRAY8, KEP_TYPE_BILEVEL}) {
        for (int trial = 0; trial < 40; ++trial) {
            const int32_t source = MakePatternImage(type, 20, 10, [&](int32_t x, int32_t y) {
                return static_cast<uint32_t>(type == KEP_TYPE_BILEVEL ? random() & 1 : 1 + x + 20 * y);
            });
            kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 19, 9};
            const auto entries = RandomEntries(random, 30, 20, 10);
            std::vector<uint8_t> fast(30, 0x5A), plain(30, 0x5A);
            const size_t at = type == KEP_TYPE_BILEVEL ? 0 : 29;
            KrnFaultArmLineNumber(static_cast<int32_t>(random() % 10));
            const int32_t a = kep::ResampleSpan(fast.data() + at, entries.data(), 0, 29, type, span);
            const int32_t b = kep::ResampleSpanPlain(plain.data() + at, entries.data(), 0, 29, type, span);
            KrnFaultReset();
            EXPECT_EQ(a, b) << trial;
            EXPECT_EQ(fast, plain) << "type " << type << " trial " << trial;
            ImgClose(span.access);
            ImgDestroy(source);
        }
    }
}

}  // namespace
