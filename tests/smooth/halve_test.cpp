// Halving both ways takes a closed form; it must give the bytes, the step
// calls and the failures of the band walk it stands in for.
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

class Halving : public StoreTest {};

TEST_F(Halving, LinesMatchThePlainFormAtEveryLengthAndLayout) {
    std::mt19937 random(5);
    for (size_t channels : {1u, 3u, 4u})
        for (size_t pixels = 0; pixels < 80; ++pixels) {
            std::vector<uint8_t> top(2 * pixels * channels), bottom(top.size());
            for (auto &b : top) b = static_cast<uint8_t>(random());
            for (auto &b : bottom) b = static_cast<uint8_t>(random());
            std::vector<uint8_t> fast(pixels * channels + 1, 0xEE), plain(fast), narrow(fast);
            HalveLineBytes(fast.data(), top.data(), bottom.data(), pixels, channels);
            HalveLineBytesSse2(narrow.data(), top.data(), bottom.data(), pixels, channels);
            HalveLineBytesPlain(plain.data(), top.data(), bottom.data(), pixels, channels);
            EXPECT_EQ(fast, plain) << channels << " x " << pixels;
            EXPECT_EQ(narrow, plain) << channels << " x " << pixels;
            EXPECT_EQ(fast.back(), 0xEE);
        }
}

TEST_F(Halving, ShuffledTripleLinesMatchThePlainForm) {
    if (!HaveSsse3Halving()) GTEST_SKIP() << "no SSSE3 on this processor";
    std::mt19937 random(6);
    for (size_t pixels = 0; pixels < 90; ++pixels) {
        std::vector<uint8_t> top(6 * pixels), bottom(top.size());
        for (auto &b : top) b = static_cast<uint8_t>(random());
        for (auto &b : bottom) b = static_cast<uint8_t>(pixels % 4 ? random() : 255u);
        std::vector<uint8_t> fast(3 * pixels + 1, 0xEE), plain(fast);
        const size_t shuffled = HalveLineTriplesSsse3(fast.data(), top.data(), bottom.data(), pixels);
        HalveLineBytesPlain(plain.data(), top.data(), bottom.data(), pixels, 3);
        EXPECT_EQ(fast, plain) << pixels;
        EXPECT_EQ(fast.back(), 0xEE);
        if (pixels >= 17) {
            EXPECT_GT(shuffled, 0u) << pixels;
        }
    }
}

// Random bit patterns hold every kind of float: NaNs, infinities, values
// beyond 2^31, subnormals, both zeros.  The lines are joined by values that
// stress the integer forms and the mean's rounding toward zero; in every
// other line length the unusual values are rare, so that long runs of
// ordinary pixels lie between them.
TEST_F(Halving, FloatLinesMatchThePlainForm) {
    std::mt19937 random(11);
    const float specials[] = {2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483520.0f, -3.5f, -2.5f,
                              -1.0f, -0.0f, 0.0f, 1.5f, 16777217.0f, INFINITY, -INFINITY, NAN};
    for (size_t pixels = 0; pixels < 120; ++pixels) {
        const uint32_t spread = pixels % 2 ? 3u : 60u;
        std::vector<float> top(2 * pixels), bottom(top.size());
        for (auto *line : {&top, &bottom})
            for (auto &v : *line) {
                const uint32_t pick = random() % spread;
                if (pick == 0) {
                    const uint32_t bits = random();
                    std::memcpy(&v, &bits, sizeof v);
                } else if (pick == 1) {
                    v = specials[random() % (sizeof specials / sizeof specials[0])];
                } else {
                    v = static_cast<float>(static_cast<int32_t>(random())) / 3.0f;
                }
            }
        std::vector<float> plain(pixels + 1, 7.0f);
        HalveLineFloatPlain(plain.data(), top.data(), bottom.data(), pixels);
        std::vector<void (*)(float *, const float *, const float *, size_t)> variants{HalveLineFloat,
                                                                                    HalveLineFloatSse2};
        if (HaveAvx2Halving()) variants.push_back(HalveLineFloatAvx2);
        // Destinations at every 4-byte offset from a 32-byte boundary, where
        // the stores change kind.
        for (size_t v = 0; v < variants.size(); ++v)
            for (size_t offset = 0; offset < 8; offset += pixels % 2 ? 1 : 3) {
                std::vector<float> room(pixels + 16, 7.0f);
                float *base = room.data();
                while (reinterpret_cast<uintptr_t>(base) % 32) ++base;
                float *fast = base + offset;
                variants[v](fast, top.data(), bottom.data(), pixels);
                EXPECT_EQ(0, std::memcmp(fast, plain.data(), plain.size() * sizeof(float)))
                    << pixels << " variant " << v << " offset " << offset;
            }
    }
}

TEST_F(Halving, BilevelLinesMatchThePlainFormAtEveryOffset) {
    std::mt19937 random(13);
    for (int32_t offset = 0; offset < 8; ++offset)
        for (size_t pixels = 1; pixels < 100; ++pixels) {
            const size_t bytes = (static_cast<size_t>(offset) + 2 * pixels + 7) / 8;
            std::vector<uint8_t> top(bytes), bottom(bytes);
            // Mostly set pixels, so that whole blocks of four occur often.
            for (auto *line : {&top, &bottom})
                for (auto &b : *line) b = static_cast<uint8_t>(random() | random() | (pixels % 5 ? 0u : 0xFFu));
            const size_t outBytes = (pixels + 7) / 8;
            std::vector<uint8_t> fast(outBytes + 1, 0xA5), plain(fast);
            std::vector<uint8_t> scratch(2 * (static_cast<size_t>(offset) + 2 * pixels)), table(pixels);
            HalveLineBits(fast.data(), top.data(), bottom.data(), offset, pixels);
            HalveLineBitsPlain(plain.data(), top.data(), bottom.data(), offset, pixels, scratch.data(),
                               table.data());
            EXPECT_EQ(fast, plain) << offset << " / " << pixels;
            EXPECT_EQ(fast.back(), 0xA5);
        }
}

TEST_F(Halving, WordLinesMatchThePlainForm) {
    std::mt19937 random(9);
    for (size_t pixels = 0; pixels < 80; ++pixels) {
        std::vector<uint16_t> top(2 * pixels), bottom(top.size());
        for (auto &w : top) w = static_cast<uint16_t>(random());
        for (auto &w : bottom) w = static_cast<uint16_t>(pixels % 3 ? random() : 65535u);
        std::vector<uint16_t> fast(pixels + 1, 0xBEEF), plain(fast), narrow(fast);
        HalveLineWords(fast.data(), top.data(), bottom.data(), pixels);
        HalveLineWordsSse2(narrow.data(), top.data(), bottom.data(), pixels);
        HalveLineWordsPlain(plain.data(), top.data(), bottom.data(), pixels);
        EXPECT_EQ(fast, plain) << pixels;
        EXPECT_EQ(narrow, plain) << pixels;
        EXPECT_EQ(fast.back(), 0xBEEF);
    }
}

TEST_F(Halving, ImagesOfEveryTypeMatchTheBandWalk) {
    std::mt19937 random(17);
    for (int trial = 0; trial < 96; ++trial) {
        const int32_t type = std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}[trial % 8];
        const int32_t Wd = 1 + static_cast<int32_t>(random() % 70);
        const int32_t Hd = 1 + static_cast<int32_t>(random() % 20);
        OwnedImage source(RandomBytesImage(type, 2 * Wd, 2 * Hd, static_cast<uint32_t>(trial)));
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
            KrnFaultReset();
            codes[k] = run.code;
            bytes[k] = ImageBytes(run.destination);
        }
        EXPECT_EQ(codes[0], codes[1]) << nth;
        EXPECT_EQ(bytes[0], bytes[1]) << nth;
    }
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
