// The C++ interface (include/kepxfm.hpp): ownership, arguments refused
// before the C call, results equal to the C calls, progress and
// cancellation, files and bytes, line routines on spans.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "kepxfm.hpp"
#include "test_support.h"

namespace {

using kep::test::ImageBytes;
using kepxfm::Error;
using kepxfm::Image;
using kepxfm::PixelType;

// Image owns a store handle, so an implicit copy would leave two destructors for one image.
// Duplicating pixels goes through the explicit copy() instead.
static_assert(!std::is_copy_constructible_v<Image> && !std::is_copy_assignable_v<Image>);
static_assert(std::is_nothrow_move_constructible_v<Image> && std::is_nothrow_move_assignable_v<Image>);

class CxxInterface : public kep::test::StoreTest {};

// A gray or RGB image whose every byte differs from its neighbours.
Image Pattern(PixelType type, int32_t width, int32_t height) {
    Image image = Image::create(type, width, height);
    for (int32_t y = 0; y < height; ++y) {
        auto line = image.line(y);
        // size() is the byte length of the line, not its pixel count: an RGB line of 17 pixels has
        // 51 bytes. The cast wraps modulo 256, and the byte at i = 2, y = 1 is 14 + 13 + 2 = 29.
        // For Gray16 and Float these bytes form arbitrary sample values, so tests compare the
        // results as bytes.
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13 + (i * y) % 11);
    }
    return image;
}

// The error code a call throws, or 0 when it throws none.
template <class Call>
int32_t CodeOf(Call call) {
    // Only Error is caught. Any other exception escapes and fails the test that called. An image
    // returned inside the call is a temporary that is destroyed before CodeOf returns, so a call
    // that unexpectedly succeeds does not disturb the counts of live images.
    try {
        call();
    } catch (const Error &error) {
        EXPECT_NE(std::string(error.what()), "");
        return error.code();
    }
    return 0;
}

TEST_F(CxxInterface, OwnerDestroysItsImageAndMovesLeaveOneOwner) {
    // The store's count of live images is compared with this starting value, both inside the block
    // and after every owner has gone out of scope.
    int32_t before = ImgImagesAlive();
    {
        Image a = Pattern(PixelType::Gray8, 5, 4);
        Image b = std::move(a);
        EXPECT_FALSE(a.valid());
        EXPECT_TRUE(b.valid());
        Image c;
        c = std::move(b);
        EXPECT_EQ(ImgImagesAlive(), before + 1);
        // release() hands out the handle without destroying the image, so between this line and
        // adopt() no object owns it. Leaving out the adopt would leak the image, and the count
        // after the block would be one too high.
        int32_t handle = c.release();
        EXPECT_FALSE(c.valid());
        Image d = Image::adopt(handle);
        EXPECT_EQ(d.width(), 5);
        EXPECT_EQ(d.height(), 4);
        EXPECT_EQ(d.type(), PixelType::Gray8);
    }
    EXPECT_EQ(ImgImagesAlive(), before);
    // A negative handle is an error code from the C interface. adopt() throws it as an Error with
    // the same code instead of holding it as an image.
    EXPECT_EQ(CodeOf([] { Image::adopt(ERR_NO_MEMORY); }), ERR_NO_MEMORY);
}

// Sizes beyond 16 bits, which the C interface would cut, are refused before
// any call: nothing is created.
TEST_F(CxxInterface, ArgumentsOutsideTheirRangeAreRefusedNotCut) {
    Image source = Pattern(PixelType::Gray8, 8, 8);
    int32_t alive = ImgImagesAlive();
    struct Case {
        const char *what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"width 70000", [&] { source.scale(70000, 100); }},
        {"height 0", [&] { source.scale(10, 0); }},
        {"width -1", [&] { source.scale(-1, 10); }},
        {"create 65536", [] { Image::create(PixelType::Gray8, 65536, 1); }},
        {"angle NaN", [&] { source.rotate(std::nan("")); }},
        {"angle infinite", [&] { source.rotate(HUGE_VAL); }},
        {"angle 1e10", [&] { source.rotate(1e10); }},
        {"pivot 10", [&] { source.rotate(10, static_cast<kepxfm::Pivot>(10)); }},
        {"corner far out",
         [&] {
             source.distort({{{0, 0}, {0, 7}, {7, 7}, {70000, 0}}});
         }},
        {"line 8", [&] { source.line(8); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CodeOf(c.call), ERR_BAD_PARAMETER) << c.what;
        // Checked after each case, so an image left behind by a refused call is pinned to the
        // argument that caused it.
        EXPECT_EQ(ImgImagesAlive(), alive) << c.what;
    }
}

// Degrees to tenths: round half away from zero after the product, reduce by
// whole turns.
TEST(CxxAngles, DegreesRoundToTenthsAndReduceByWholeTurns) {
    struct Case {
        double degrees;
        int32_t tenths;
    };
    // -0.05 gives -0.5 tenths, which rounds to -1 and wraps to 3599. 359.95 gives 3599.5, which
    // rounds to 3600 and becomes 0, so the reduction must follow the rounding. 1e9 degrees are
    // 1e10 tenths, too many for 32 bits, so whole turns must come off before the value is
    // narrowed: 1e10 - 2777777 * 3600 = 2800.
    const Case cases[] = {{0, 0},        {12.5, 125}, {12.34, 123}, {12.35, 124}, {12.25, 123},
                          {-0.05, 3599}, {0.04, 0},   {-90, 2700},  {370, 100},   {3600, 0},
                          {3600.04, 0},  {-3600, 0},  {359.95, 0},  {1e9, 2800},  {-12.5, 3475}};
    for (const Case &c : cases) EXPECT_EQ(kepxfm::angle_tenths(c.degrees), c.tenths) << c.degrees;
}

// Each operation gives the same image as the C call it stands for, for every
// pixel layout that operation handles.
TEST_F(CxxInterface, OperationsEqualTheirCCalls) {
    // The same four corners as the points below, flattened to x, y pairs. The order runs down the
    // left side first: top left, bottom left, bottom right, top right.
    const int32_t corners[8] = {4, 0, 0, 20, 30, 22, 26, 1};
    const std::array<kepxfm::Point, 4> points{{{4, 0}, {0, 20}, {30, 22}, {26, 1}}};
    for (PixelType type :
         {PixelType::Bilevel, PixelType::Gray8, PixelType::Rgb, PixelType::Gray16, PixelType::Float}) {
        Image source = Pattern(type, 31, 23);
        // Takes over the C call's handle and destroys it after comparing, while the Image argument
        // cleans up after itself. A failed ASSERT_GE leaves only this lambda, so the remaining
        // operations still run.
        auto same = [&](const Image &ours, int32_t theirs, const char *what) {
            ASSERT_GE(theirs, 0) << what;
            EXPECT_EQ(ImageBytes(ours.handle()), ImageBytes(theirs)) << what << " type " << int(type);
            ImgDestroy(theirs);
        };
        same(source.orient(kepxfm::Orientation::TurnLeft), KepOrient(source.handle(), 4, nullptr), "orient");
        // No method is passed on the C++ side, so this also fixes smooth (1 in the C call) as the
        // default of scale().
        same(source.scale(50, 9), KepScale(source.handle(), 50, 9, 1, nullptr), "scale smooth");
        same(source.scale(50, 9, kepxfm::Method::Nearest), KepScale(source.handle(), 50, 9, 0, nullptr),
             "scale nearest");
        int32_t position[2] = {0, 0};
        std::optional<kepxfm::Point> pivot;
        // -12.5 degrees are -125 tenths, which reduce to the 3475 given to the C call. Both
        // position and pivot are filled by the time the statement ends, so they can be compared
        // afterwards.
        same(source.rotate(-12.5, kepxfm::Pivot::BottomLeft, {}, &pivot),
             KepRotate(source.handle(), 3475, 7, position, nullptr), "rotate");
        ASSERT_TRUE(pivot.has_value());
        EXPECT_EQ(*pivot, (kepxfm::Point{position[0], position[1]}));
        // pivot still holds the point of the previous rotation, so finding it empty afterwards
        // shows that the call clears it for a quarter turn.
        same(source.rotate(90, kepxfm::Pivot::Centre, {}, &pivot),
             KepRotate(source.handle(), 900, 5, nullptr, nullptr), "quarter turn");
        EXPECT_FALSE(pivot.has_value());
        same(source.distort(points), KepDistort(source.handle(), corners, nullptr), "distort");
        same(source.copy(), CnvCopyImage(source.handle(), static_cast<int32_t>(type), nullptr), "copy");
    }
}

TEST_F(CxxInterface, ProgressCountsEveryStepAndFalseCancels) {
    Image source = Pattern(PixelType::Gray8, 40, 30);
    std::vector<int64_t> done;
    int64_t total = -1;
    Image scaled = source.scale(20, 15, kepxfm::Method::Smooth, [&](int64_t d, int64_t t) {
        done.push_back(d);
        total = t;
        return true;
    });
    ASSERT_FALSE(done.empty());
    // Together with the loop below this fixes the protocol: one call per step, with done running
    // from 0 to total - 1. The callable never sees done equal to total, so it cannot wait for that
    // to detect the end.
    EXPECT_EQ(static_cast<int64_t>(done.size()), total);
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], static_cast<int64_t>(i));

    int32_t alive = ImgImagesAlive();
    int calls = 0;
    // Answers true twice and false on the third call. The counter is captured by reference, so
    // copies of the callable share it, and it must be set back to 0 before each run.
    auto stopAtThird = [&](int64_t, int64_t) { return ++calls < 3; };
    for (auto run : std::vector<std::function<void()>>{
             [&] { source.rotate(30, kepxfm::Pivot::Centre, stopAtThird); },
             [&] { source.orient(kepxfm::Orientation::Mirror, stopAtThird); },
             [&] { source.encode("bmp", stopAtThird); },
         }) {
        calls = 0;
        EXPECT_EQ(CodeOf(run), ERR_CANCELLED);
        // Exactly three calls: once the callable has answered false it is not asked again.
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(ImgImagesAlive(), alive);
    }
    // What the callable throws stops the operation and comes out unchanged.
    EXPECT_THROW(source.distort({{{0, 0}, {0, 29}, {39, 29}, {39, 0}}},
                                [](int64_t, int64_t) -> bool { throw std::logic_error("stop"); }),
                 std::logic_error);
    EXPECT_EQ(ImgImagesAlive(), alive);
}

// The bridge to the C callback is per thread: calls on two threads at once
// each see only their own steps.
TEST_F(CxxInterface, ProgressOfCallsOnSeveralThreadsStaysWithItsCall) {
    std::vector<Image> sources;
    // Heights 50, 60, 70 and 80 give each thread a different total, so a step delivered to another
    // thread's callable would show in the sums.
    for (int32_t i = 0; i < 4; ++i) sources.push_back(Pattern(PixelType::Gray8, 64, 50 + 10 * i));
    // Each thread writes only the elements at its own index, and the main thread reads them after
    // the joins, so the vectors need no lock.
    std::vector<int64_t> steps(sources.size(), 0), totals(sources.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round)
                sources[i].scale(64, sources[i].height(), kepxfm::Method::Smooth,
                                 [&](int64_t, int64_t total) {
                                     ++steps[i];
                                     totals[i] = total;
                                     return true;
                                 });
        });
    for (auto &thread : threads) thread.join();
    for (size_t i = 0; i < sources.size(); ++i) {
        // Scaling to the same height makes the total equal to that height. For the first image, 20
        // rounds of 50 steps give 1000.
        EXPECT_EQ(totals[i], sources[i].height()) << i;
        EXPECT_EQ(steps[i], 20 * totals[i]) << i;
    }
}

TEST_F(CxxInterface, FilesAndBytesRoundTripWithTheFormatFromNameOrContents) {
    Image source = Pattern(PixelType::Rgb, 17, 9);
    // Two different values, so that exchanging the horizontal and vertical resolution in the file
    // would be noticed.
    source.set_resolution(3937, 2835);
    namespace fs = std::filesystem;
    // BMP and PNM: the formats every build has, the Windows DLLs included.
    fs::path bmp = kep::test::TempPath("card.bmp");
    source.save(bmp);
    Image back = kepxfm::load(bmp);
    EXPECT_EQ(ImageBytes(back.handle()), ImageBytes(source.handle()));
    EXPECT_EQ(back.resolution(), (std::array<int32_t, 2>{3937, 2835}));

    // The first bytes win over a misleading name.
    fs::path misnamed = kep::test::TempPath("card.png");
    // (Removed first: MinGW's copy_file does not overwrite.)
    fs::remove(misnamed);
    fs::copy_file(bmp, misnamed);
    EXPECT_EQ(ImageBytes(kepxfm::load(misnamed).handle()), ImageBytes(source.handle()));

    // The format name is accepted in upper case here and in lower case below.
    std::vector<uint8_t> ppm = source.encode("PPM");
    ASSERT_GE(ppm.size(), 2u);
    EXPECT_EQ(ppm[0], 'P');
    EXPECT_EQ(ImageBytes(kepxfm::decode(ppm).handle()), ImageBytes(source.handle()));
    std::vector<uint8_t> converted = kepxfm::convert(ppm, "bmp");
    EXPECT_EQ(kepxfm::format_of_bytes(converted).name, "bmp");
    EXPECT_EQ(ImageBytes(kepxfm::decode(converted).handle()), ImageBytes(source.handle()));

    fs::path pnm = kep::test::TempPath("card.pnm");
    // The input is still BMP data under a .png name, so its format comes from the contents, while
    // that of the output comes from the .pnm name.
    kepxfm::convert(misnamed, pnm);
    EXPECT_EQ(kepxfm::format_of_file(pnm).name, "pnm");
    EXPECT_EQ(ImageBytes(kepxfm::load(pnm).handle()), ImageBytes(source.handle()));

    int32_t alive = ImgImagesAlive();
    fs::path missing = kep::test::TempPath("missing.png");
    // Written out instead of using CodeOf because the message is checked too: it must contain the
    // path that could not be opened.
    try {
        kepxfm::load(missing);
        ADD_FAILURE() << "a missing file loaded";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), kepxfm::file_code(FFL_ERR_OPEN));
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(CodeOf([&] { source.save(kep::test::TempPath("card.xyz")); }),
              kepxfm::file_code(FFL_ERR_FORMAT));
    EXPECT_EQ(CodeOf([&] { source.encode("webp"); }), kepxfm::file_code(FFL_ERR_FORMAT));
    const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(CodeOf([&] { kepxfm::decode(text); }), kepxfm::file_code(FFL_ERR_FORMAT));
    // Without a format name, these five bytes match no known format. Naming one skips that
    // detection, so the BMP reader itself meets the data and reports it as damaged.
    EXPECT_EQ(CodeOf([&] { kepxfm::decode(text, "bmp"); }), kepxfm::file_code(FFL_ERR_DAMAGED));
    EXPECT_EQ(ImgImagesAlive(), alive);
}

// Every failure point of the calls the interface makes (heap, image
// creation, access, line, store block, bitmap lock), one after another:
// each comes out as an Error, never a crash or a result, and the store and
// the heap hold what they held before.
TEST_F(CxxInterface, EveryFailedResourceIsAnErrorAndLeavesNothing) {
    Image source = Pattern(PixelType::Rgb, 23, 17);
    std::vector<uint8_t> bmp = source.encode("bmp");
    std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());  // the bitmap after the file header
    struct Call {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Call> calls = {
        {"scale", [&] { source.scale(40, 9); }},
        {"rotate", [&] { source.rotate(33.3); }},
        {"distort",
         [&] {
             source.distort({{{2, 0}, {0, 16}, {22, 16}, {20, 1}}});
         }},
        {"encode", [&] { source.encode("ppm"); }},
        {"decode", [&] { kepxfm::decode(bmp); }},
        {"convert", [&] { kepxfm::convert(bmp, "pnm"); }},
        {"from_dib", [&] { kepxfm::from_dib(dib); }},
    };
    for (const Call &call : calls) {
        // An exception here would escape and fail the test, so the errors counted below can be put
        // down to the armed faults.
        call.run();  // runs untouched
        int failures = 0, thrown = 0;
        for (int32_t kind : {KRN_FAULT_HEAP, KRN_FAULT_IMAGE_CREATE, KRN_FAULT_ACCESS, KRN_FAULT_LINE,
                             KRN_FAULT_MEMBLOCK, KRN_FAULT_GLOBAL_LOCK}) {
            // Moves the fault one occurrence further each time until the call finishes without
            // reaching it. A call that makes three heap requests fires at 1, 2 and 3, then ends
            // the loop at 4. The bound of 5000 only stops a search that would not end.
            for (int32_t nth = 1; nth < 5000; ++nth) {
                int32_t images = ImgImagesAlive(), heap = KrnHeapBlocksAlive();
                KrnFaultReset();
                KrnFaultArm(kind, nth);
                int32_t code = 0;
                try {
                    call.run();
                } catch (const Error &error) {
                    code = error.code();
                }
                // Read before the reset, which also disarms the fault for the checks and the next
                // pass.
                bool fired = KrnFaultFired(kind) != 0;
                KrnFaultReset();
                EXPECT_EQ(ImgImagesAlive(), images) << call.name << " kind " << kind << " at " << nth;
                EXPECT_EQ(KrnHeapBlocksAlive(), heap) << call.name << " kind " << kind << " at " << nth;
                if (!fired) break;
                ++failures;
                // A fault that fired without an Error was got round by the call and counts as a
                // failure point only. Hence the checks below ask for at least one reported error,
                // not for equal numbers.
                thrown += code != 0;
            }
        }
        // Most failures cannot be got round (a missing line or image), so
        // most must have been reported.
        std::printf("%s: %d failure points, %d reported\n", call.name, failures, thrown);
        EXPECT_GT(failures, 0) << call.name;
        EXPECT_GT(thrown, 0) << call.name;
    }
}

// The family's bounds, set through the interface: a file with more pixels
// is refused before its pixels are read, an image with more bytes is not made.
TEST_F(CxxInterface, PixelAndMemoryBoundsRefuseLargerImages) {
    Image source = Pattern(PixelType::Gray8, 30, 20);
    std::vector<uint8_t> bmp = source.encode("bmp");
    // The image has 30 * 20 = 600 pixels: a limit of 599 refuses it and 600 admits it, so the
    // bound is inclusive. The setter returns the previous limit, which has to be put back because
    // the setting outlives the call.
    uint64_t pixels = kepxfm::set_pixel_limit(599);
    EXPECT_EQ(CodeOf([&] { kepxfm::decode(bmp); }), kepxfm::file_code(FFL_ERR_TOO_LARGE));
    kepxfm::set_pixel_limit(600);
    EXPECT_EQ(kepxfm::decode(bmp).width(), 30);
    kepxfm::set_pixel_limit(pixels);

    uint64_t bytes = kepxfm::set_memory_limit(1000);
    // 40 * 30 is 1200 bytes, over the limit, while 40 * 25 is exactly 1000 and fits. The same
    // shortage has a different code by route: ERR_NO_MEMORY from an operation, IMG_ERR_NO_MEMORY
    // from create().
    EXPECT_EQ(CodeOf([&] { source.scale(40, 30); }), ERR_NO_MEMORY);
    EXPECT_EQ(CodeOf([] { Image::create(PixelType::Gray8, 40, 30); }), IMG_ERR_NO_MEMORY);
    EXPECT_EQ(source.scale(40, 25).height(), 25);
    kepxfm::set_memory_limit(bytes);
}

TEST_F(CxxInterface, PaletteTravelsAndBitmapsImport) {
    Image indexed = Pattern(PixelType::Palette, 6, 3);
    std::array<uint8_t, 768> palette{};
    // 256 entries of three bytes. As 256 is not a multiple of 3, the sequence restarts in the
    // middle of an entry, and the bytes within an entry differ: the first is 255, 254, 253.
    // Swapped components or shifted entries would therefore show.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i % 256);
    indexed.set_palette(palette);
    EXPECT_EQ(indexed.orient(kepxfm::Orientation::Flip).palette(), palette);

    // A 2 x 2 24-bit bottom-up bitmap: rows are padded to four bytes.
    std::vector<uint8_t> dib(40 + 2 * 8, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    // The header fields are its size (40), the width and the height, where a positive height means
    // bottom-up rows. One plane and 24 bits per pixel follow as 16-bit fields whose high bytes
    // stay 0, as does the compression field, which means uncompressed.
    put32(0, 40);
    put32(4, 2);
    put32(8, 2);
    dib[12] = 1;
    dib[14] = 24;
    const uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // blue, green, red
    std::memcpy(&dib[40], rows, 16);
    Image image = kepxfm::from_dib(dib);
    EXPECT_EQ(image.type(), PixelType::Rgb);
    auto top = image.line(0);
    // The second stored row is the top line. Its pixels 7, 8, 9 and 10, 11, 12 come out in red,
    // green, blue order, and the two padding bytes are not part of the span.
    EXPECT_EQ(std::vector<uint8_t>(top.begin(), top.end()), (std::vector<uint8_t>{9, 8, 7, 12, 11, 10}));
    EXPECT_EQ(CodeOf([] { kepxfm::from_dib({}); }), ERR_BAD_IMAGE);
}

TEST(CxxLines, SpansGiveTheCountsAndMustHoldWhatIsRead) {
    std::vector<uint8_t> source(100), ours(37), theirs(37);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 29);
    kepxfm::lines::nearest_gray(ours, source);
    KepScaleGray(theirs.data(), source.data(), 37, 100);
    EXPECT_EQ(ours, theirs);
    kepxfm::lines::smooth_gray(ours, source);
    KepScaleBilinearGray(theirs.data(), source.data(), 37, 100);
    EXPECT_EQ(ours, theirs);
    // The second line starts at byte 100 - 37 = 63, the offset given to the C call below.
    kepxfm::lines::blend_bytes(ours, std::span(source).first(37), std::span(source).last(37), 200);
    KepScaleBilinear(theirs.data(), source.data(), source.data() + 63, 37, 200);
    EXPECT_EQ(ours, theirs);
    std::vector<float> floats(12, 1.5f), wide(36);
    kepxfm::lines::factor_float(wide, floats, 3);
    EXPECT_EQ(wide, std::vector<float>(36, 1.5f));

    std::vector<uint8_t> big(70000);
    struct Case {
        const char *what;
        std::function<void()> call;
    };
    // Reducing by 3 into 37 pixels would read pixel 36 * 3 = 108 of a 100-pixel line. 801 bilevel
    // pixels need 101 bytes, and 100 bytes are not a whole number of RGB pixels.
    const Case refused[] = {
        {"70,000 pixels", [&] { kepxfm::lines::nearest_gray(big, source); }},
        {"reduce by 3 from 100 into 37", [&] { kepxfm::lines::factor_gray(ours, source, -3); }},
        {"factor 0", [&] { kepxfm::lines::factor_gray(ours, source, 0); }},
        {"fraction 256", [&] { kepxfm::lines::blend_bytes(ours, source, source, 256); }},
        {"short second line",
         [&] { kepxfm::lines::blend_bytes(ours, source, std::span(source).first(5), 1); }},
        {"rgb of 100 bytes", [&] { kepxfm::lines::nearest_rgb(ours, source); }},
        {"bilevel 801 pixels in 100 bytes", [&] { kepxfm::lines::nearest_bilevel(ours, 8, source, 801); }},
    };
    for (const Case &c : refused) EXPECT_EQ(CodeOf(c.call), ERR_BAD_PARAMETER) << c.what;
    // Reducing by 3 into 33 pixels reads pixel 96 at most: it fits.
    std::vector<uint8_t> third(33);
    kepxfm::lines::factor_gray(third, source, -3);
    // Reducing keeps the first pixel of each group of three, so output 32 is source pixel 32 * 3 =
    // 96, with the value 96 * 29 modulo 256 = 224.
    EXPECT_EQ(third[32], source[96]);
}

}  // namespace
