// Running one subcommand over many inputs on worker threads.
//
// Each input is a job: load, transform, save (or convert, or describe).
// Calls on different images are independent, so jobs run side by side; the
// results are reported in the order of the inputs, whatever order the jobs
// end in.
//
//   Job / WorkKind / Work
//   RunJobs
#ifndef KEPXFM_TOOL_BATCH_H
#define KEPXFM_TOOL_BATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats.h"
#include "kepbase.h"
#include "progress_bar.h"
#include "save_options.h"

namespace tool {

struct Job {
    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output; empty for info
};

enum class WorkKind { kTransform, kConvert, kInfo };

// Which channel of the picture an image holds.  Pages with alpha or 16-bit
// colour are moved a plane at a time, and what fills the parts the source
// does not cover depends on the channel (the alpha plane is opaque there).
enum class Channel { kAll, kRed, kGreen, kBlue, kGray, kAlpha };

// A transform makes a new image from `image` (the result is owned by the
// caller) or returns a negative code; it may leave a line of text for the
// user in `note`, about the input shown as `name`.
using Transform = std::function<int32_t(int32_t image, Channel channel, const ProgressInfo *progress,
                                        const std::string &name, std::string &note)>;

struct Work {
    WorkKind kind = WorkKind::kTransform;
    Transform transform;                   // kTransform only
    const Format *inputFormat = nullptr;   // null: from the bytes, then the name
    const Format *outputFormat = nullptr;  // null: from the output name, then the input's
    SaveOptions save;                      // how outputs are written
    int threads = 1;
    bool inPlace = false;  // an output may replace its input
    ProgressMode progress = ProgressMode::kOff;
    // What goes beyond the pixels (document.cpp).
    bool mixes = false;       // the transform blends pixels (weighted by alpha)
    bool autoOrient = false;  // turn upright as tagged before the transform
    bool strip = false;       // write no ICC, EXIF, XMP or texts
    int32_t page = -1;        // the one page or frame to take, -1 every one
};

// Runs every job and returns the process exit status: 130 when a stop was
// requested before all jobs ended, else the status of the first failed job
// in input order, else 0.  Messages go to standard error, notes to standard
// output (to standard error when an output is standard output).
int RunJobs(const std::vector<Job> &jobs, const Work &work);

}  // namespace tool

#endif
