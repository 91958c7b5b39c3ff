// The progress protocol, as every image-level operation reports it.
#ifndef KEPXFM_INTERFACES_PROGRESS_H
#define KEPXFM_INTERFACES_PROGRESS_H

#include "kepbase.h"

namespace kep {

enum : int32_t { kCancelStep = 1 };

// Reads the caller's record once, when the operation begins; a null record
// or callback makes every report a no-op.
class Progress {
public:
    explicit Progress(const ProgressInfo *info)
        : callback_(info ? info->callback : nullptr), user_(info ? info->userValue : 0) {}
    explicit Progress(ProgressCallback callback) : callback_(callback), user_(0) {}

    ProgressCallback callback() const { return callback_; }

    void start() const {
        if (callback_) callback_(KEP_PROGRESS_START, 0, 0, user_);
    }
    void range(int32_t last) const {
        if (callback_) callback_(KEP_PROGRESS_RANGE, 0, last, 0);
    }
    // The callback's answer to a step call (0 without a callback).
    int32_t step(int32_t index) const { return callback_ ? callback_(KEP_PROGRESS_STEP, index, 0, 0) : 0; }
    // Geometry operations and loading stop on exactly 1.
    bool stepCancels(int32_t index) const { return step(index) == kCancelStep; }
    void end() const {
        if (callback_) callback_(KEP_PROGRESS_END, 0, 0, 0);
    }

private:
    ProgressCallback callback_;
    int32_t user_;
};

}  // namespace kep

#endif
