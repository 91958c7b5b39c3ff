// Fails the 1st, 2nd, ... Nth heap allocation, image creation, access, line,
// memory block and bitmap lock of every operation on every pixel type, on a
// source at the origin and on a windowed one, until the operation runs
// untouched.  Each time: the result is a code the operation documents for a
// failing resource, or, when the operation got round the failure, the very
// image of an untouched run; every start call has its end call; and the
// store and the heap hold exactly what they held before.
//
// Each operation is one test; it records its count of failure points
// ("failure_points" and one property per kind) and prints a summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "kepffl.h"
#include "operations.h"
#include "test_support.h"

namespace kep::test {

void PrintTo(const Operation &op, std::ostream *out) { *out << op.name; }

namespace {

struct Kind {
    int32_t code;
    const char *name;
};
const Kind kKinds[] = {{KRN_FAULT_HEAP, "heap"},         {KRN_FAULT_IMAGE_CREATE, "image"},
                       {KRN_FAULT_ACCESS, "access"},     {KRN_FAULT_LINE, "line"},
                       {KRN_FAULT_MEMBLOCK, "memblock"}, {KRN_FAULT_GLOBAL_LOCK, "lock"}};

// No operation on these small sources comes near this many events of one
// kind; reaching it means that a fault keeps the operation from finishing.
constexpr int32_t kMaxEvents = 20000;

// What is alive in the store and the heap.
struct Census {
    int32_t images = ImgImagesAlive(), accesses = ImgAccessesAlive(), blocks = ImgMemBlocksAlive(),
            heap = KrnHeapBlocksAlive();
    bool operator==(const Census &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Census &c) {
    return out << c.images << " images, " << c.accesses << " accesses, " << c.blocks << " store blocks, "
               << c.heap << " heap blocks";
}

class FaultSweep : public StoreTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(FaultSweep, EveryFailurePointCleansUp) {
    const Operation &op = GetParam();
    std::vector<int32_t> documented = {ERR_NO_MEMORY, ERR_NO_ACCESS};
    documented.insert(documented.end(), op.failureCodes.begin(), op.failureCodes.end());
    int32_t points[std::size(kKinds)] = {};
    std::map<int32_t, uint64_t> atOrigin;  // untouched results by type

    for (int32_t type : op.types) {
        for (bool windowed : {false, true}) {
            const std::string where =
                std::string(" type ") + std::to_string(type) + (windowed ? " windowed" : " at the origin");
            int32_t source = PatternSource(type, 37, 23, windowed);
            ASSERT_GE(source, 0);
            const Call call = op.bind(source);

            int32_t untouched = call(nullptr);
            if (untouched == int32_t{ERR_FILE_STATUS_BASE} + FFL_ERR_FORMAT) {
                ImgDestroy(source);
                GTEST_SKIP() << "the format module is not built here";
            }
            ASSERT_GE(untouched, 0) << op.name << where << " fails without a fault: " << untouched;
            const uint64_t expected = Checksum(untouched);
            ImgDestroy(untouched);
            if (windowed) {
                EXPECT_EQ(expected, atOrigin[type])
                    << op.name << where << ": the window is not read as its pixels";
            } else {
                atOrigin[type] = expected;
            }

            for (size_t k = 0; k < std::size(kKinds); ++k) {
                for (int32_t nth = 1;; ++nth) {
                    SCOPED_TRACE(op.name + where + ", " + kKinds[k].name + " #" + std::to_string(nth));
                    ASSERT_LT(nth, kMaxEvents) << "the operation never stopped failing";
                    const Census before;
                    int32_t result, fired;
                    {
                        ProgressRecorder progress;
                        KrnFaultArm(kKinds[k].code, nth);
                        result = call(progress.info());
                        fired = KrnFaultFired(kKinds[k].code);
                        KrnFaultReset();
                        EXPECT_EQ(progress.count(KEP_PROGRESS_START), progress.count(KEP_PROGRESS_END));
                    }
                    if (result >= 0) {
                        EXPECT_EQ(Checksum(result), expected) << "a success unlike the untouched run";
                        ImgDestroy(result);
                    } else {
                        EXPECT_TRUE(fired) << "failed with " << result << " before the fault";
                        EXPECT_TRUE(std::find(documented.begin(), documented.end(), result) !=
                                    documented.end())
                            << "result " << result << " is not a documented failure";
                    }
                    EXPECT_EQ(Census{}, before) << "left behind";
                    if (!fired) break;
                    ++points[k];
                }
            }
            ImgDestroy(source);
        }
    }

    int32_t total = 0;
    std::string byKind;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        total += points[k];
        RecordProperty(std::string(kKinds[k].name) + "_points", points[k]);
        byKind += std::string(k ? ", " : "") + kKinds[k].name + " " + std::to_string(points[k]);
    }
    RecordProperty("failure_points", total);
    std::printf("[ sweep    ] %-22s %6d failure points (%s)\n", op.name.c_str(), total, byKind.c_str());
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, ::testing::ValuesIn(AllOperations()),
                         [](const ::testing::TestParamInfo<Operation> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace kep::test
