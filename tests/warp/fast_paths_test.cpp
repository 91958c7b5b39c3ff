// The warp's fast forms against its plain ones, bit for bit, over seeded
// random inputs: entries formed a block at a time against FormEntry's one at
// a time (positions far outside 32 bits, NaNs and near-zero denominators
// included), and spans with the kept line pair against spans that ask the
// store for every pixel's lines, in every pixel type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kepimg.h"
#include "kepxfm.h"
#include "test_support.h"
#include "warp/quad_warp.h"
#include "warp/span_resample.h"

namespace {

using kep::SpanEntry;
using kep::test::MakePatternImage;
using kep::test::StoreTest;

class WarpFastPaths : public StoreTest {};

double RandomTerm(std::mt19937 &random, bool denominator) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    switch (random() % 10) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return (random() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
    case 2: return unit(random) * 1e12;              // beyond 32 bits
    case 3: return unit(random) * 1e-300;            // quotients blow up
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
        SpanEntry fast[64], plain[64];
        uint8_t fastValid[64], plainValid[64];
        kep::FormEntries(dn, u, v, count, origin, job, fast, fastValid);
        kep::FormEntriesPlain(dn, u, v, count, origin, job, plain, plainValid);
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_EQ(fastValid[k] != 0, plainValid[k] != 0) << trial << " " << k;
            if (plainValid[k]) {
                ASSERT_TRUE(SameEntry(fast[k], plain[k])) << trial << " " << k;
            }
        }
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
        entries.push_back({x < 0 ? 0 : x, x < 0 ? -std::abs(fx) : std::abs(fx), y, fy < 0 && y > 0 ? -fy : fy});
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
            const size_t pixelBytes = type == 0 ? 0 : (type == 3 ? 3 : type == 1 || type == 2 ? 1 : type == 5 || type == 7 ? 4 : 2);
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

// A missing line ends both forms at the same pixel.
TEST_F(WarpFastPaths, AMissingLineEndsBothFormsAtTheSamePixel) {
    std::mt19937 random(23);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t source = MakePatternImage(KEP_TYPE_GRAY8, 20, 10, [](int32_t x, int32_t y) { return 1 + x + 20 * y; });
        kep::SpanSource span{ImgOpen(source, IMG_READ_WRITE, nullptr), 19, 9};
        const auto entries = RandomEntries(random, 30, 20, 10);
        std::vector<uint8_t> fast(30, 0), plain(30, 0);
        KrnFaultArmLineNumber(static_cast<int32_t>(random() % 10));
        const int32_t a = kep::ResampleSpan(fast.data() + 29, entries.data(), 0, 29, KEP_TYPE_GRAY8, span);
        const int32_t b = kep::ResampleSpanPlain(plain.data() + 29, entries.data(), 0, 29, KEP_TYPE_GRAY8, span);
        KrnFaultReset();
        EXPECT_EQ(a, b) << trial;
        EXPECT_EQ(fast, plain) << trial;
        ImgClose(span.access);
        ImgDestroy(source);
    }
}

}  // namespace
