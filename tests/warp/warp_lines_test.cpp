// The warp's line loop on pictures wider and taller than its buffers and
// blocks (several groups of mapped lines, several groups of blended
// pixels, several spans a line): the bits of a reference walk, the store
// asked for lines at that walk's steps, and a cancel that leaves the lines
// before it.  These pin what a reordering of the loop (for the caches, for
// example) must keep.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kepkrn.h"
#include "test_support.h"
#include "warp/quad_warp.h"
#include "warp/source_lines.h"

namespace {

using kep::Quad;
using kep::SpanEntry;
using kep::WarpJob;
using kep::test::ImageBytes;
using kep::test::MakeImage;
using kep::test::OwnedImage;
using kep::test::ProgressRecorder;
using kep::test::StoreTest;

class WarpLinesTest : public StoreTest {};

// A source of noise (floats: finite values, whose blends every form gives
// alike) and the job of a warp of it into a destination of destWidth x
// destHeight.
constexpr int32_t kWidth = 700, kHeight = 160;

int32_t NoiseSource(int32_t type) {
    std::mt19937 random(static_cast<uint32_t>(type) * 31 + 7);
    return MakeImage(type, kWidth, kHeight, [&](int32_t, uint8_t *line) {
        const size_t bytes = kep::test::LineBytes(type, kWidth);
        if (type == KEP_TYPE_FLOAT) {
            for (size_t k = 0; k < bytes; k += 4) {
                const float f = static_cast<float>(static_cast<int32_t>(random() % 200001) - 100000) / 7.0f;
                std::memcpy(line + k, &f, 4);
            }
        } else {
            for (size_t k = 0; k < bytes; ++k) line[k] = static_cast<uint8_t>(random());
        }
    });
}

WarpJob JobFor(int32_t type, int32_t destWidth, int32_t destHeight) {
    WarpJob job{};
    job.pixelType = type;
    job.sourceWidth = job.frameWidth = kWidth;
    job.sourceHeight = job.frameHeight = kHeight;
    job.destWidth = destWidth;
    job.destHeight = destHeight;
    const int32_t rect[4] = {0, 0, kWidth - 1, kHeight - 1};
    for (int i = 0; i < 4; ++i) job.sourceRect[i] = job.validRect[i] = rect[i];
    return job;
}

const Quad kSource{{{0, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}, {kWidth - 1, 0}}};
// The source turned by about 30 degrees into 700 x 490: each line crosses
// up to 160 source lines.
const Quad kTurned{{{0, 350}, {80, 489}, {686, 139}, {606, 0}}};
// A keystone that the destination clips on the right.
const Quad kKeystone{{{60, 0}, {0, 299}, {760, 299}, {640, 0}}};

// The reference: every line mapped one pixel at a time and blended with a
// store request for every pixel, bottom line first.
void WarpLineByLine(int32_t source, int32_t destination, const Quad &d, const WarpJob &job) {
    kep::WarpState state{};
    ASSERT_EQ(kep::SolveMapping(d.p, kSource.p, 4, &state.map), 0);
    state.source = kep::SpanSource{ImgOpen(source, IMG_READ_WRITE, nullptr), kWidth - 1, kHeight - 1};
    std::vector<SpanEntry> entries(static_cast<size_t>(job.destWidth));
    std::vector<kep::Span> spans(static_cast<size_t>(job.destWidth));
    const size_t pixelBytes = job.pixelType == KEP_TYPE_BILEVEL ? 0 : kep::test::LineBytes(job.pixelType, 1);
    for (int32_t y = job.destHeight - 1; y >= 0; --y) {
        const int32_t count = kep::MapScanLinePlain(state, job, entries.data(), spans.data(), d, y);
        for (int32_t k = 0; k < count; ++k) {
            const kep::Span &span = spans[static_cast<size_t>(k)];
            uint8_t *pixel = ImgLine(destination, y) + static_cast<size_t>(span.xs) * pixelBytes;
            ASSERT_EQ(
                kep::ResampleSpanPlain(pixel, span.entries, span.xe, span.xs, job.pixelType, state.source),
                1);
        }
    }
    ImgClose(state.source.access);
}

TEST_F(WarpLinesTest, TheLineLoopGivesTheBitsOfAPixelByPixelWalk) {
    struct Case {
        const char *name;
        Quad d;
        int32_t destWidth, destHeight;
        int32_t validRect[4];
    };
    // The narrower valid rectangle splits lines into several spans.
    const Case cases[] = {{"turned", kTurned, 700, 490, {0, 0, kWidth - 1, kHeight - 1}},
                          {"keystone", kKeystone, 720, 300, {0, 0, kWidth - 1, kHeight - 1}},
                          {"turned, split", kTurned, 700, 490, {33, 9, 611, 150}}};
    for (int32_t type = KEP_TYPE_BILEVEL; type <= KEP_TYPE_QUAD; ++type) {
        OwnedImage source(NoiseSource(type));
        for (const Case &c : cases) {
            WarpJob job = JobFor(type, c.destWidth, c.destHeight);
            std::memcpy(job.validRect, c.validRect, sizeof job.validRect);
            OwnedImage warped(ImgCreate(c.destWidth, c.destHeight, type, 0));
            OwnedImage reference(ImgCreate(c.destWidth, c.destHeight, type, 0));
            ASSERT_EQ(kep::WarpImage(source.get(), &kSource, warped.get(), &c.d, job, nullptr), 0);
            WarpLineByLine(source.get(), reference.get(), c.d, job);
            EXPECT_EQ(ImageBytes(warped.get()), ImageBytes(reference.get()))
                << "type " << type << ", " << c.name;
        }
    }
}

// The step at which the reference walk makes each of its store line
// requests: the destination line of a line with spans, then each span's
// source lines as a pair moved pixel by pixel asks for them.
std::vector<int32_t> RequestSteps(int32_t source, const Quad &d, const WarpJob &job) {
    kep::WarpState state{};
    EXPECT_EQ(kep::SolveMapping(d.p, kSource.p, 4, &state.map), 0);
    state.source = kep::SpanSource{ImgOpen(source, IMG_READ_WRITE, nullptr), kWidth - 1, kHeight - 1};
    std::vector<SpanEntry> entries(static_cast<size_t>(job.destWidth));
    std::vector<kep::Span> spans(static_cast<size_t>(job.destWidth));
    std::vector<int32_t> steps;
    KrnFaultArm(KRN_FAULT_LINE, INT32_MAX);  // counts the requests, fails none
    for (int32_t i = 0; i < job.destHeight; ++i) {
        const int32_t count =
            kep::MapScanLinePlain(state, job, entries.data(), spans.data(), d, job.destHeight - 1 - i);
        if (count > 0) steps.push_back(i);
        for (int32_t k = 0; k < count; ++k) {
            const kep::Span &span = spans[static_cast<size_t>(k)];
            kep::SourceLines lines;
            for (int32_t n = 0; n <= span.xs - span.xe; ++n) {
                const int32_t before = KrnFaultEvents(KRN_FAULT_LINE);
                const int32_t sy = span.entries[n].sourceY < 0 ? 0 : span.entries[n].sourceY;
                EXPECT_TRUE(lines.MoveTo(sy, state.source));
                steps.insert(steps.end(), static_cast<size_t>(KrnFaultEvents(KRN_FAULT_LINE) - before), i);
            }
        }
    }
    KrnFaultReset();
    ImgClose(state.source.access);
    return steps;
}

TEST_F(WarpLinesTest, TheStoreIsAskedForLinesAtTheStepsOfAPixelByPixelWalk) {
    for (int32_t type : {KEP_TYPE_GRAY8, KEP_TYPE_FLOAT}) {
        OwnedImage source(NoiseSource(type));
        const WarpJob job = JobFor(type, 700, 490);
        const std::vector<int32_t> steps = RequestSteps(source.get(), kTurned, job);
        ASSERT_GT(steps.size(), 1000u);
        // The first requests, the first of every 16th line, a sample of
        // the rest, the last one, and one past it (no failure).
        std::vector<size_t> failing;
        for (size_t n = 1; n <= 40; ++n) failing.push_back(n);
        for (size_t n = 41; n < steps.size(); n += 211) failing.push_back(n);
        for (size_t n = 1; n < steps.size(); ++n)
            if (steps[n] != steps[n - 1] && steps[n] % 16 == 0) failing.push_back(n + 1);
        failing.push_back(steps.size());
        failing.push_back(steps.size() + 1);
        for (size_t n : failing) {
            OwnedImage destination(ImgCreate(700, 490, type, 0));
            ProgressRecorder recorder;
            KrnFaultArm(KRN_FAULT_LINE, static_cast<int32_t>(n));
            const int32_t result =
                kep::WarpImage(source.get(), &kSource, destination.get(), &kTurned, job, recorder.info());
            const int32_t events = KrnFaultEvents(KRN_FAULT_LINE);
            KrnFaultReset();
            if (n > steps.size()) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(static_cast<size_t>(events), steps.size());
                EXPECT_EQ(recorder.steps().size(), 490u);
                continue;
            }
            EXPECT_EQ(result, ERR_NO_ACCESS) << "request " << n;
            EXPECT_EQ(static_cast<size_t>(events), n) << "request " << n;
            // Steps count from a tenth of the lines; the failing line's step
            // was the last one made.
            ASSERT_FALSE(recorder.steps().empty()) << "request " << n;
            EXPECT_EQ(recorder.steps().back(), 490 / 10 + steps[n - 1])
                << "type " << type << ", request " << n;
        }
    }
}

TEST_F(WarpLinesTest, ACancelAtAnyStepKeepsTheLinesBeforeIt) {
    OwnedImage source(NoiseSource(KEP_TYPE_RGB));
    const WarpJob job = JobFor(KEP_TYPE_RGB, 700, 490);
    OwnedImage full(ImgCreate(700, 490, KEP_TYPE_RGB, 0));
    ASSERT_EQ(kep::WarpImage(source.get(), &kSource, full.get(), &kTurned, job, nullptr), 0);
    const std::vector<uint8_t> fullBytes = ImageBytes(full.get());
    const size_t lineBytes = kep::test::LineBytes(KEP_TYPE_RGB, 700);
    for (int32_t cancelAt : {0, 3, 63, 64, 65, 200, 489}) {
        OwnedImage destination(ImgCreate(700, 490, KEP_TYPE_RGB, 0));
        ProgressRecorder recorder;
        int32_t steps = 0;
        recorder.answer = [&](const kep::test::ProgressCall &) { return steps++ == cancelAt ? 1 : 0; };
        EXPECT_EQ(kep::WarpImage(source.get(), &kSource, destination.get(), &kTurned, job, recorder.info()),
                  ERR_CANCELLED);
        EXPECT_EQ(static_cast<int32_t>(recorder.steps().size()), cancelAt + 1);
        const std::vector<uint8_t> bytes = ImageBytes(destination.get());
        for (int32_t y = 0; y < 490; ++y) {
            const bool done = y > 489 - cancelAt;
            const std::vector<uint8_t> line(bytes.begin() + y * lineBytes,
                                            bytes.begin() + (y + 1) * lineBytes);
            const std::vector<uint8_t> expected =
                done ? std::vector<uint8_t>(fullBytes.begin() + y * lineBytes,
                                            fullBytes.begin() + (y + 1) * lineBytes)
                     : std::vector<uint8_t>(lineBytes, 0);
            ASSERT_EQ(line, expected) << "cancel " << cancelAt << ", line " << y;
        }
    }
}

}  // namespace
