// Byte-level helpers shared by the hand-written format modules.
//
// Contents:
//   Le16, Le32, Be16, Be32, PutLe16, PutLe32, PutBe16   fixed byte orders
//   Bytes                                       an owned, zeroed byte block
//   ByteReader                                  buffered byte-at-a-time reading
#ifndef KEPFFL_MODULES_BYTES_H
#define KEPFFL_MODULES_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "stream.h"

namespace ffl {

inline uint32_t Le16(const uint8_t *p) { return p[0] | (uint32_t(p[1]) << 8); }
inline uint32_t Le32(const uint8_t *p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t Be16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t Be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void PutLe16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutBe16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// A zeroed block of bytes that frees itself.  Allocation failure is an
// answer (false), never an exception: the library reports FFL_ERR_MEMORY.
class Bytes {
public:
    bool allocate(size_t bytes) {
        data_.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
        size_ = data_ ? bytes : 0;
        return data_ != nullptr;
    }
    uint8_t *get() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// Reads a stream a byte at a time through a small buffer, for the parts of
// a file that are parsed rather than copied (headers, runs, text samples).
class ByteReader {
public:
    explicit ByteReader(Stream &stream) : stream_(stream) {}
    // The next byte, or false at the end of the data.
    bool next(uint8_t &byte) {
        if (at_ == end_) {
            end_ = stream_.read(buffer_, sizeof buffer_);
            at_ = 0;
            if (end_ == 0) return false;
        }
        byte = buffer_[at_++];
        return true;
    }
    // The next byte without taking it.
    bool peek(uint8_t &byte) {
        if (!next(byte)) return false;
        --at_;
        return true;
    }
    // Exactly `bytes` bytes, or false.
    bool read(uint8_t *to, size_t bytes) {
        while (bytes) {
            if (at_ == end_) {
                end_ = stream_.read(buffer_, sizeof buffer_);
                at_ = 0;
                if (end_ == 0) return false;
            }
            size_t n = end_ - at_ < bytes ? end_ - at_ : bytes;
            std::memcpy(to, buffer_ + at_, n);
            at_ += n;
            to += n;
            bytes -= n;
        }
        return true;
    }

    // Bytes of the stream taken so far.
    uint64_t position() const { return stream_.tell() - (end_ - at_); }

private:
    Stream &stream_;
    uint8_t buffer_[4096];
    size_t at_ = 0, end_ = 0;
};

}  // namespace ffl

#endif
