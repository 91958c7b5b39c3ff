// The orientation codes 1 ... 6 of the engine: worked examples, the closed
// form of every code for every pixel type, inverse pairs, strips, bilevel
// rectangles that start inside a byte, failure paths and clean-up.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/bilevel_pixels.h"
#include "engine/engine.h"
#include "engine/line_reversal.h"
#include "engine_test_util.h"
#include "kepcnv.h"

namespace kep::test {
namespace {

constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kCodes[] = {1, 2, 3, 4, 5, 6};

// Every pixel of `result` against the closed form of `code` on `source`.
void ExpectOriented(int32_t source, int32_t result, int32_t code) {
    ImageInfo in = InfoOf(source), out = InfoOf(result);
    ASSERT_EQ(out.type, in.type);
    ASSERT_EQ(out.width, Transposes(code) ? in.height : in.width);
    ASSERT_EQ(out.height, Transposes(code) ? in.width : in.height);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            auto [sx, sy] = OrientedSourcePixel(code, x, y, in.width, in.height);
            ASSERT_EQ(PixelAt(result, x, y), PixelAt(source, sx, sy))
                << "type " << in.type << " code " << code << " at " << x << ", " << y;
        }
}

// ---- Line reversal and single bilevel pixels ------------------------------------

TEST(LineReversal, EveryPrimitiveReversesWholePixels) {
    struct Primitive {
        void (*reverse)(uint8_t *, uint32_t);
        size_t size;
    };
    const Primitive primitives[] = {
        {ReverseGray8, 1}, {ReverseGray16, 2}, {ReverseRgb, 3}, {ReverseQuad, 4}, {ReverseFloat, 4}};
    for (const Primitive &primitive : primitives)
        for (uint32_t count = 0; count <= 9; ++count) {
            // One spare pixel on each side shows a write outside the line.
            std::vector<uint8_t> line((count + 2) * primitive.size);
            for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i + 1);
            std::vector<uint8_t> expected = line;
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(&expected[(1 + i) * primitive.size], &line[(count - i) * primitive.size],
                            primitive.size);
            primitive.reverse(line.data() + primitive.size, count);
            EXPECT_EQ(line, expected) << "pixel size " << primitive.size << ", count " << count;
        }
}

TEST(LineReversal, UnalignedWordsAndLongs) {
    alignas(8) uint8_t line[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ReverseFloat(line + 1, 2);
    const uint8_t longs[11] = {0, 5, 6, 7, 8, 1, 2, 3, 4, 9, 10};
    EXPECT_EQ(0, std::memcmp(line, longs, sizeof line));
    ReverseGray16(line + 3, 3);
    const uint8_t words[11] = {0, 5, 6, 3, 4, 1, 2, 7, 8, 9, 10};
    EXPECT_EQ(0, std::memcmp(line, words, sizeof line));
}

TEST(BilevelPixels, SetAndGetTouchOneBit) {
    uint8_t line[2] = {0xFF, 0xFF};
    SetBilevelPixel(line, 9, 0);
    EXPECT_EQ(line[0], 0xFF);
    EXPECT_EQ(line[1], 0xBF);
    SetBilevelPixel(line, 9, 7);
    EXPECT_EQ(line[1], 0xFF);
    const uint8_t byte = 0x80;
    EXPECT_EQ(GetBilevelPixel(&byte, 0), 255);
    EXPECT_EQ(GetBilevelPixel(&byte, 1), 0);
}

// ---- Worked examples --------------------------------------------------------------

class Orientation : public StoreTest {};

TEST_F(Orientation, ThreeByTwoGrayForEveryCode) {
    // a b c / d e f
    const uint8_t a = 10, b = 20, c = 30, d = 40, e = 50, f = 60;
    ScopedImage source(MakeImage(1, 3, 2, [&](int32_t y, uint8_t *line) {
        const uint8_t rows[2][3] = {{a, b, c}, {d, e, f}};
        std::memcpy(line, rows[y], 3);
    }));
    struct Case {
        int32_t code, width, height;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {1, 3, 2, {c, b, a, f, e, d}}, {2, 3, 2, {d, e, f, a, b, c}}, {3, 2, 3, {a, d, b, e, c, f}},
        {4, 2, 3, {c, f, b, e, a, d}}, {5, 2, 3, {d, a, e, b, f, c}}, {6, 3, 2, {f, e, d, c, b, a}},
    };
    for (const Case &item : cases) {
        ScopedImage result(KepOrient(source, item.code, nullptr));
        ASSERT_GE(result.get(), 0) << "code " << item.code;
        ImageInfo info = InfoOf(result);
        EXPECT_EQ(info.width, item.width);
        EXPECT_EQ(info.height, item.height);
        EXPECT_EQ(ImageBytes(result), item.pixels) << "code " << item.code;
    }
}

TEST_F(Orientation, OneByOneIsCopiedByEveryCode) {
    for (int32_t type : kTypes) {
        ScopedImage source(RandomImage(type, 1, 1, 7u + static_cast<uint32_t>(type)));
        for (int32_t code : {1, 2, 3, 4, 5, 6, 21}) {
            ScopedImage result(KepOrient(source, code, nullptr));
            ASSERT_GE(result.get(), 0);
            ImageInfo info = InfoOf(result);
            EXPECT_EQ(info.width, 1);
            EXPECT_EQ(info.height, 1);
            EXPECT_EQ(PixelAt(result, 0, 0), PixelAt(source, 0, 0)) << "type " << type << " code " << code;
        }
        ScopedImage resized(KepScale(source, 1, 1, 0, nullptr));
        ASSERT_GE(resized.get(), 0);
        EXPECT_EQ(PixelAt(resized, 0, 0), PixelAt(source, 0, 0)) << "type " << type;
    }
}

// ---- Closed forms and inverses ----------------------------------------------------

TEST_F(Orientation, EveryCodeMatchesItsClosedFormForEveryType) {
    const std::array<std::pair<int32_t, int32_t>, 4> sizes{{{13, 7}, {7, 13}, {1, 9}, {17, 1}}};
    uint32_t seed = 1;
    for (int32_t type : kTypes)
        for (auto [width, height] : sizes) {
            ScopedImage source(RandomImage(type, width, height, seed++));
            for (int32_t code : kCodes) {
                ScopedImage result(KepOrient(source, code, nullptr));
                ASSERT_GE(result.get(), 0);
                ExpectOriented(source, result, code);
            }
        }
}

TEST_F(Orientation, InversePairsGiveBackTheSource) {
    struct Pair {
        int32_t first, second;
    };
    const Pair pairs[] = {{4, 5}, {5, 4}, {3, 3}, {1, 1}, {2, 2}, {6, 6}};
    uint32_t seed = 100;
    for (int32_t type : kTypes) {
        ScopedImage source(RandomImage(type, 19, 6, seed++));
        for (const Pair &pair : pairs) {
            ScopedImage once(KepOrient(source, pair.first, nullptr));
            ScopedImage twice(KepOrient(once, pair.second, nullptr));
            ASSERT_GE(twice.get(), 0);
            EXPECT_EQ(ImageBytes(twice), ImageBytes(source))
                << "type " << type << ": code " << pair.first << " then " << pair.second;
        }
    }
}

// Sub-rectangles: line y of the source is line y of its rectangle, and a
// bilevel rectangle starting at column 11 starts at bit 3 of its first byte.
TEST_F(Orientation, RectangleInsideAWiderImage) {
    struct Case {
        int32_t type, left, top, width, height;
    };
    const Case cases[] = {
        {0, 11, 2, 20, 5},  // p = 3, the rectangle spans four bytes
        {0, 11, 0, 3, 4},   // p = 3, inside one byte
        {0, 15, 1, 9, 3},   // p = 7
        {1, 5, 1, 9, 4},   {3, 3, 2, 6, 5}, {4, 1, 3, 7, 2}, {5, 2, 0, 5, 6}, {7, 4, 4, 3, 3},
    };
    uint32_t seed = 300;
    for (const Case &item : cases) {
        ScopedImage source(RandomImage(item.type, 48, 10, seed++));
        int32_t rect[4] = {item.left, item.top, item.left + item.width - 1, item.top + item.height - 1};
        ASSERT_EQ(ImgSetInfo(source, IMG_INFO_SET_RECT, 0, 0, rect), 0);
        for (int32_t code : kCodes) {
            ScopedImage result(KepOrient(source, code, nullptr));
            ASSERT_GE(result.get(), 0);
            ExpectOriented(source, result, code);
        }
    }
}

TEST_F(Orientation, AlignedSourceGivesAlignedDestinationWithTheSamePixels) {
    uint32_t seed = 500;
    for (int32_t type : kTypes) {
        ScopedImage source(RandomImage(type, 21, 5, seed++, IMG_FLAG_ALIGNED));
        for (int32_t code : kCodes) {
            ScopedImage result(KepOrient(source, code, nullptr));
            ASSERT_GE(result.get(), 0);
            EXPECT_NE(ImgQueryMode(result), 0);
            ExpectOriented(source, result, code);
        }
        ScopedImage plain(RandomImage(type, 3, 3, seed++));
        ScopedImage result(KepOrient(plain, 4, nullptr));
        EXPECT_EQ(ImgQueryMode(result), 0);
    }
}

TEST_F(Orientation, FloatRecordIsCopied) {
    ScopedImage source(RandomImage(5, 4, 3, 9));
    uint8_t record[IMG_FLOAT_RECORD_BYTES];
    for (int i = 0; i < IMG_FLOAT_RECORD_BYTES; ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
    ImgSetInfo(source, IMG_INFO_SET_FLOAT_RECORD, 0, 0, record);
    for (int32_t code : {1, 4, 21}) {
        ScopedImage result(KepOrient(source, code, nullptr));
        uint8_t copied[IMG_FLOAT_RECORD_BYTES] = {};
        ImgGetInfo(result, IMG_INFO_FLOAT_RECORD, 0, 0, copied);
        EXPECT_EQ(0, std::memcmp(copied, record, sizeof record)) << "code " << code;
    }
}

// ---- Strips ---------------------------------------------------------------------------

// Sources taller than one strip: a 64 KB strip holds 65 lines of 1,000
// bytes, 7 unpacked bilevel lines of 9,000 pixels, 7 RGB lines of 3,000.
TEST_F(Orientation, SourceTallerThanTheStrip) {
    struct Case {
        int32_t type, width, height;
    };
    const Case cases[] = {{1, 1000, 200}, {0, 9000, 30}, {3, 3000, 16}};
    uint32_t seed = 700;
    for (const Case &item : cases) {
        ScopedImage source(RandomImage(item.type, item.width, item.height, seed++));
        for (int32_t code : {3, 4, 5}) {
            ProgressRecorder progress;
            ScopedImage result(KepOrient(source, code, progress.info()));
            ASSERT_GE(result.get(), 0);
            ExpectOriented(source, result, code);
            std::vector<int32_t> expected(static_cast<size_t>(item.height));
            for (int32_t y = 0; y < item.height; ++y) expected[static_cast<size_t>(y)] = y;
            EXPECT_EQ(progress.steps(), expected);
            ASSERT_GE(progress.calls.size(), 2u);
            EXPECT_EQ(progress.calls[1], (ProgressCall{KEP_PROGRESS_RANGE, 0, item.height - 1, 0}));
        }
    }
}

// Every strip sweeps the destination once: the lines fetched are the source
// lines once each and the destination lines once per strip of 256 source
// lines.  Strips are read
// where the store keeps them, so a strip buffer shrunk by one or two failed
// allocations changes neither that count nor the image.
TEST_F(Orientation, StripsSweepTheDestinationOncePer256Lines) {
    ScopedImage source(RandomImage(1, 100, 1300, 11));
    ScopedImage reference(KepOrient(source, 5, nullptr));
    ExpectOriented(source, reference, 5);
    for (int32_t failingAllocation : {0, 2, 3}) {
        KrnFaultReset();
        KrnFaultArmLineNumber(65000);  // never fires; keeps lines counted
        if (failingAllocation) KrnFaultArm(KRN_FAULT_HEAP, failingAllocation);
        ScopedImage result(KepOrient(source, 5, nullptr));
        int32_t lines = KrnFaultEvents(KRN_FAULT_LINE);
        KrnFaultReset();
        ASSERT_GE(result.get(), 0) << failingAllocation;
        EXPECT_EQ(lines, 1300 + (1300 + 255) / 256 * 100) << failingAllocation;
        EXPECT_EQ(ImageBytes(result), ImageBytes(reference)) << failingAllocation;
    }
}

// A 3-byte line of 22,000 pixels is 66,000 bytes, more than 64 KB: the strip
// then holds exactly one line.
TEST_F(Orientation, LinesLongerThanSixtyFourKilobytes) {
    ScopedImage source(RandomImage(3, 22000, 3, 13));
    for (int32_t code : {3, 4, 5}) {
        ScopedImage result(KepOrient(source, code, nullptr));
        ASSERT_GE(result.get(), 0);
        ExpectOriented(source, result, code);
    }
    ScopedImage bilevel(RandomImage(0, 65530, 2, 14));  // 65,537 bytes unpacked
    ScopedImage turned(KepOrient(bilevel, 4, nullptr));
    ScopedImage back(KepOrient(turned, 5, nullptr));
    EXPECT_EQ(ImageBytes(back), ImageBytes(bilevel));
}

TEST_F(Orientation, StripGivesUpWhenShrinkingNoLongerHoldsALine) {
    struct Case {
        int32_t width;  // 3 bytes a pixel
        bool succeeds;
    };
    const Case cases[] = {{20000, true}, {21000, false}, {22000, false}};
    for (const Case &item : cases) {
        ScopedImage source(RandomImage(3, item.width, 2, 15));
        ProgressRecorder progress;
        KrnFaultArm(KRN_FAULT_HEAP, 2);  // the job is the first block, the strip next
        ScopedImage result(KepOrient(source, 3, progress.info()));
        KrnFaultReset();
        if (item.succeeds) {
            ASSERT_GE(result.get(), 0);
            ExpectOriented(source, result, 3);
        } else {
            EXPECT_EQ(result.get(), ERR_NO_MEMORY) << "width " << item.width;
            EXPECT_TRUE(progress.calls.empty());
        }
    }
}

// ---- Progress, failures and clean-up ------------------------------------------------

// Cancelling at any line: the lines before it were reported once each, the
// line itself got its step call, nothing is left behind.
TEST_F(Orientation, CancelAtAnyLine) {
    ScopedImage source(RandomImage(1, 700, 200, 17));  // 93 lines a strip
    for (int32_t code : {1, 2, 3, 4, 5, 6, 21})
        for (int32_t stopAt : {0, 1, 92, 93, 150, 199}) {
            ProgressRecorder progress(77);
            progress.answer = [&](const ProgressCall &call) {
                return call.kind == KEP_PROGRESS_STEP && call.first == stopAt ? 1 : 0;
            };
            int32_t images = ImgImagesAlive();
            EXPECT_EQ(KepOrient(source, code, progress.info()), ERR_CANCELLED);
            EXPECT_EQ(ImgImagesAlive(), images);
            std::vector<int32_t> steps(static_cast<size_t>(stopAt) + 1);
            for (int32_t y = 0; y <= stopAt; ++y) steps[static_cast<size_t>(y)] = y;
            EXPECT_EQ(progress.steps(), steps) << "code " << code;
            ASSERT_GE(progress.calls.size(), 3u);
            EXPECT_EQ(progress.calls.front(), (ProgressCall{KEP_PROGRESS_START, 0, 0, 77}));
            EXPECT_EQ(progress.calls[1], (ProgressCall{KEP_PROGRESS_RANGE, 0, 199, 0}));
            EXPECT_EQ(progress.calls.back(), (ProgressCall{KEP_PROGRESS_END, 0, 0, 0}));
            EXPECT_EQ(progress.count(KEP_PROGRESS_END), 1);
        }
}

// Any answer but exactly 1 lets the work go on.
TEST_F(Orientation, OnlyOneStops) {
    ScopedImage source(RandomImage(6, 5, 4, 19));
    ScopedImage reference(KepOrient(source, 6, nullptr));
    ProgressRecorder progress;
    progress.answer = [](const ProgressCall &call) { return call.kind == KEP_PROGRESS_STEP ? -1 : 1; };
    ScopedImage result(KepOrient(source, 6, progress.info()));
    ASSERT_GE(result.get(), 0);
    EXPECT_EQ(ImageBytes(result), ImageBytes(reference));
    EXPECT_EQ(progress.count(KEP_PROGRESS_STEP), 4);
}

struct FaultCase {
    int32_t code, kind, nth, expected;
    bool reports;  // whether the start call was reached
};

// The job is heap block 1 and the strip or scratch line block 2; the source
// lines and destination lines are fetched as each code's loop says.
TEST_F(Orientation, FailuresLeaveNothingBehind) {
    ScopedImage source(RandomImage(3, 6, 4, 21));  // 24-byte lines
    const FaultCase cases[] = {
        {1, KRN_FAULT_HEAP, 1, ERR_NO_MEMORY, false},
        {1, KRN_FAULT_HEAP, 2, ERR_NO_MEMORY, false},
        {2, KRN_FAULT_HEAP, 2, ERR_NO_MEMORY, false},
        {21, KRN_FAULT_HEAP, 2, ERR_NO_MEMORY, false},
        {4, KRN_FAULT_HEAP, 1, ERR_NO_MEMORY, false},
        {1, KRN_FAULT_IMAGE_CREATE, 1, ERR_NO_MEMORY, false},
        {5, KRN_FAULT_IMAGE_CREATE, 1, ERR_NO_MEMORY, false},
        {1, KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS, false},
        {3, KRN_FAULT_ACCESS, 1, ERR_NO_ACCESS, false},
        {1, KRN_FAULT_LINE, 1, ERR_NO_ACCESS, true},   // source line 0
        {1, KRN_FAULT_LINE, 2, ERR_NO_ACCESS, true},   // destination line 0
        {6, KRN_FAULT_LINE, 4, ERR_NO_ACCESS, true},   // destination line 2
        {4, KRN_FAULT_LINE, 3, ERR_NO_ACCESS, true},   // source line 2
        {4, KRN_FAULT_LINE, 5, ERR_NO_ACCESS, true},   // first destination line
        {5, KRN_FAULT_LINE, 10, ERR_NO_ACCESS, true},  // last destination line
        {21, KRN_FAULT_LINE, 2, ERR_NO_ACCESS, true},
    };
    for (const FaultCase &item : cases) {
        ProgressRecorder progress;
        KrnFaultArm(item.kind, item.nth);
        int32_t result = KepOrient(source, item.code, progress.info());
        bool fired = KrnFaultFired(item.kind);
        KrnFaultReset();
        EXPECT_TRUE(fired);
        EXPECT_EQ(result, item.expected) << "code " << item.code << " fault " << item.kind << "/" << item.nth;
        if (result >= 0) ImgDestroy(result);
        if (item.reports) {
            EXPECT_EQ(progress.count(KEP_PROGRESS_START), 1);
            EXPECT_EQ(progress.count(KEP_PROGRESS_RANGE), 1);
            EXPECT_EQ(progress.count(KEP_PROGRESS_END), 1);
            EXPECT_EQ(progress.calls.back().kind, KEP_PROGRESS_END);
        } else {
            EXPECT_TRUE(progress.calls.empty()) << "code " << item.code;
        }
    }
}

// At the end call the access is closed, but the buffers and a failed
// destination are still there: they go after it, the destination last.
TEST_F(Orientation, EndCallComesAfterCloseAndBeforeFreeAndDestroy) {
    ScopedImage source(RandomImage(1, 8, 8, 23));
    for (int32_t code : {1, 4, 21})
        for (bool cancel : {false, true}) {
            int32_t images = ImgImagesAlive(), accesses = ImgAccessesAlive();
            int32_t heap = KrnHeapBlocksAlive();
            ProgressRecorder progress;
            int32_t imagesAtEnd = -1, accessesAtEnd = -1, heapAtEnd = -1;
            progress.answer = [&](const ProgressCall &call) {
                if (call.kind == KEP_PROGRESS_END) {
                    imagesAtEnd = ImgImagesAlive();
                    accessesAtEnd = ImgAccessesAlive();
                    heapAtEnd = KrnHeapBlocksAlive();
                }
                return cancel && call.kind == KEP_PROGRESS_STEP && call.first == 3 ? 1 : 0;
            };
            ScopedImage result(KepOrient(source, code, progress.info()));
            EXPECT_EQ(result.get() >= 0, !cancel);
            EXPECT_EQ(imagesAtEnd, images + 1);
            EXPECT_EQ(accessesAtEnd, accesses);
            EXPECT_EQ(heapAtEnd, heap + 2);  // the job and the strip or scratch line
        }
}

// ---- The engine's own refusals --------------------------------------------------------

TEST_F(Orientation, EngineRefusesBeforeAllocating) {
    ScopedImage source(RandomImage(1, 4, 4, 25));
    ProgressRecorder progress;
    struct Case {
        int32_t image, operation, newWidth, newHeight, expected;
    };
    int32_t goneHandle = RandomImage(1, 4, 4, 26);
    ImgDestroy(goneHandle);
    const Case cases[] = {
        {source, 0, 0, 0, ERR_BAD_PARAMETER},
        {source, 7, 0, 0, ERR_BAD_PARAMETER},
        {source, 19, 0, 0, ERR_BAD_PARAMETER},
        {source, 22, 0, 0, ERR_BAD_PARAMETER},
        {source, -1, 0, 0, ERR_BAD_PARAMETER},
        {source, 20, 0, 5, ERR_BAD_PARAMETER},
        {source, 20, 0x10000, 5, ERR_BAD_PARAMETER},
        // No pixel type can be read from a handle that is gone.
        {goneHandle, 1, 0, 0, ERR_UNSUPPORTED},
    };
    for (const Case &item : cases) {
        TransformJob job{};
        job.operation = item.operation;
        job.newWidth = item.newWidth;
        job.newHeight = item.newHeight;
        KrnFaultArm(KRN_FAULT_HEAP, 1000);  // counts the allocations
        EXPECT_EQ(OrientScaleEngine(item.image, 0, 0, 3, 3, &job, progress.info()), item.expected)
            << "operation " << item.operation;
        EXPECT_EQ(KrnFaultEvents(KRN_FAULT_HEAP), 0);
        KrnFaultReset();
    }
    EXPECT_TRUE(progress.calls.empty());
}

}  // namespace
}  // namespace kep::test
