/*
 * Gives the tests a leak-checking fixture, a recorder of progress callbacks, image builders and
 * readers, and file paths. The fixture notes how many store and heap objects are alive before a
 * test and expects the same numbers after it. Images are filled line by line through ImgLine, and
 * the readers take type and region from the store, so they also work on an image whose region was
 * narrowed. Bilevel pixels are packed eight to a byte, leftmost in the top bit, and a region may
 * start inside a byte, which both readers allow for.
 */
#include "test_support.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "kepcnv.h"

namespace kep::test {

namespace {
// The callback gets four numbers and no context pointer, so it finds its recorder here. Being per
// thread, it serves only callbacks made on the thread that built the recorder.
thread_local ProgressRecorder *g_recorder = nullptr;
}

std::ostream &operator<<(std::ostream &out, const ProgressCall &call) {
    return out << "(" << call.kind << ", " << call.first << ", " << call.second << ", " << call.third << ")";
}

// Recorders nest: the newest receives the calls and its destructor hands them back to the one
// before. They must be destroyed in reverse order, on the thread that built them.
ProgressRecorder::ProgressRecorder(int32_t userValue)
    : info_{&ProgressRecorder::Callback, userValue}, previous_(g_recorder) {
    g_recorder = this;
}

ProgressRecorder::~ProgressRecorder() { g_recorder = previous_; }

int32_t KEP_CALL ProgressRecorder::Callback(int32_t kind, int32_t first, int32_t second, int32_t third) {
    ProgressRecorder *self = g_recorder;
    if (!self) return 0;
    ProgressCall call{kind, first, second, third};
    // The call is stored before `answer` runs, so an answer that looks at `calls` finds the
    // current one included.
    self->calls.push_back(call);
    return self->answer ? self->answer(call) : 0;
}

int32_t ProgressRecorder::count(int32_t kind) const {
    int32_t n = 0;
    for (const auto &call : calls) n += call.kind == kind;
    return n;
}

// Keeps the order of arrival, so a full run of three steps can be compared with StepsUpTo(3),
// which is 0, 1, 2.
std::vector<int32_t> ProgressRecorder::steps() const {
    std::vector<int32_t> result;
    for (const auto &call : calls)
        if (call.kind == KEP_PROGRESS_STEP) result.push_back(call.first);
    return result;
}

// The counts are a baseline, not zero, so objects that outlive single tests do not count as leaks.
void StoreTest::SetUp() {
    KrnFaultReset();
    images_ = ImgImagesAlive();
    accesses_ = ImgAccessesAlive();
    blocks_ = ImgMemBlocksAlive();
    heap_ = KrnHeapBlocksAlive();
}

void StoreTest::TearDown() {
    // Faults are disarmed here too, so one left armed by a test does not reach the next.
    KrnFaultReset();
    EXPECT_EQ(ImgImagesAlive(), images_) << "images left in the store";
    EXPECT_EQ(ImgAccessesAlive(), accesses_) << "accesses left open";
    EXPECT_EQ(ImgMemBlocksAlive(), blocks_) << "store memory blocks not freed";
    EXPECT_EQ(KrnHeapBlocksAlive(), heap_) << "heap blocks not freed";
}

// Bytes that hold pixels, without any alignment padding: 13 bilevel pixels take 2 bytes, 10 pixels
// of type 3 take 30. `type` must be 0 to 7, as it indexes the table.
size_t LineBytes(int32_t type, int32_t width) {
    static const int32_t kBytes[8] = {0, 1, 1, 3, 2, 4, 2, 4};
    return type == 0 ? (static_cast<size_t>(width) + 7) / 8
                     : static_cast<size_t>(width) * static_cast<size_t>(kBytes[type]);
}

// Returns the negative code of a failed create without calling `fill`. Otherwise the caller owns
// the image and must destroy it before the fixture counts.
int32_t MakeImage(int32_t type, int32_t width, int32_t height,
                  const std::function<void(int32_t, uint8_t *)> &fill) {
    int32_t image = ImgCreate(width, height, type, 0);
    if (image < 0 || !fill) return image;
    for (int32_t y = 0; y < height; ++y) fill(y, ImgLine(image, y));
    return image;
}

int32_t MakePatternImage(int32_t type, int32_t width, int32_t height,
                         const std::function<uint32_t(int32_t, int32_t)> &value) {
    return MakeImage(type, width, height, [&](int32_t y, uint8_t *line) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v = value(x, y);
            switch (type) {
            case 0:
                // Column 10 is byte 1, mask 0x20. Neighbouring bits are kept, and bits past the
                // width are never written.
                if (v) line[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                else line[x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
                break;
            case 1:
            case 2: line[x] = static_cast<uint8_t>(v); break;
            case 3: std::memset(line + 3 * x, static_cast<int>(v & 0xFF), 3); break;
            case 4:
            case 6: {
                uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(line + 2 * x, &w, 2);
                break;
            }
            case 5: {
                // The number is converted, not copied as bits: 1 is stored as 1.0f, which PixelAt
                // returns as 0x3F800000 and FloatAt as 1.
                float f = static_cast<float>(v);
                std::memcpy(line + 4 * x, &f, 4);
                break;
            }
            default: std::memset(line + 4 * x, static_cast<int>(v & 0xFF), 4); break;
            }
        }
    });
}

uint32_t PixelAt(int32_t image, int32_t x, int32_t y) {
    int32_t type = 0, rect[4] = {0, 0, 0, 0};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    const uint8_t *line = ImgLine(image, y);
    // A recognisable value for a line that could not be had; a four-byte pixel may hold the same
    // bits.
    if (!line) return 0xDEADBEEF;
    switch (type) {
    case 0: {
        // ImgLine points at the byte holding the region's left column, so the offset inside that
        // byte is added. With left edge 11 and x = 2 this is 3 + 2 = bit 5.
        int32_t bit = (rect[0] & 7) + x;
        return (line[bit / 8] >> (7 - bit % 8)) & 1u;
    }
    case 1:
    case 2: return line[x];
    case 3: return (uint32_t{line[3 * x]} << 16) | (uint32_t{line[3 * x + 1]} << 8) | line[3 * x + 2];
    case 4:
    case 6: {
        uint16_t w;
        std::memcpy(&w, line + 2 * x, 2);
        return w;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, line + 4 * x, 4);
        return v;
    }
    }
}

std::vector<uint8_t> ImageBytes(int32_t image) {
    ImageInfo info = InfoOf(image);
    int32_t rect[4] = {0, 0, 0, 0};
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    size_t bytes = LineBytes(info.type, info.width);
    std::vector<uint8_t> result;
    result.reserve(bytes * static_cast<size_t>(info.height));
    std::vector<uint8_t> line(bytes + 1);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *source = ImgLine(image, y);
        // Shifts the line so that its first pixel sits in a top bit; equal pixels then give equal
        // bytes wherever the region starts.
        if (info.type == 0 && (rect[0] & 7)) {
            CnvAlignBits(line.data(), source, info.width, rect[0] & 7);
            source = line.data();
        }
        std::vector<uint8_t> copy(source, source + bytes);
        // For width 13 the mask is 0xFF00 >> 5, whose low byte 0xF8 keeps the five pixels of the
        // last byte.
        if (info.type == 0 && (info.width & 7))  // bits past the width are not pixels
            copy.back() &= static_cast<uint8_t>(0xFF00u >> (info.width & 7));
        result.insert(result.end(), copy.begin(), copy.end());
    }
    return result;
}

ImageInfo InfoOf(int32_t image) {
    ImageInfo info{-1, 0, 0};
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &info.type);
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    info.width = size[0];
    info.height = size[1];
    return info;
}

std::string TempPath(const std::string &name) {
    const char *base = std::getenv("KEP_TEST_TMP");
    std::filesystem::path dir = base ? base : std::filesystem::temp_directory_path() / "kepxfm-tests";
    // Tests run in parallel processes: each test gets a folder of its own,
    // so that two tests using the same file name never meet.
    std::string folder = "shared";
    // Outside a running test there is no test info, and the folder stays "shared".
    if (const auto *test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        folder = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterised tests contain slashes, which would otherwise nest folders.
        for (char &c : folder)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
    }
    dir /= folder;
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string CorpusPath(const std::string &relative) {
    std::string path = std::string(KEP_CORPUS_DIR) + "/" + relative;
    // Records a failure without stopping the test; the path is returned all the same.
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "test image missing: " << path;
    return path;
}

}  // namespace kep::test
