// One job on a whole document: read every page (or the one asked for),
// turn it upright when asked, run the transform on every page and plane,
// keep the metadata in step, write it all, and say what could not go.
#ifndef KEPXFM_TOOL_DOCUMENT_H
#define KEPXFM_TOOL_DOCUMENT_H

#include <string>

#include "batch.h"
#include "image_files.h"

namespace tool {

// 0 or a negative code.  `note` as a transform leaves it; `warnings`: lines
// "kepxfm: NAME: what was dropped: why", one for each thing the output
// does not carry.
int32_t RunDocument(const Job &job, const Work &work, Source &source, const Format &format,
                    const ProgressInfo *progress, std::string &note, std::string &warnings);

}  // namespace tool

#endif
