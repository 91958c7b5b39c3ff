// The job runner.
//
//   OutputFormat: the format an output is written in
//   RunOne: one job's phases, with a stop check between them
//   Reporter: prints results in input order as they become ready
//   RunJobs

#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cancel.h"
#include "document.h"
#include "header_check.h"
#include "image_files.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "output_file.h"
#include "status.h"

namespace tool {

namespace {

std::string ShownName(const std::string &path) { return path == "-" ? "standard input" : path; }

const Format *OutputFormat(const Job &job, const Work &work, const Source &source) {
    if (work.outputFormat) return work.outputFormat;
    if (job.output != "-")
        if (const Format *format = FormatByExtension(job.output)) return format;
    // Writing the input's own format back is a conversion to nothing.
    return work.kind == WorkKind::kConvert ? nullptr : source.format;
}

// Outcomes that are about the output rather than the input.
bool AboutTheOutput(int32_t code) {
    return code == kOutputIsInput || code == kOutputReadOnly || code == kOutputNotWritable ||
           code == kWriteFailed;
}

int32_t RunOne(const Job &job, size_t index, const Work &work, std::string &note, std::string &warnings) {
    if (CancelRequested()) return ERR_CANCELLED;
    // Refused before the input is read: replacing it is rarely what was meant
    // (for instance "-o ." beside the input), and a partly read input must
    // not be the file being written.
    if (!job.output.empty() && !work.inPlace && SameFile(job.input, job.output))
        return kOutputIsInput;
    Source source;
    int32_t opened = OpenSource(job.input, work.inputFormat, source);
    if (opened != 0) return opened;
    // The limits hold before anything large is made; info, which shows
    // pages, profiles and alpha too, is the document's (document.cpp).
    int32_t header = CheckHeader(source, ShownName(job.input), nullptr);
    if (header != 0) return header;
    ProgressInfo info = ProgressBoard::Instance().InfoFor(index);
    const Format *format = work.kind == WorkKind::kInfo ? source.format : OutputFormat(job, work, source);
    if (!format) return kUnknownFormat;
    // Every subcommand carries the whole file: pages, alpha, depth, metadata.
    return RunDocument(job, work, source, *format, &info, note, warnings);
}

// Keeps the results and prints each as soon as every earlier one is out.
class Reporter {
public:
    Reporter(const std::vector<Job> &jobs, bool notesToStderr)
        : jobs_(jobs), codes_(jobs.size(), 0), notes_(jobs.size()), warnings_(jobs.size()),
          ready_(jobs.size(), false),
          notesToStderr_(notesToStderr) {}

    void Done(size_t index, int32_t code, std::string note, std::string warnings) {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_[index] = code;
        notes_[index] = std::move(note);
        warnings_[index] = std::move(warnings);
        ready_[index] = true;
        for (; next_ < jobs_.size() && ready_[next_]; ++next_) Print(next_);
    }

    int ExitStatus() const {
        bool cancelled = std::find(codes_.begin(), codes_.end(), ERR_CANCELLED) != codes_.end();
        if (cancelled) return kExitCancelled;
        for (int32_t code : codes_)
            if (code < 0) return ExitStatusOf(code);
        return kExitSuccess;
    }

private:
    // A cancelled job says nothing: the run says "cancelled" once at the end.
    void Print(size_t index) {
        ProgressBoard &board = ProgressBoard::Instance();
        int32_t code = codes_[index];
        // A failure about the output names the output too (the note holds it).
        std::string names = ShownName(jobs_[index].input);
        if (code < 0 && !notes_[index].empty()) names += " -> " + notes_[index];
        if (code < 0 && code != ERR_CANCELLED)
            board.Say(stderr, "kepxfm: " + names + ": " + MessageOf(code));
        // What was not carried into the output, one line each.
        if (code >= 0 && !warnings_[index].empty())
            board.Say(stderr, warnings_[index]);
        if (code >= 0 && !notes_[index].empty())
            board.Say(notesToStderr_ ? stderr : stdout, notes_[index]);
    }

    const std::vector<Job> &jobs_;
    std::vector<int32_t> codes_;
    std::vector<std::string> notes_;
    std::vector<std::string> warnings_;
    std::vector<bool> ready_;
    size_t next_ = 0;
    bool notesToStderr_;
    std::mutex mutex_;
};

}  // namespace

int RunJobs(const std::vector<Job> &jobs, const Work &work) {
    bool toStdout = std::any_of(jobs.begin(), jobs.end(), [](const Job &job) { return job.output == "-"; });
    int phases = work.kind == WorkKind::kTransform ? 3 : work.kind == WorkKind::kConvert ? 2 : 1;
    ProgressBoard &board = ProgressBoard::Instance();
    board.Begin(jobs.size(), phases, work.progress);
    Reporter reporter(jobs, toStdout);

    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t index; (index = next++) < jobs.size();) {
            std::string note, warnings;
            int32_t code;
            // Memory that cannot be had ends this job with the out-of-memory
            // status, named by its input, rather than the whole run.
            try {
                code = RunOne(jobs[index], index, work, note, warnings);
            } catch (const std::bad_alloc &) {
                code = ERR_NO_MEMORY;
            }
            if (AboutTheOutput(code)) note = jobs[index].output;
            board.JobDone(index);
            reporter.Done(index, code, std::move(note), std::move(warnings));
        }
    };
    size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(work.threads, 1)), 1, jobs.size());
    // The processors are shared between the files at once and the workers
    // inside each call, so that -j never asks for more threads than there
    // are processors (KEP_THREADS, when set, bounds the workers further).
    const int32_t perFile = std::max<int32_t>(1, KrnProcessors() / static_cast<int32_t>(threads));
    KrnSetWorkers(std::min(perFile, KrnWorkers()));
    std::vector<std::thread> pool;
    // A thread the system cannot give leaves the work to those there are.
    for (size_t i = 1; i < threads; ++i) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error &) {
            break;
        }
    }
    worker();
    for (std::thread &thread : pool) thread.join();

    board.Finish();
    int status = reporter.ExitStatus();
    if (status == kExitCancelled) std::fprintf(stderr, "kepxfm: %s\n", MessageOf(ERR_CANCELLED).c_str());
    return status;
}

}  // namespace tool
