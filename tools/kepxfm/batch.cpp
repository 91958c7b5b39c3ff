// The job runner.
//
//   OutputFormat: the format an output is written in
//   RunOne: one job's phases, with a stop check between them; which end failed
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
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"
#include "messages.h"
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

// The steps up to the transform fail on the input, the writing on the output.
Outcome RunOne(const Job &job, size_t index, const Work &work, std::string &note) {
    auto onInput = [](int32_t code) { return Outcome{code, Side::kInput, TakeReason(), {}}; };
    auto onOutput = [&](int32_t code) {
        std::string reason = TakeReason();
        if (reason.empty() && (code == kWriteFailed || code == ERR_FILE_STATUS_BASE + 1))
            reason = WhyOutputFails(job.output);
        return Outcome{code, Side::kOutput, reason, {}};
    };
    if (CancelRequested()) return onInput(ERR_CANCELLED);
    ApplySaveOptions(work.save);
    // Refused before the input is read: replacing it is rarely what was meant
    // (for instance "-o ." beside the input), and a partly read input must
    // not be the file being written.
    if (!job.output.empty() && !work.inPlace && SameFile(job.input, job.output))
        return onOutput(kOutputIsInput);
    if (int32_t checked = CheckInput(job.input); checked != 0) return onInput(checked);
    Source source;
    int32_t opened = OpenSource(job.input, work.inputFormat, source);
    if (opened != 0) return onInput(opened);
    // The limits hold before anything large is made; info, which shows
    // pages, profiles and alpha too, is the document's (document.cpp).
    int32_t header = CheckHeader(source, ShownName(job.input), nullptr);
    if (header != 0) return onInput(header);
    ProgressInfo info = ProgressBoard::Instance().InfoFor(index);
    const Format *format = work.kind == WorkKind::kInfo ? source.format : OutputFormat(job, work, source);
    if (!format)
        return work.kind == WorkKind::kInfo ? onInput(kUnknownFormat) : onOutput(kUnknownOutputFormat);
    if (work.kind != WorkKind::kInfo) {
        std::string misfit = OptionsMisfit(work.save, *format);
        if (!misfit.empty()) return Outcome{kOptionMisfit, Side::kOutput, misfit, {}};
    }
    // Every subcommand carries the whole file: pages, alpha, depth, metadata.
    DocumentRun run;
    run.progress = &info;
    run.pixels = [index](int32_t phase, uint64_t pixels) {
        ProgressBoard::Instance().SetPixels(index, phase, pixels);
    };
    run.written = WrittenWith(work.save);
    int32_t code = RunDocument(job, work, source, *format, run, note);
    Outcome outcome = run.atOutput ? onOutput(code) : onInput(code);
    outcome.warnings = std::move(run.dropped);
    return outcome;
}

// Keeps the results and prints each as soon as every earlier one is out.
class Reporter {
public:
    Reporter(const std::vector<Job> &jobs, bool notesToStderr)
        : jobs_(jobs),
          codes_(jobs.size(), 0),
          notes_(jobs.size()),
          messages_(jobs.size()),
          warnings_(jobs.size()),
          ready_(jobs.size(), false),
          notesToStderr_(notesToStderr) {}

    void Done(size_t index, Outcome outcome, std::string note) {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_[index] = outcome.code;
        messages_[index] = Explain(outcome, jobs_[index].input, jobs_[index].output);
        warnings_[index] = std::move(outcome.warnings);
        notes_[index] = std::move(note);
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
        for (const std::string &warning : warnings_[index]) board.Say(stderr, "kepxfm: " + warning);
        if (code < 0 && code != ERR_CANCELLED) board.Say(stderr, "kepxfm: " + messages_[index]);
        if (code >= 0 && !notes_[index].empty()) board.Say(notesToStderr_ ? stderr : stdout, notes_[index]);
    }

    const std::vector<Job> &jobs_;
    std::vector<int32_t> codes_;
    std::vector<std::string> notes_, messages_;
    std::vector<std::vector<std::string>> warnings_;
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
            std::string note;
            Outcome outcome;
            // Memory that cannot be had ends this job with the out-of-memory
            // status, named by its input, rather than the whole run.
            try {
                outcome = RunOne(jobs[index], index, work, note);
            } catch (const std::bad_alloc &) {
                outcome = Outcome{ERR_NO_MEMORY, Side::kInput, {}, {}};
            }
            // The transform's warnings, then what the output did not carry;
            // every page and plane moves alike, so each is said once.
            std::vector<std::string> warnings = TakeWarnings();
            for (std::string &line : outcome.warnings) warnings.push_back(std::move(line));
            outcome.warnings.clear();
            for (std::string &line : warnings)
                if (std::find(outcome.warnings.begin(), outcome.warnings.end(), line) ==
                    outcome.warnings.end())
                    outcome.warnings.push_back(std::move(line));
            if (AboutTheOutput(outcome.code)) outcome.side = Side::kOutput;
            board.JobDone(index);
            reporter.Done(index, std::move(outcome), std::move(note));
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
