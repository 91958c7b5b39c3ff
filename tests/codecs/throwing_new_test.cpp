// The library's standard strings, vectors and lists run short of memory:
// every entry point answers FFL_ERR_MEMORY (or succeeds, when the failure
// hit nothing of the call's) instead of letting the exception out, and
// nothing is left behind (LeakSanitizer, and the kernel's heap census).
//
// The kernel's fault injection reaches the codecs' own allocators, not the
// standard library's; this program's global operator new fails on the Nth
// call made inside an armed entry point.  (A Windows DLL keeps its own
// operator new, so there the replacement would not reach the library.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codec_helpers.h"
#include "kepffl.h"
#include "kepffl_script.h"
#include "kepkrn.h"
#include "test_support.h"

#if !defined(_WIN32)

namespace {
// Allocations left before the failing one while armed; 0 when unarmed.
thread_local long tAllocationsLeft = 0;
thread_local bool tFired = false;
}  // namespace

// The whole family of plain forms is replaced, so that every block is
// given and taken back by the same pair (the sanitizers check that); the
// nothrow forms fail as the throwing ones do, with null.
void *operator new(std::size_t bytes) {
    if (tAllocationsLeft > 0 && --tAllocationsLeft == 0) {
        tFired = true;
        throw std::bad_alloc();
    }
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
}
void *operator new[](std::size_t bytes) { return operator new(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    try {
        return operator new(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept {
    return operator new(bytes, std::nothrow);
}
// GCC takes the pair for a mismatch once the replacement is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace kep::test {
namespace {

// Runs one entry point with the `nth` allocation from here on failing
// (`left` carries the count across calls); the count stops outside, so the
// test's own containers never fail.
template <class Call>
int32_t Armed(long &left, Call call) {
    tAllocationsLeft = left;
    int32_t status = call();
    left = tAllocationsLeft;
    tAllocationsLeft = 0;
    return status;
}

// A key NUL value block.
template <size_t N>
std::string Block(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// A full image with keyed texts and XMP written to memory in `format` and
// read back, each call armed; the first failing status, or FFL_OK.
int32_t TextsRoundTrip(const char *format, long nth) {
    long left = nth;
    FflMemoryImage memory{};
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord w = WriterRecord(format, 5, 3, 1, 8);
    int32_t status = Armed(left, [&] { return FflOpen(&w, &descriptor, FFL_WRITE_MEMORY | FFL_MODE_FULL); });
    if (status != FFL_OK) return status;
    const std::string texts[] = {Block("Title\0a title long enough to need the heap"),
                                 Block("Comment\0caf\xc3\xa9 au lait, in UTF-8 text")};
    // A format with no place for a key refuses that text alone.
    for (const std::string &text : texts)
        if (status == FFL_OK || status == FFL_NOT_SUPPORTED)
            status = Armed(left, [&] {
                return FflInfo(&w, FFL_INFO_TEXT_ENTRY, 0, int32_t(text.size()),
                               const_cast<char *>(text.data()));
            });
    if (status == FFL_NOT_SUPPORTED) status = FFL_OK;
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>a packet of some length</x:xmpmeta>";
    if (status == FFL_OK)
        status = Armed(left, [&] {
            return FflInfo(&w, FFL_INFO_XMP, 0, int32_t(xmp.size()), const_cast<char *>(xmp.data()));
        });
    std::vector<uint8_t> line(5, 7);
    for (int32_t y = 0; y < 3 && status == FFL_OK; ++y)
        status = Armed(left, [&] { return FflWriteLine(&w, line.data(), 1); });
    int32_t closed = Armed(left, [&] { return FflClose(&w); });
    if (status == FFL_OK) status = closed;
    if (status != FFL_OK) {
        EXPECT_EQ(memory.data, nullptr) << "a failed write leaves the memory image as it was";
        return status;
    }

    FflMemoryImage back{};
    back.data = memory.data;
    back.size = memory.size;
    descriptor.memory = &back;
    FflRecord r{};
    r.formatName = format;
    status = Armed(left, [&] { return FflOpen(&r, &descriptor, FFL_READ_MEMORY | FFL_MODE_FULL); });
    if (status == FFL_OK) {
        int32_t count = 0;
        status = Armed(left, [&] { return FflInfo(&r, FFL_INFO_TEXT_COUNT, 0, 0, &count); });
        std::vector<char> entry(256);
        for (int32_t i = 0; i < count && status == FFL_OK; ++i)
            status = Armed(left, [&] {
                return FflInfo(&r, FFL_INFO_TEXT_ENTRY, i, int32_t(entry.size()), entry.data());
            });
        if (status == FFL_OK)
            status = Armed(left,
                           [&] { return FflInfo(&r, FFL_INFO_XMP, 0, int32_t(entry.size()), entry.data()); });
        for (int32_t y = 0; y < 3 && status == FFL_OK; ++y)
            status = Armed(left, [&] { return FflReadLine(&r, line.data(), 1); });
        closed = Armed(left, [&] { return FflClose(&r); });
        if (status == FFL_OK) status = closed;
    }
    FflFreeMemory(&memory);
    return status;
}

// The scripted module logs every call it receives.
int32_t ScriptedRead(const char *, long nth) {
    long left = nth;
    FflScriptReset();
    FflScriptSetLayout(4, 3, 1, 8, 0);
    uint8_t byte = 0;
    FflMemoryImage memory{};
    memory.data = &byte;
    memory.size = 1;
    FflMemoryDescriptor descriptor{};
    descriptor.memory = &memory;
    FflRecord r{};
    r.formatName = "FLTTEST.DLL";
    int32_t status = Armed(left, [&] { return FflOpen(&r, &descriptor, FFL_READ_MEMORY); });
    if (status != FFL_OK) return status;
    std::vector<uint8_t> line(4);
    for (int32_t y = 0; y < 3 && status == FFL_OK; ++y)
        status = Armed(left, [&] { return FflReadLine(&r, line.data(), 1); });
    int32_t closed = Armed(left, [&] { return FflClose(&r); });
    FflScriptReset();
    return status != FFL_OK ? status : closed;
}

class ThrowingNew : public StoreTest {};

TEST_F(ThrowingNew, EveryFailedAllocationIsReported) {
    const struct {
        const char *name;
        int32_t (*run)(const char *, long);
    } cases[] = {{"PNG", TextsRoundTrip},
                 {"JPEG", TextsRoundTrip},
                 {"TIFF", TextsRoundTrip},
                 {"FLTTEST.DLL", ScriptedRead}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.run(c.name, 0), FFL_OK);
        const int32_t heap = KrnHeapBlocksAlive();
        bool fired = true;
        long nth = 1;
        for (; fired && nth < 2000; ++nth) {
            tFired = false;
            int32_t status = c.run(c.name, nth);
            fired = tFired;
            EXPECT_EQ(status, fired ? FFL_ERR_MEMORY : FFL_OK) << "allocation " << nth;
            EXPECT_EQ(KrnHeapBlocksAlive(), heap) << "allocation " << nth;
        }
        std::printf("%s: %ld allocations, each failed once\n", c.name, nth - 2);
        EXPECT_GT(nth, 3) << "the sweep reached the library's allocations";
        EXPECT_FALSE(fired) << "a sweep that never ran untouched";
    }
}

}  // namespace
}  // namespace kep::test

#endif  // !defined(_WIN32)
