// Helpers shared by the test programs: progress recording, a fixture that
// proves nothing is left behind, and small image builders.
#ifndef KEP_TEST_SUPPORT_H
#define KEP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

namespace kep::test {

struct ProgressCall {
    int32_t kind, first, second, third;
    bool operator==(const ProgressCall &) const = default;
};
std::ostream &operator<<(std::ostream &out, const ProgressCall &call);

// Records every progress call made through info().  One recorder is active
// per thread at a time (the callback has no context of its own).
class ProgressRecorder {
public:
    explicit ProgressRecorder(int32_t userValue = 0);
    ~ProgressRecorder();
    ProgressRecorder(const ProgressRecorder &) = delete;
    ProgressRecorder &operator=(const ProgressRecorder &) = delete;

    const ProgressInfo *info() const { return &info_; }
    std::vector<ProgressCall> calls;
    // The callback's answer for each call (0 when unset).
    std::function<int32_t(const ProgressCall &)> answer;

    int32_t count(int32_t kind) const;
    std::vector<int32_t> steps() const;  // the first values of the step calls

private:
    static int32_t KEP_CALL Callback(int32_t kind, int32_t first, int32_t second, int32_t third);
    ProgressInfo info_;
    ProgressRecorder *previous_;
};

// Checks that a test leaves the store and the heap as it found them, and
// resets fault injection around it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    int32_t images_ = 0, accesses_ = 0, blocks_ = 0, heap_ = 0;
};

// An image destroyed when its owner goes, so that a failing assertion
// leaves nothing in the store.
class OwnedImage {
public:
    explicit OwnedImage(int32_t handle = -1) : handle_(handle) {}
    ~OwnedImage() {
        if (handle_ >= 0) ImgDestroy(handle_);
    }
    OwnedImage(const OwnedImage &) = delete;
    OwnedImage &operator=(const OwnedImage &) = delete;
    OwnedImage(OwnedImage &&other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    int32_t get() const { return handle_; }
    operator int32_t() const { return handle_; }

private:
    int32_t handle_;
};

// Every image a test keeps, destroyed on every way out of it.
struct Images {
    std::vector<int32_t> handles;
    ~Images() {
        for (int32_t h : handles) ImgDestroy(h);
    }
    int32_t keep(int32_t h) {
        if (h >= 0) handles.push_back(h);
        return h;
    }
};

// Packed bytes of a line of `width` pixels of the type.
size_t LineBytes(int32_t type, int32_t width);

// A new image whose line y holds the bytes fill(y, line) writes; the caller
// destroys it.  fill may be empty (all zero).
int32_t MakeImage(int32_t type, int32_t width, int32_t height,
                  const std::function<void(int32_t y, uint8_t *line)> &fill = {});

// A gray-like image: pixel (x, y) = value(x, y), stored in the type's sample
// width (bilevel: nonzero is set; RGB: the value in all three bytes; type 7:
// in all four).
int32_t MakePatternImage(int32_t type, int32_t width, int32_t height,
                         const std::function<uint32_t(int32_t x, int32_t y)> &value);

// Pixel (x, y) of an image as a number (bilevel 0/1, RGB packed 0xRRGGBB,
// float as its bits, type 7 its four bytes little-endian).
uint32_t PixelAt(int32_t image, int32_t x, int32_t y);

// All line bytes of the pixel rectangle, row after row (bilevel realigned so
// that every row starts at the top bit).
std::vector<uint8_t> ImageBytes(int32_t image);

struct ImageInfo {
    int32_t type, width, height;
};
ImageInfo InfoOf(int32_t image);

// A temporary folder for files that tests write.
std::string TempPath(const std::string &name);

// The path of a third-party test image under tests/data/corpus/.  The images
// are part of the repository, so a missing one fails the running test and is
// named, never skipped.
std::string CorpusPath(const std::string &relative);

}  // namespace kep::test

#endif
