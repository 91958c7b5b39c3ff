// Byte streams over a file or a memory image, shared by the format modules.
#ifndef KEPFFL_STREAM_H
#define KEPFFL_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kepffl.h"

namespace ffl {

// Opens a named file in the C library's `mode`: on Windows through the name's
// UTF-16 form (KrnWidePath).  Null when it cannot be opened.
std::FILE *OpenFile(const char *path, const char *mode);
// Removes a named file; true when it was removed.
bool RemoveFile(const char *path);

// A seekable source or sink of bytes.  Reading never goes past the end of
// the file or memory image; writing to memory grows a block of our own that
// finish() hands to the caller's FflMemoryImage.
class Stream {
public:
    Stream() = default;
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Each returns an FFL status.
    int32_t openReadFile(const char *path);
    int32_t openWriteFile(const char *path);
    int32_t openReadMemory(const FflMemoryImage *memory);
    int32_t openWriteMemory(FflMemoryImage *memory);

    // Bytes actually read (fewer at the end).
    size_t read(void *buffer, size_t bytes);
    // True when all `bytes` were read.
    bool readExact(void *buffer, size_t bytes) { return read(buffer, bytes) == bytes; }
    bool write(const void *buffer, size_t bytes);
    bool seek(uint64_t offset);
    uint64_t tell() const;
    // Total size: of the source when reading, of what was written so far
    // when writing.
    uint64_t size() const;
    bool writing() const { return writing_; }
    // Whether a write has failed since opening.
    bool failed() const { return failed_; }

    // Completes a write (flush and close the file, or hand the block to the
    // memory image); FFL_OK or FFL_ERR_WRITE.  Reading streams just close.
    int32_t finish();
    // Ends a write that is not to be kept: a memory image is left as it was
    // (the bytes written so far are freed); a file is closed as it stands,
    // for the caller to delete.
    void abandon();

private:
    bool writing_ = false;
    bool failed_ = false;
    std::FILE *file_ = nullptr;
    uint64_t fileSize_ = 0;
    // Memory: the caller's bytes when reading, our block when writing.
    const uint8_t *source_ = nullptr;
    uint8_t *block_ = nullptr;
    uint64_t size_ = 0, capacity_ = 0, position_ = 0;
    FflMemoryImage *target_ = nullptr;
};

}  // namespace ffl

#endif
