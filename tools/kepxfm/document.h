// One job on a whole document: read every page (or the one asked for),
// turn it upright when asked, run the transform on every page and plane,
// keep the metadata in step, write it all, and say what could not go.
#ifndef KEPXFM_TOOL_DOCUMENT_H
#define KEPXFM_TOOL_DOCUMENT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch.h"
#include "image_files.h"

namespace tool {

// What a job on a document gives and is given beside the document itself.
struct DocumentRun {
    const ProgressInfo *progress = nullptr;
    // Told the pixels of each phase (0 read, 1 transformed) once known.
    std::function<void(int32_t phase, uint64_t pixels)> pixels;
    std::string written;  // how the format is written (" with --compression g4"), for messages
    // Out: "NAME: what was dropped: why", one for each thing the output does
    // not carry; whether a failure came from writing the output.
    std::vector<std::string> dropped;
    bool atOutput = false;
};

// 0 or a negative code.  `note` as a transform leaves it.
int32_t RunDocument(const Job &job, const Work &work, Source &source, const Format &format, DocumentRun &run,
                    std::string &note);

}  // namespace tool

#endif
