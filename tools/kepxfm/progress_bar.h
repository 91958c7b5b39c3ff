// The progress of a run, shown on standard error, and the progress callback
// that drives it and turns a requested stop into a cancel.
//
// The callback has no context pointer; the start call of each operation
// carries the ProgressInfo's userValue, which is the job's index, and the
// worker thread keeps the job it is reporting for in thread-local state
// until the end call.  A job runs its operations (load, transform, save) one
// after another, each a phase of the job's share of the bar.
//
//   ProgressMode
//   ProgressBoard: Begin / InfoFor / SetPixels / JobDone / Say / Finish
//
// The bar fits the terminal's width (read at each redraw, so a resized
// window is followed), is redrawn in place, and shows the share of the
// pixels worked through, the rate in megapixels a second over the last few
// seconds and the time left at that rate.
#ifndef KEPXFM_TOOL_PROGRESS_BAR_H
#define KEPXFM_TOOL_PROGRESS_BAR_H

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "kepbase.h"

namespace tool {

enum class ProgressMode {
    kOff,    // nothing is drawn
    kBar,    // one line redrawn in place, for a terminal
    kLines,  // a line at each new whole percent, for logs and pipes
};

class ProgressBoard {
public:
    // The one board of the process; the callback reaches it from any thread.
    static ProgressBoard &Instance();

    // Starts a run of `jobs` jobs of `phases` operations each.
    void Begin(size_t jobs, int phases, ProgressMode mode);
    // The record to hand to every operation of job `index`.
    ProgressInfo InfoFor(size_t index) const;
    // The pixels phase `phase` of job `index` works on, and those after it,
    // once known (a loaded image, a transform's result): the bar weighs
    // each phase by its pixels.  Phases not yet known weigh as the known
    // ones do on average.
    void SetPixels(size_t index, int phase, uint64_t pixels);
    // Counts a job as complete, whatever its operations reported.
    void JobDone(size_t index);
    // Writes one line of text on `stream` without tearing the bar.
    void Say(FILE *stream, const std::string &text);
    // Removes the bar.
    void Finish();

private:
    static int32_t KEP_CALL Callback(int32_t kind, int32_t first, int32_t second, int32_t third);
    void Report(size_t job, uint32_t value);
    void Draw(bool force);
    void ClearLocked();
    // Done and whole work, in pixels, over every job (drawing_ held).
    void Totals(double &done, double &whole) const;

    ProgressMode mode_ = ProgressMode::kOff;
    size_t jobs_ = 0;
    int phases_ = 1;
    // Per job, thousandths of a phase done (phase * 1000 + step share).
    std::unique_ptr<std::atomic<uint32_t>[]> done_;
    // Per job and phase, the pixels worked on; 0 while not known.
    std::unique_ptr<std::atomic<uint64_t>[]> pixels_;
    std::chrono::steady_clock::time_point started_;
    // Seconds since the start and pixels done at recent redraws (guarded by
    // drawing_): the rate is that of the last few seconds, so that a slow
    // phase after a fast one shows in the time left.
    std::deque<std::pair<double, double>> samples_;
    std::atomic<size_t> finished_{0};
    std::mutex drawing_;
    bool shown_ = false;    // a bar line is on the terminal (guarded by drawing_)
    int lastPercent_ = -1;  // guarded by drawing_
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tool

#endif
