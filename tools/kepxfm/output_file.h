// Writing an output file the way the user meant it.
//
// The name on the command line is followed through symbolic links to the
// file it stands for, and what is there decides how the bytes arrive:
//   - nothing yet: a temporary beside it, renamed into place once the save
//     succeeded; the new file gets the permissions of the umask;
//   - a regular file with one name: the same, and the new file takes the old
//     one's permission bits and (where the process may) its owner and group;
//   - a regular file with several hard links: the image is saved to a
//     temporary first, and only once it is complete are its bytes copied
//     into the existing file, so that every name sees the new image;
//   - a FIFO or a character device: the image is made in memory and written
//     to it directly, never renamed over it;
//   - a read-only file, a block device, a socket or a folder: refused.
// A failed or cancelled save leaves the old file as it was and no temporary.
//
//   OutputSaver / WriteOutput
//   SameFile: whether an output would replace an input
#ifndef KEPXFM_TOOL_OUTPUT_FILE_H
#define KEPXFM_TOOL_OUTPUT_FILE_H

#include <cstdint>
#include <functional>
#include <string>

#include "kepffl.h"

namespace tool {

// The two ways of saving one image: to a file of that name, or into a
// memory image.  Each returns 0 or a negative code.
struct OutputSaver {
    std::function<int32_t(const char *name)> toFile;
    std::function<int32_t(FflMemoryImage *memory)> toMemory;
};

// Saves to `path` (not "-") as described above.  0, a negative code of the
// saver, kWriteFailed, kOutputReadOnly or kOutputNotWritable.
int32_t WriteOutput(const std::string &path, const OutputSaver &save);

// True when `output` and `input` name one file (through links, "./" or
// another hard link).  Standard input and output are no files.
bool SameFile(const std::string &input, const std::string &output);

}  // namespace tool

#endif
