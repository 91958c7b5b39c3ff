// The library frame: KepOrient and KepScale argument handling, the job
// record, the progress protocol as a caller sees it, and what every derived
// image carries (CreateDerivedImage).

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "test_support.h"

namespace kep::test {
namespace {

// Runs KepOrient, KepScale and CreateDerivedImage on small pattern images and checks return codes,
// progress calls, image counts and attributes. The calls return a handle of zero or more, or a
// negative error, and ScopedImage accepts both, so a result can be wrapped before it is checked.
// The kEntries table puts the orientations and one resize through the same test bodies. Faults are
// armed only after the source image exists, so that they strike inside the call under test.
class ScopedImage {
public:
    // Takes over the handle: nothing else may destroy it afterwards.
    explicit ScopedImage(int32_t handle) : handle_(handle) {}
    ~ScopedImage() {
        // Negative values are error codes, not images, and zero is a valid handle.
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    // A copy would destroy the same handle a second time.
    ScopedImage(const ScopedImage &) = delete;
    ScopedImage &operator=(const ScopedImage &) = delete;
    // Lets the object stand wherever a handle is expected. Ownership stays here, so the number
    // must not be kept beyond the object's life.
    operator int32_t() const { return handle_; }

private:
    int32_t handle_;
};

// The type is passed on as given, and tests also use it for palette and colour images. Different
// factors for x and y make exchanged axes visible: (2, 1) gives 62 + 7 + 1 = 70, (1, 2) gives 31 +
// 14 + 1 = 46.
int32_t Gray(int32_t type, int32_t width, int32_t height) {
    return MakePatternImage(type, width, height,
                            [](int32_t x, int32_t y) { return static_cast<uint32_t>(31 * x + 7 * y + 1); });
}

// The frame's calls, each as one lambda, for the cases both must pass.
struct Entry {
    // Printed with a failed check, to tell which row of the table was running.
    const char *name;
    // A plain function pointer suffices because the lambdas capture nothing; all they need comes
    // in as arguments.
    int32_t (*call)(int32_t image, const ProgressInfo *progress);
};
// The second argument of KepOrient is the operation code. The resize to 5 x 9 differs from the
// size of every source used with this table, so it is never a mere copy.
const Entry kEntries[] = {
    {"mirror", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 1, p); }},
    {"flip", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 2, p); }},
    {"transpose", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 3, p); }},
    {"turn left", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 4, p); }},
    {"turn right", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 5, p); }},
    {"half turn", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 6, p); }},
    {"copy", [](int32_t i, const ProgressInfo *p) { return KepOrient(i, 21, p); }},
    {"scale", [](int32_t i, const ProgressInfo *p) { return KepScale(i, 5, 9, 0, p); }},
};

class Frame : public StoreTest {};

TEST_F(Frame, BadHandleIsRefusedBeforeAnything) {
    int32_t gone = Gray(1, 2, 2);
    ImgDestroy(gone);
    for (int32_t handle : {-1, -989, 0x7FFFFFFF, gone}) {
        ProgressRecorder progress;
        // The threshold is far above what these calls could request, so nothing fails and the
        // fault serves as a counter.
        KrnFaultArm(KRN_FAULT_HEAP, 1000);  // counts the allocations
        EXPECT_EQ(KepOrient(handle, 1, progress.info()), ERR_BAD_IMAGE);
        // Code 20, code 0 and a width of 0 are errors of their own on a good image. The handle is
        // checked first, so its error wins.
        EXPECT_EQ(KepOrient(handle, 20, progress.info()), ERR_BAD_IMAGE);
        EXPECT_EQ(KepOrient(handle, 0, progress.info()), ERR_BAD_IMAGE);
        EXPECT_EQ(KepScale(handle, 4, 4, 0, progress.info()), ERR_BAD_IMAGE);
        EXPECT_EQ(KepScale(handle, 0, 4, 1, progress.info()), ERR_BAD_IMAGE);
        // No allocation at all means that the refusal comes before the job record is made.
        EXPECT_EQ(KrnFaultEvents(KRN_FAULT_HEAP), 0);
        KrnFaultReset();
        EXPECT_TRUE(progress.calls.empty());
    }
}

// Codes that name no operation, 20 included: KepOrient has no size or method
// to give it.
TEST_F(Frame, OrientationCodesOutsideTheSetAreRefused) {
    ScopedImage source(Gray(1, 3, 3));
    // 0x10001 has 1, a valid code, in its low 16 bits. It must be refused, so codes are compared
    // whole, unlike the sizes of KepScale.
    for (int32_t code : {0, 7, 19, 20, 22, -1, 0x10001, INT32_MIN}) {
        ProgressRecorder progress;
        EXPECT_EQ(KepOrient(source, code, progress.info()), ERR_BAD_PARAMETER) << code;
        EXPECT_TRUE(progress.calls.empty());
    }
}

// Only the low 16 bits of a requested size count.
TEST_F(Frame, ScaleSizesTakeTheirLowSixteenBits) {
    ScopedImage source(Gray(1, 3, 3));
    struct Case {
        int32_t width, height, expected, resultWidth, resultHeight;
    };
    // 65536 and 0x20000 have zero low halves and are refused as empty sizes. 65537 becomes 1,
    // -65535 is 0xFFFF0001 and also becomes 1, and 0x7FFF0003 becomes 3.
    const Case cases[] = {
        {0, 4, ERR_BAD_PARAMETER, 0, 0},
        {4, 0, ERR_BAD_PARAMETER, 0, 0},
        {65536, 4, ERR_BAD_PARAMETER, 0, 0},
        {4, 0x20000, ERR_BAD_PARAMETER, 0, 0},
        {65537, 2, 0, 1, 2},
        {2, -65535, 0, 2, 1},
        {0x7FFF0003, 0x00010004, 0, 3, 4},
    };
    for (const Case &item : cases) {
        ProgressRecorder progress;
        int32_t result = KepScale(source, item.width, item.height, 0, progress.info());
        // A nonzero expected value is the error to be returned; zero marks a size that must
        // succeed.
        if (item.expected) {
            EXPECT_EQ(result, item.expected) << item.width << " x " << item.height;
            EXPECT_TRUE(progress.calls.empty());
            continue;
        }
        // Wrapped before the assertion, which leaves the test at once when it fails.
        ScopedImage image(result);
        ASSERT_GE(result, 0);
        ImageInfo info = InfoOf(image);
        EXPECT_EQ(info.width, item.resultWidth);
        EXPECT_EQ(info.height, item.resultHeight);
    }
}

TEST_F(Frame, JobThatCannotBeAllocatedFailsWithoutReports) {
    ScopedImage source(Gray(1, 3, 3));
    for (const Entry &entry : kEntries) {
        ProgressRecorder progress;
        // The first heap request is the job record, so the call fails before there is anything to
        // report on, and not even an end report may come.
        KrnFaultArm(KRN_FAULT_HEAP, 1);
        EXPECT_EQ(entry.call(source, progress.info()), ERR_NO_MEMORY) << entry.name;
        // Disarmed before the next entry arms its own count.
        KrnFaultReset();
        EXPECT_TRUE(progress.calls.empty());
    }
}

TEST_F(Frame, CancelOnTheFirstStepLeavesNoImage) {
    ScopedImage source(Gray(3, 4, 6));
    for (const Entry &entry : kEntries) {
        ProgressRecorder progress(1234);
        progress.answer = [](const ProgressCall &call) { return call.kind == KEP_PROGRESS_STEP ? 1 : 0; };
        // Taken with the source alive, so an equal count afterwards means that a cancelled call
        // has released any result it had begun.
        int32_t images = ImgImagesAlive();
        EXPECT_EQ(entry.call(source, progress.info()), ERR_CANCELLED) << entry.name;
        EXPECT_EQ(ImgImagesAlive(), images);
        // The source has six rows, and the range ends at 5, its last row, for every entry. That
        // holds for the turns, whose results have four rows, and for the resize to nine: progress
        // counts source rows, not result rows.
        const std::vector<ProgressCall> expected = {{KEP_PROGRESS_START, 0, 0, 1234},
                                                    {KEP_PROGRESS_RANGE, 0, 5, 0},
                                                    {KEP_PROGRESS_STEP, 0, 0, 0},
                                                    {KEP_PROGRESS_END, 0, 0, 0}};
        EXPECT_EQ(progress.calls, expected) << entry.name;
    }
}

// No record and a record without a callback both mean no reports, and the
// same pixels as a callback that never stops.
TEST_F(Frame, NoProgressGivesTheSameResult) {
    ScopedImage source(Gray(6, 7, 5));
    for (const Entry &entry : kEntries) {
        ProgressRecorder progress;
        ScopedImage reported(entry.call(source, progress.info()));
        ScopedImage silent(entry.call(source, nullptr));
        // The 99 is the value that a start report would carry. With a null callback it must be
        // ignored, not taken as a sign that reports are wanted.
        ProgressInfo empty{nullptr, 99};
        ScopedImage emptyRecord(entry.call(source, &empty));
        ASSERT_GE(reported, 0);
        ASSERT_GE(silent, 0);
        ASSERT_GE(emptyRecord, 0);
        EXPECT_EQ(ImageBytes(silent), ImageBytes(reported)) << entry.name;
        EXPECT_EQ(ImageBytes(emptyRecord), ImageBytes(reported)) << entry.name;
        // Shows that the first run did report, so the comparisons really set a run with reports
        // against two without.
        EXPECT_FALSE(progress.calls.empty());
    }
}

// Every derived image: an empty file name, the source's resolution values
// as they are (not exchanged by a quarter turn, not scaled by a resize),
// attribute 24 set; the source itself unchanged.
TEST_F(Frame, DerivedImagesCarryTheirAttributes) {
    // Type 2 uses a palette and type 1 does not, which decides the palette check further down.
    for (int32_t type : {1, 2}) {
        ScopedImage source(Gray(type, 6, 4));
        // Two different values, so that an exchange by a turn would be noticed.
        ImgSetInfo(source, IMG_INFO_SET_RESOLUTION, 1, 3780, nullptr);
        ImgSetInfo(source, IMG_INFO_SET_RESOLUTION, 2, 1181, nullptr);
        char name[] = "photo.tif";
        ImgSetInfo(source, IMG_INFO_SET_FILE_NAME, 0, 0, name);
        uint8_t palette[IMG_PALETTE_BYTES];
        for (int i = 0; i < IMG_PALETTE_BYTES; ++i) palette[i] = static_cast<uint8_t>(255 - i);
        ImgSetInfo(source, IMG_INFO_SET_PALETTE, 0, 0, palette);
        // Taken once the attributes are set, and compared after all the entries have run on the
        // same source.
        std::vector<uint8_t> before = ImageBytes(source);

        for (const Entry &entry : kEntries) {
            ScopedImage result(entry.call(source, nullptr));
            ASSERT_GE(result, 0);
            // The name and the length start with values other than the expected ones, so a query
            // that wrote nothing would fail the checks.
            int32_t x = 0, y = 0, transformed = 0, length = -1;
            ImgGetInfo(result, IMG_INFO_RESOLUTION, 1, 0, &x);
            ImgGetInfo(result, IMG_INFO_RESOLUTION, 2, 0, &y);
            EXPECT_EQ(x, 3780) << entry.name;
            EXPECT_EQ(y, 1181) << entry.name;
            ImgGetInfo(result, IMG_INFO_TRANSFORMED, 0, 0, &transformed);
            EXPECT_EQ(transformed, 1);
            char fileName[32] = "x";
            ImgGetInfo(result, IMG_INFO_FILE_NAME, 0, 0, fileName);
            ImgGetInfo(result, IMG_INFO_FILE_NAME | IMG_INFO_LENGTH, 0, 0, &length);
            EXPECT_STREQ(fileName, "");
            EXPECT_EQ(length, 0);
            uint8_t carried[IMG_PALETTE_BYTES] = {};
            ImgGetInfo(result, IMG_INFO_PALETTE, 0, 0, carried);
            // The palette was set on both sources, but only the type 2 results may carry it. The
            // buffer starts as zeros, so for type 1 an untouched buffer also counts as different.
            if (type == 2) EXPECT_EQ(0, std::memcmp(carried, palette, sizeof palette)) << entry.name;
            else EXPECT_NE(0, std::memcmp(carried, palette, sizeof palette)) << entry.name;
        }
        // Starts at -1, so the zero must come from the store.
        int32_t sourceTransformed = -1;
        ImgGetInfo(source, IMG_INFO_TRANSFORMED, 0, 0, &sourceTransformed);
        EXPECT_EQ(sourceTransformed, 0);
        EXPECT_EQ(ImageBytes(source), before);
    }
}

// A quarter turn exchanges width and height.
TEST_F(Frame, QuarterTurnExchangesTheSize) {
    ScopedImage source(Gray(1, 6, 4));
    // Code 3, the transpose, exchanges the sides as well, although it is not a turn.
    for (int32_t code : {3, 4, 5}) {
        ScopedImage result(KepOrient(source, code, nullptr));
        ImageInfo info = InfoOf(result);
        EXPECT_EQ(info.width, 4);
        EXPECT_EQ(info.height, 6);
    }
}

TEST_F(Frame, CreateDerivedImage) {
    uint8_t palette[IMG_PALETTE_BYTES];
    for (int i = 0; i < IMG_PALETTE_BYTES; ++i) palette[i] = static_cast<uint8_t>(i);
    {
        // Flags travel in the same argument as the pixel type. DerivedImageFlags must return the
        // flag alone, without the type bits.
        ScopedImage image(
            CreateDerivedImage(5, 3, int32_t{KEP_TYPE_PALETTE} | IMG_FLAG_ALIGNED, -7, 40, palette));
        ASSERT_GE(image, 0);
        EXPECT_NE(ImgQueryMode(image), 0);
        EXPECT_EQ(DerivedImageFlags(image), IMG_FLAG_ALIGNED);
        uint8_t carried[IMG_PALETTE_BYTES] = {};
        ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, carried);
        EXPECT_EQ(0, std::memcmp(carried, palette, sizeof palette));
        int32_t x = 0, y = 0;
        ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &x);
        ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &y);
        // A negative resolution is kept as it is; the function applies no range check.
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, 40);
    }
    {
        // The palette is read only for palette images.
        ScopedImage image(CreateDerivedImage(5, 3, KEP_TYPE_GRAY8, 0, 0, nullptr));
        ASSERT_GE(image, 0);
        EXPECT_EQ(DerivedImageFlags(image), 0);
    }
    // Whatever the store answers, a refusal is -999.
    EXPECT_EQ(CreateDerivedImage(0, 3, KEP_TYPE_GRAY8, 0, 0, nullptr), ERR_NO_MEMORY);
    // The same size and type succeeded just above, so this refusal comes from the armed fault,
    // while the one before it came from the zero width. Both give the same code.
    KrnFaultArm(KRN_FAULT_IMAGE_CREATE, 1);
    EXPECT_EQ(CreateDerivedImage(5, 3, KEP_TYPE_GRAY8, 0, 0, nullptr), ERR_NO_MEMORY);
}

}  // namespace
}  // namespace kep::test
