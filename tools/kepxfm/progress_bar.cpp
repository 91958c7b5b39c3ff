// The progress board and its callback.
//
//   ThreadJob: what one worker thread is reporting for
//   ProgressBoard::Callback: the protocol, the cancel
//   ProgressBoard::Report / Draw / Say / Finish

#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "cancel.h"

namespace tool {

namespace {

struct ThreadJob {
    bool active = false;   // between a start call and its end call
    size_t job = 0;
    uint32_t base = 0;     // thousandths done when the operation started
    int32_t lastStep = 0;  // from the range call
};

thread_local ThreadJob tCurrent;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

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
int32_t KEP_CALL ProgressBoard::Callback(int32_t kind, int32_t first, int32_t second,
                                         int32_t third) {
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
            int64_t share = int64_t{1000} * std::min(first, current.lastStep) /
                            (int64_t{current.lastStep} + 1);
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
    uint64_t sum = 0;
    for (size_t i = 0; i < jobs_; ++i) sum += done_[i].load();
    uint64_t whole = uint64_t{jobs_} * static_cast<uint64_t>(phases_) * 1000;
    int percent = static_cast<int>(sum * 100 / whole);

    if (mode_ == ProgressMode::kLines) {
        if (percent <= lastPercent_) return;
        lastPercent_ = percent;
        std::fprintf(stderr, "kepxfm: %d%%\n", percent);
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    int filled = static_cast<int>(sum * kBarWidth / whole);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%3d%% [%s] %zu/%zu", percent, bar, finished_.load(), jobs_);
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
