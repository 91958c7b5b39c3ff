// The progress board and its callback.
//
//   ThreadJob: what one worker thread is reporting for
//   ProgressBoard::Callback: the protocol, the cancel
//   ProgressBoard::Report / Draw / Say / Finish

#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "cancel.h"
#include "platform.h"

namespace tool {

namespace {

struct ThreadJob {
    bool active = false;  // between a start call and its end call
    size_t job = 0;
    uint32_t base = 0;     // thousandths done when the operation started
    int32_t lastStep = 0;  // from the range call
};

thread_local ThreadJob tCurrent;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kLongestBar = 40;
constexpr double kRateWindow = 3.0;  // seconds the rate is measured over

// "1:05" or "12s": the time left, as people read it.
std::string Duration(double seconds) {
    long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole < 60) std::snprintf(text, sizeof text, "%lds", whole);
    else if (whole < 3600) std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

}  // namespace

ProgressBoard &ProgressBoard::Instance() {
    static ProgressBoard board;
    return board;
}

void ProgressBoard::Begin(size_t jobs, int phases, ProgressMode mode) {
    mode_ = mode;
    jobs_ = jobs;
    phases_ = std::max(phases, 1);
    done_ = std::make_unique<std::atomic<uint32_t>[]>(jobs);
    for (size_t i = 0; i < jobs; ++i) done_[i] = 0;
    pixels_ = std::make_unique<std::atomic<uint64_t>[]>(jobs * size_t(phases_));
    for (size_t i = 0; i < jobs * size_t(phases_); ++i) pixels_[i] = 0;
    started_ = std::chrono::steady_clock::now();
    samples_.clear();
    finished_ = 0;
    shown_ = false;
    lastPercent_ = -1;
    lastDraw_ = {};
}

ProgressInfo ProgressBoard::InfoFor(size_t index) const {
    return ProgressInfo{&ProgressBoard::Callback, static_cast<int32_t>(index)};
}

// Kinds other than start only mean something between a start and its end:
// an end without a start, or a stray step, changes nothing.  Every step
// answers 1 once a stop was requested: loading and the geometry operations
// stop on exactly 1, saving on any nonzero answer.
int32_t KEP_CALL ProgressBoard::Callback(int32_t kind, int32_t first, int32_t second, int32_t third) {
    ProgressBoard &board = Instance();
    ThreadJob &current = tCurrent;
    switch (kind) {
    case KEP_PROGRESS_START:
        if (third < 0 || static_cast<size_t>(third) >= board.jobs_) break;
        current.active = true;
        current.job = static_cast<size_t>(third);
        current.base = board.done_[current.job].load();
        current.lastStep = 0;
        break;
    case KEP_PROGRESS_RANGE:
        if (current.active) current.lastStep = std::max(second, 0);
        break;
    case KEP_PROGRESS_STEP:
        if (current.active && first >= 0) {
            int64_t share =
                int64_t{1000} * std::min(first, current.lastStep) / (int64_t{current.lastStep} + 1);
            board.Report(current.job, current.base + static_cast<uint32_t>(share));
        }
        return CancelRequested() ? 1 : 0;
    case KEP_PROGRESS_END:
        if (current.active) board.Report(current.job, current.base + 1000);
        current.active = false;
        break;
    default: break;
    }
    return 0;
}

void ProgressBoard::Report(size_t job, uint32_t value) {
    uint32_t cap = static_cast<uint32_t>(phases_) * 1000;
    done_[job] = std::min(value, cap);
    Draw(false);
}

void ProgressBoard::SetPixels(size_t index, int phase, uint64_t pixels) {
    if (index >= jobs_ || phase < 0) return;
    for (int p = phase; p < phases_; ++p) pixels_[index * size_t(phases_) + size_t(p)] = pixels;
}

void ProgressBoard::Totals(double &done, double &whole) const {
    // A phase whose pixels are not known yet weighs the mean of those known.
    double known = 0;
    size_t count = 0;
    for (size_t i = 0; i < jobs_ * size_t(phases_); ++i)
        if (uint64_t p = pixels_[i].load()) known += double(p), ++count;
    double mean = count ? known / double(count) : 1.0;
    done = whole = 0;
    for (size_t job = 0; job < jobs_; ++job) {
        uint32_t progress = done_[job].load();
        for (int phase = 0; phase < phases_; ++phase) {
            uint64_t p = pixels_[job * size_t(phases_) + size_t(phase)].load();
            double weight = p ? double(p) : mean;
            whole += weight;
            uint32_t start = uint32_t(phase) * 1000;
            if (progress >= start + 1000) done += weight;
            else if (progress > start) done += weight * (progress - start) / 1000.0;
        }
    }
}

void ProgressBoard::JobDone(size_t index) {
    done_[index] = static_cast<uint32_t>(phases_) * 1000;
    ++finished_;
    Draw(false);
}

// Called from any worker; a worker that finds another one drawing skips
// its turn rather than wait.
void ProgressBoard::Draw(bool force) {
    if (mode_ == ProgressMode::kOff || jobs_ == 0) return;
    std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    double done = 0, whole = 0;
    Totals(done, whole);
    double fraction = whole > 0 ? std::min(done / whole, 1.0) : 0;
    int percent = static_cast<int>(fraction * 100);

    if (mode_ == ProgressMode::kLines) {
        if (percent <= lastPercent_) return;
        lastPercent_ = percent;
        std::fprintf(stderr, "kepxfm: %d%%\n", percent);
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    double seconds = std::chrono::duration<double>(now - started_).count();
    // "47% [#####.....] 3/10  12.5 Mpx/s  0:42 left": the parts that fit,
    // the bar first to go, so that the line never wraps.
    // Written with snprintf into fixed buffers: GCC 12's optimised builds
    // report overlaps in chains of std::string additions that cannot occur.
    char tail[96] = "";
    size_t used = 0;
    auto add = [&](const char *format, auto... values) {
        int wrote = std::snprintf(tail + used, sizeof tail - used, format, values...);
        if (wrote > 0) used = std::min(sizeof tail - 1, used + size_t(wrote));
    };
    if (jobs_ > 1) add(" %zu/%zu", finished_.load(), jobs_);
    samples_.emplace_back(seconds, done);
    while (samples_.size() > 2 && seconds - samples_[1].first >= kRateWindow) samples_.pop_front();
    double span = seconds - samples_.front().first;
    if (seconds >= 0.5 && span > 0 && done > samples_.front().second) {
        double rate = (done - samples_.front().second) / span;
        // Each pixel counts once a phase; the rate says pixels of whole jobs.
        add("  %.1f Mpx/s", rate / phases_ / 1e6);
        if (fraction > 0.02) add("  %s left", Duration((whole - done) / rate).c_str());
    }
    int columns = platform::TerminalColumns() - 1;  // the last column would wrap on some terminals
    char bar[kLongestBar + 4] = "";
    int room = columns - 4 - int(used) - 3;
    if (room >= 10) {
        int width = std::min(room, kLongestBar);
        int filled = static_cast<int>(fraction * width);
        bar[0] = ' ';
        bar[1] = '[';
        for (int i = 0; i < width; ++i) bar[2 + i] = i < filled ? '#' : '.';
        bar[2 + width] = ']';
        bar[3 + width] = '\0';
    }
    char line[256];
    std::snprintf(line, sizeof line, "%3d%%%s%s", percent, bar, tail);
    if (columns >= 0 && size_t(columns) < sizeof line) line[columns] = '\0';
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBoard::ClearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
}

void ProgressBoard::Say(FILE *stream, const std::string &text) {
    std::lock_guard<std::mutex> lock(drawing_);
    ClearLocked();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

void ProgressBoard::Finish() {
    std::lock_guard<std::mutex> lock(drawing_);
    ClearLocked();
    std::fflush(stderr);
    mode_ = ProgressMode::kOff;
}

}  // namespace tool
