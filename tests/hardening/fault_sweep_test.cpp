// Fails the 1st, 2nd, ... Nth allocation, image creation, access, line and
// memory block of every operation on every pixel type in turn, until the
// operation runs untouched, and checks each time that the result is a
// documented code, that an end call follows every start call, and that the
// store holds exactly the images it held before.
#include <gtest/gtest.h>

#include <set>

#include "operations.h"
#include "test_support.h"

namespace {

using kep::test::AllOperations;
using kep::test::PatternSource;
using kep::test::ProgressRecorder;

const int32_t kKinds[] = {KRN_FAULT_HEAP, KRN_FAULT_IMAGE_CREATE, KRN_FAULT_ACCESS, KRN_FAULT_LINE,
                          KRN_FAULT_MEMBLOCK};
const char *kKindNames[] = {"heap", "image", "access", "line", "memblock"};

// What an operation may answer when a resource fails: no memory, no access,
// a refused destination (rotation), a mapping that needs its matrix, or a
// file-format status passed through.
bool Documented(int32_t result) {
    static const std::set<int32_t> codes = {ERR_NO_MEMORY, ERR_NO_ACCESS, ERR_CANNOT_ROTATE,
                                            ERR_NO_MAPPING, ERR_BAD_PARAMETER};
    return codes.count(result) || (result > -600 && result < -400) || result < -900;
}

class FaultSweep : public kep::test::StoreTest {};

TEST_F(FaultSweep, EveryFailurePointCleansUp) {
    for (const auto &op : AllOperations()) {
        for (int32_t type : op.types) {
            int32_t source = PatternSource(type);
            ASSERT_GE(source, 0);
            int32_t points = 0;
            for (size_t k = 0; k < std::size(kKinds); ++k) {
                for (int32_t nth = 1;; ++nth) {
                    SCOPED_TRACE(op.name + " type " + std::to_string(type) + " " + kKindNames[k] +
                                 " #" + std::to_string(nth));
                    ASSERT_LT(nth, 20000) << "the operation never stopped failing";
                    int32_t before = ImgImagesAlive();
                    ProgressRecorder progress;
                    KrnFaultArm(kKinds[k], nth);
                    int32_t result = op.run(source, progress.info());
                    bool fired = KrnFaultFired(kKinds[k]) != 0;
                    KrnFaultReset();
                    EXPECT_EQ(progress.count(KEP_PROGRESS_START), progress.count(KEP_PROGRESS_END));
                    if (result >= 0 && op.made) ImgDestroy(result);
                    EXPECT_EQ(ImgImagesAlive(), before);
                    if (!fired) {
                        EXPECT_GE(result, 0) << "fails without a fault";
                        break;
                    }
                    ++points;
                    if (result < 0) {
                        EXPECT_TRUE(Documented(result)) << "result " << result;
                    }
                }
            }
            RecordProperty(op.name + "_type" + std::to_string(type) + "_failure_points", points);
            ImgDestroy(source);
        }
    }
}

}  // namespace
