// Buffers for the line-routine tests.
//
//   GuardedLine: a destination with guard bytes on both sides, at a chosen
//                alignment, that tells whether anything outside it changed
//   FencedSource: source bytes that end right before a page nobody may read,
//                 so a read past the line faults in every build
#ifndef KEP_TEST_LINE_BUFFERS_H
#define KEP_TEST_LINE_BUFFERS_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kep::test {

class GuardedLine {
public:
    static constexpr size_t kGuard = 64;

    // bytes of line at `alignment` bytes past a 16-byte boundary; every byte
    // (line and guards) starts as `fill`, or as a pattern when fill < 0.
    explicit GuardedLine(size_t bytes, size_t alignment = 0, int fill = -1)
        : bytes_(bytes), storage_(kGuard + 16 + alignment + bytes + kGuard) {
        // GCC 12's optimised builds, after unrolling this loop, report a write
        // one byte past the vector; the loop stops at its size, so the report
        // is wrong (other compilers and GCC's other build types agree).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
        for (size_t i = 0; i < storage_.size(); ++i)
            storage_[i] = fill < 0 ? static_cast<uint8_t>(0xA5 ^ (i * 37)) : static_cast<uint8_t>(fill);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        offset_ = static_cast<size_t>(((base + 15) & ~uintptr_t{15}) - base) + kGuard + alignment;
        before_ = storage_;
    }

    uint8_t *data() { return storage_.data() + offset_; }
    template <typename T>
    T *as() {
        return reinterpret_cast<T *>(data());
    }
    size_t size() const { return bytes_; }
    std::vector<uint8_t> bytes() const {
        return {storage_.begin() + offset_, storage_.begin() + offset_ + bytes_};
    }
    // The line's bytes as they were before the call.
    std::vector<uint8_t> original() const {
        return {before_.begin() + offset_, before_.begin() + offset_ + bytes_};
    }

    // True when no byte outside the line differs from its first value.
    bool GuardsIntact() const {
        return std::memcmp(storage_.data(), before_.data(), offset_) == 0 &&
               std::memcmp(storage_.data() + offset_ + bytes_, before_.data() + offset_ + bytes_,
                           storage_.size() - offset_ - bytes_) == 0;
    }
    // True when nothing at all changed, line included.
    bool Untouched() const { return storage_ == before_; }

private:
    size_t bytes_;
    std::vector<uint8_t> storage_, before_;
    size_t offset_ = 0;
};

class FencedSource {
public:
    // `bytes` readable (and writable, to fill) bytes; the next byte is on a
    // page without access.  Pages never written read as zero and cost no
    // memory, so huge sparse lines are cheap.  Check valid() before use.
    explicit FencedSource(size_t bytes) : bytes_(bytes) {
#if defined(_WIN32)
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t body = (bytes + page - 1) / page * page;
        mapped_ = body + page;
        if (mapped_ < body) return;
        void *base = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!base) return;
        base_ = static_cast<uint8_t *>(base);
        DWORD old = 0;
        if (!VirtualProtect(base_ + body, page, PAGE_NOACCESS, &old)) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
            return;
        }
        data_ = base_ + (body - bytes);
#else
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (bytes + page - 1) / page * page;
        mapped_ = body + page;
        void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<uint8_t *>(base);
        if (mprotect(base_ + body, page, PROT_NONE) != 0) {
            munmap(base_, mapped_);
            base_ = nullptr;
            return;
        }
        data_ = base_ + (body - bytes);
#endif
    }
    ~FencedSource() {
#if defined(_WIN32)
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_) munmap(base_, mapped_);
#endif
    }
    FencedSource(const FencedSource &) = delete;
    FencedSource &operator=(const FencedSource &) = delete;

    bool valid() const { return base_ != nullptr; }
    uint8_t *data() { return data_; }
    template <typename T>
    T *as() {
        return reinterpret_cast<T *>(data_);
    }
    size_t size() const { return bytes_; }

private:
    size_t bytes_, mapped_ = 0;
    uint8_t *base_ = nullptr, *data_ = nullptr;
};

}  // namespace kep::test

#endif
