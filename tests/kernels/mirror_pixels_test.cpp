// The reversed copy's tables (kernels/mirror/pixels.h): every row the
// processor allows gives the copy reversed in place, for every pixel size,
// on lines allocated at their exact sizes (so that a read or write past a
// line shows under the address sanitizer); the choice takes the last row
// each processor level allows.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/line_reversal.h"
#include "interfaces/cpu_features.h"
#include "kernels/mirror/pixels.h"
#include "table_checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A pixel type of each size, for the in-place reversal.
const int32_t kTypeOfSize[5] = {0, 1, 6, 3, 7};

TEST(MirrorPixels, EveryRowGivesTheReversalInPlace) {
    std::mt19937 random(1001);
    for (size_t size = 1; size <= 4; ++size) {
        size_t rows = 0;
        const kep::MirrorForm *forms = kep::MirrorForms(size, &rows);
        // Every count below two of the widest step (32 pixels), then long lines.
        for (uint32_t round = 0; round < 140; ++round) {
            const uint32_t count = round < 100 ? round
                                               : std::uniform_int_distribution<uint32_t>(101, 5000)(random);
            Bytes source(count * size);
            for (uint8_t &b : source) b = static_cast<uint8_t>(random());
            Bytes expected = source;
            kep::ReversePixels(kTypeOfSize[size], expected.data(), count);
            for (size_t i = 0; i < rows; ++i) {
                if (forms[i].level > kep::CpuLevelInUse()) continue;
                Bytes out(count * size);
                forms[i].run(out.data(), source.data(), count);
                ASSERT_EQ(out, expected) << "size " << size << " count " << count << " " << forms[i].name;
            }
        }
    }
}

TEST(MirrorPixels, TheChoiceIsTheLastRowTheLevelAllows) {
    const kep::MirrorLine line{640};
    for (size_t size = 1; size <= 4; ++size) {
        size_t rows = 0;
        const kep::MirrorForm *forms = kep::MirrorForms(size, &rows);
        for (kep::CpuLevel level : kep_tests::kLevels) {
            size_t last = 0;
            for (size_t i = 0; i < rows; ++i)
                if (forms[i].level <= level) last = i;
            EXPECT_EQ(&kep::ChooseMirror(size, line, level), &forms[last])
                << "size " << size << " at " << kep::CpuLevelName(level);
        }
    }
}

}  // namespace
