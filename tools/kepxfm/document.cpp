// A job on a whole document.
//
//   ShownName / SourceDropped / KeepExifInStep / PixelsOf
//   RunDocument

#include "document.h"

#include <algorithm>

#include "cancel.h"
#include "describe_document.h"
#include "kepxfm.h"
#include "metadata.h"
#include "orientation.h"
#include "picture.h"
#include "planes.h"

namespace tool {

namespace {

std::string ShownName(const std::string &path) { return path == "-" ? "standard input" : path; }

// What the reader could not deliver, as the lines of the warnings.
void SourceDropped(const Document &document, std::vector<std::string> &dropped) {
    for (const Page &page : document.pages) {
        const std::string &lines = page.metadata.dropped;
        size_t at = 0;
        while (at < lines.size()) {
            size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            std::string item = lines.substr(at, end - at);
            bool known = false;
            for (const std::string &seen : dropped) known = known || seen == item;
            if (!item.empty() && !known) dropped.push_back(item);
            at = end + 1;
        }
    }
}

// EXIF's pixel dimensions follow the picture, and its orientation is 1 once
// the picture was turned as it said; a block that cannot be rewritten after
// a turn would turn the picture again in every viewer, so it goes.
void KeepExifInStep(Document &document, std::vector<std::string> &dropped) {
    for (Page &page : document.pages) {
        Metadata &m = page.metadata;
        if (!m.hasExif) continue;
        if (UpdateExif(m.exif, page.width(), page.height(), m.orientationApplied)) continue;
        if (m.orientationApplied) {
            m.hasExif = false;
            m.exif.clear();
            dropped.push_back("EXIF dropped: its orientation could not be reset after turning the picture");
        }
    }
}

// The pixels of every page, for the progress bar's weights.
uint64_t PixelsOf(const Document &document) {
    uint64_t pixels = 0;
    for (const Page &page : document.pages) pixels += uint64_t(page.width()) * uint64_t(page.height());
    return pixels;
}

}  // namespace

int32_t RunDocument(const Job &job, const Work &work, Source &source, const Format &format, DocumentRun &run,
                    std::string &note) {
    const std::string name = ShownName(job.input);
    const ProgressInfo *progress = run.progress;
    Document document;
    // info needs the headers only: no line is decoded for it.
    int32_t result = ReadDocument(source, work.page, progress, document, work.kind != WorkKind::kInfo);
    if (result != 0) return result;
    if (work.kind == WorkKind::kInfo) {
        note = DescribeDocument(document, format, name);
        return 0;
    }
    if (run.pixels) run.pixels(0, PixelsOf(document));
    if (CancelRequested()) return ERR_CANCELLED;
    if (work.autoOrient) {
        result = AutoOrient(document, progress, name);
        if (result != 0) return result;
    }
    if (work.kind == WorkKind::kTransform && work.transform) {
        result = TransformDocument(document, work.transform, work.mixes, progress, name, note);
        if (result != 0) return result;
        if (run.pixels) run.pixels(1, PixelsOf(document));
    }
    if (CancelRequested()) return ERR_CANCELLED;
    std::vector<std::string> dropped;
    SourceDropped(document, dropped);
    if (!work.strip) KeepExifInStep(document, dropped);
    WriteOptions options;
    options.strip = work.strip;
    options.output = job.output == "-" ? "standard output" : job.output;
    options.written = run.written;
    run.atOutput = true;
    result = WriteWith(job.output, [&](const void *target, int32_t mode) {
        return WriteDocument(target, mode, format, document, options, progress, dropped);
    });
    if (result != 0) return result;
    for (size_t i = 0; i < dropped.size(); ++i) {
        const std::string &item = dropped[i];
        // Each page may give up the same thing; it is said once.
        if (std::find(dropped.begin(), dropped.begin() + static_cast<long>(i), item) !=
            dropped.begin() + static_cast<long>(i))
            continue;
        run.dropped.push_back(name + ": " + item);
    }
    return 0;
}

}  // namespace tool
