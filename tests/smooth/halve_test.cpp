// Halving both ways takes a closed form; it must give the bytes, the step
// calls and the failures of the band walk it stands in for.  Each layout's
// line forms are tested with their table (tests/kernels/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/halve_image.h"
#include "smooth_test_util.h"

namespace kep::test {
namespace {

// Runs two ways of computing the same half-size result and requires equal bytes, so no expected
// pixels are written out by hand. The first test compares line routines on raw bit buffers; the
// others run whole drivers on stored images, with AreaAverageScaleImageWide as the reference.
// Pixels come from fixed seeds, so a failure repeats on the next run. The last test also compares
// what each driver leaves behind when it is stopped early.
class Halving : public StoreTest {};

TEST_F(Halving, BilevelLinesMatchThePlainFormAtEveryOffset) {
    std::mt19937 random(13);
    for (int32_t offset = 0; offset < 8; ++offset)
        for (size_t pixels = 1; pixels < 100; ++pixels) {
            // Two source bits per output pixel plus the leading offset, rounded up to whole bytes:
            // offset 3 and 5 pixels need 13 bits, so 2 bytes.
            const size_t bytes = (static_cast<size_t>(offset) + 2 * pixels + 7) / 8;
            std::vector<uint8_t> top(bytes), bottom(bytes);
            // Mostly set pixels, so that whole blocks of four occur often.
            for (auto *line : {&top, &bottom})
                for (auto &b : *line)
                    b = static_cast<uint8_t>(random() | random() | (pixels % 5 ? 0u : 0xFFu));
            const size_t outBytes = (pixels + 7) / 8;
            // The extra last byte is a guard. Both buffers start with the same filling, so bits
            // that neither form writes compare equal.
            std::vector<uint8_t> fast(outBytes + 1, 0xA5), plain(fast);
            std::vector<uint8_t> scratch(2 * (static_cast<size_t>(offset) + 2 * pixels)), table(pixels);
            HalveLineBits(fast.data(), top.data(), bottom.data(), offset, pixels);
            HalveLineBitsPlain(plain.data(), top.data(), bottom.data(), offset, pixels, scratch.data(),
                               table.data());
            EXPECT_EQ(fast, plain) << offset << " / " << pixels;
            // Checked separately because the comparison above would still pass if both forms
            // overran in the same way.
            EXPECT_EQ(fast.back(), 0xA5);
        }
}

TEST_F(Halving, ImagesOfEveryTypeMatchTheBandWalk) {
    std::mt19937 random(17);
    for (int trial = 0; trial < 96; ++trial) {
        const int32_t type = std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}[trial % 8];
        const int32_t Wd = 1 + static_cast<int32_t>(random() % 70);
        const int32_t Hd = 1 + static_cast<int32_t>(random() % 20);
        OwnedImage source(RandomBytesImage(type, 2 * Wd, 2 * Hd, static_cast<uint32_t>(trial)));
        // Sizes that did not count as an exact halving would leave the closed form untested, so
        // the trial stops here.
        ASSERT_TRUE(HalvesExactly(type, 2 * Wd, 2 * Hd, Wd, Hd));
        DriverResult fast = RunDriver(AreaAverageScaleImage, source, Wd, Hd);
        DriverResult walk = RunDriver(AreaAverageScaleImageWide, source, Wd, Hd);
        ASSERT_EQ(fast.code, 0);
        ASSERT_EQ(walk.code, 0);
        EXPECT_EQ(ImageBytes(fast.destination), ImageBytes(walk.destination)) << "type " << type;
    }
}

TEST_F(Halving, BilevelWindowsAtEveryBitOffset) {
    for (int32_t left = 0; left < 8; ++left) {
        OwnedImage frame(RandomBytesImage(0, left + 30, 18, uint32_t(60 + left)));
        const int32_t rect[4] = {left, 0, left + 25, 17};
        ASSERT_EQ(ImgSetInfo(frame, IMG_INFO_SET_RECT, 0, 0, const_cast<int32_t *>(rect)), 0);
        DriverResult fast = RunDriver(AreaAverageScaleImage, frame, 13, 9, nullptr, left);
        DriverResult walk = RunDriver(AreaAverageScaleImageWide, frame, 13, 9, nullptr, left);
        EXPECT_EQ(ImageBytes(fast.destination), ImageBytes(walk.destination)) << left;
    }
}

// The same failure at the same point gives the same code and the same
// lines written before it.
TEST_F(Halving, FailuresAndCancellationMatchTheBandWalk) {
    OwnedImage source(RandomBytesImage(1, 12, 10, 3));
    for (int32_t nth = 1; nth <= 12; ++nth) {
        int32_t codes[2];
        std::vector<uint8_t> bytes[2];
        const SmoothDriver drivers[2] = {AreaAverageScaleImage, AreaAverageScaleImageWide};
        for (int k = 0; k < 2; ++k) {
            KrnFaultArm(KRN_FAULT_LINE, nth);
            DriverResult run = RunDriver(drivers[k], source, 6, 5);
            // Disarmed before the destination is read back, so that a fault still pending cannot
            // strike ImageBytes or the next driver's run.
            KrnFaultReset();
            codes[k] = run.code;
            bytes[k] = ImageBytes(run.destination);
        }
        EXPECT_EQ(codes[0], codes[1]) << nth;
        EXPECT_EQ(bytes[0], bytes[1]) << nth;
    }
    // The destination has 5 lines, so the stops 0 to 4 cancel once at each of them.
    for (int32_t stop = 0; stop < 5; ++stop) {
        std::vector<ProgressCall> calls[2];
        const SmoothDriver drivers[2] = {AreaAverageScaleImage, AreaAverageScaleImageWide};
        for (int k = 0; k < 2; ++k) {
            ProgressRecorder progress;
            progress.answer = [stop](const ProgressCall &call) { return call.first == stop ? 1 : 0; };
            EXPECT_EQ(RunDriver(drivers[k], source, 6, 5, progress.info()).code, ERR_CANCELLED);
            calls[k] = progress.calls;
        }
        EXPECT_EQ(calls[0], calls[1]);
    }
}

}  // namespace
}  // namespace kep::test
