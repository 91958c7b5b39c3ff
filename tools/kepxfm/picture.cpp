// Reading and writing whole documents through full records.
//
//   Record: an open FflRecord closed with its owner
//   RowOf, Layout / PlainLayout: line orders and pixel layouts
//   ReadMetadata, ReadPlainPage, ReadDeepPage, ReadDocument
//   Describe..., WhyNarrowed, WriteMetadata, WritePlainLines, WriteDeepLines, WriteDocument

#include "picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "adapt.h"
#include "cancel.h"
#include "describe.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "limits.h"
#include "messages.h"
#include "metadata.h"

namespace tool {

// Once pixels are read the size comes from the first plane's store image; a page read for its
// header alone has no planes and answers with `headerWidth`. IMG_INFO_SIZE fills two 16-bit
// values, the width in the first and the height in the second.
int32_t Page::width() const {
    uint16_t size[2] = {0, 0};
    if (planes.empty()) return headerWidth;
    ImgGetInfo(planes[0].get(), IMG_INFO_SIZE, 0, 0, size);
    return size[0];
}

// The same query as in `width`, with the second value taken.
int32_t Page::height() const {
    uint16_t size[2] = {0, 0};
    if (planes.empty()) return headerHeight;
    ImgGetInfo(planes[0].get(), IMG_INFO_SIZE, 0, 0, size);
    return size[1];
}

namespace {

// Moves a status of the file library into the tool's own range of codes. Callers test for FFL_OK
// first, since a status is shifted here without a look at whether it means success.
int32_t FileError(int32_t status) { return ERR_FILE_STATUS_BASE + status; }

// An FflRecord open for reading or writing, closed when its owner goes.
class Record {
public:
    // Only the module name is set here; the other fields start at zero and are filled by `open`
    // when reading or by `DescribeRecord` before writing.
    explicit Record(const char *module) { record_.formatName = module; }
    ~Record() { close(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    // Hands back the library's raw status rather than an ERR code, because `WriteDocument`
    // compares it with FFL_ERR_UNSUPPORTED and then opens the same record again with another
    // layout. After a refusal `open_` stays false, so nothing is closed that was not opened.
    int32_t open(const void *target, int32_t mode) {
        int32_t status = FflOpen(&record_, target, mode | FFL_MODE_FULL);
        open_ = status == FFL_OK;
        return status;
    }
    // `open_` is cleared before the library is called, so the destructor does not close a second
    // time after an explicit close. The destructor throws this status away; a writer that wants to
    // know whether the end of the file was written must call `close` itself.
    int32_t close() {
        if (!open_) return FFL_OK;
        open_ = false;
        return FflClose(&record_);
    }
    FflRecord *get() { return &record_; }
    FflRecord *operator->() { return &record_; }

private:
    FflRecord record_{};
    bool open_ = false;
};

// A write access to a store image, closed with its owner.
class Access {
public:
    // A result of 0 means that no access was given. The constructor cannot report that, so users
    // test `get()` before asking for lines, and the destructor skips the close.
    explicit Access(int32_t image) : access_(ImgOpen(image, 2, nullptr)) {}
    ~Access() {
        if (access_) ImgClose(access_);
    }
    Access(const Access &) = delete;
    Access &operator=(const Access &) = delete;
    int32_t get() const { return access_; }

private:
    int32_t access_;
};

// Progress of one read or write: the protocol's start, range, steps, end.
class Report {
public:
    // Info without a callback is treated like no info at all, so elsewhere in the class a non-null
    // `info_` can be called without a further test.
    explicit Report(const ProgressInfo *info) : info_(info && info->callback ? info : nullptr) {}
    // Only after this has run with a callback does the destructor send the end message. A Report
    // that was built but not started stays silent, as when the output cannot be opened.
    void start(int32_t steps) {
        if (!info_) return;
        info_->callback(KEP_PROGRESS_START, 0, 0, info_->userValue);
        info_->callback(KEP_PROGRESS_RANGE, 0, steps, 0);
        started_ = true;
    }
    // False when the run is to stop.
    bool step(int32_t index) {
        // There are two ways to stop: the callback returns something other than 0, or a cancel was
        // requested. The second is tested without a callback too, so a run that shows no progress
        // still ends at the next line.
        if (info_ && info_->callback(KEP_PROGRESS_STEP, index, 0, 0) != 0) return false;
        return !CancelRequested();
    }
    // Sent from the destructor so that each start gets its end on the error and cancel returns as
    // well.
    ~Report() {
        if (started_) info_->callback(KEP_PROGRESS_END, 0, 0, 0);
    }
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

private:
    const ProgressInfo *info_;
    bool started_ = false;
};

// The row of the k-th delivered line.
int32_t RowOf(int32_t lineOrder, int32_t k, int32_t height) {
    if (lineOrder == 1) return height - 1 - k;
    if (lineOrder != 2) return k;
    // Order 2 is interlaced in four passes, each with a first row and a step. With height 10 the
    // passes deliver rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    static const int32_t kFirst[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        if (kFirst[pass] >= height) continue;
        int32_t rows = (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass];
        if (k < rows) return kFirst[pass] + k * kStep[pass];
        k -= rows;
    }
    // Reached when `k` is not below the height. The readers test for it before they use the row.
    return -1;
}

// The store pixel type the loader makes of a class and sample size; -1 none.
int32_t LoaderType(int32_t colorClass, int32_t bits) {
    // Classes 3 to 6 all end as RGB in the store. They differ in how the file delivers the
    // samples, which `ReadPlainPage` evens out.
    switch (colorClass) {
    case 0: return KEP_TYPE_BILEVEL;
    case 1:
        // Grey of any depth other than 32, 12 or 16 bits takes the 8-bit type.
        return bits == 32   ? KEP_TYPE_FLOAT
               : bits == 12 ? KEP_TYPE_GRAY12
               : bits == 16 ? KEP_TYPE_GRAY16
                            : KEP_TYPE_GRAY8;
    case 2: return KEP_TYPE_PALETTE;
    case 3:
    case 4:
    case 5:
    case 6: return KEP_TYPE_RGB;
    default: return -1;
    }
}

// Fetches a block in two calls: the length first, then the bytes into a string of just that size.
// `held` tells a block that is present but empty (true, empty string) from one that is missing or
// could not be fetched (false, empty string).
std::string BlockOf(FflRecord *record, int32_t code, int32_t index, bool &held) {
    int32_t size = 0;
    held = FflInfo(record, code | FFL_INFO_LENGTH, index, 0, &size) == FFL_OK && size >= 0;
    if (!held) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    held = FflInfo(record, code, index, size, bytes.data()) == FFL_OK;
    return held ? bytes : std::string();
}

// Works by asking for everything and keeping what is answered. A refused query is no error here:
// the field keeps its default or its `has` flag stays false, so formats with little metadata need
// no cases of their own.
void ReadMetadata(FflRecord *record, Metadata &m) {
    m.icc = BlockOf(record, FFL_INFO_ICC, 0, m.hasIcc);
    m.exif = BlockOf(record, FFL_INFO_EXIF, 0, m.hasExif);
    m.xmp = BlockOf(record, FFL_INFO_XMP, 0, m.hasXmp);
    bool held = false;
    m.dropped = BlockOf(record, FFL_INFO_DROPPED, 0, held);
    // Stays 0 when the module knows no keyed texts, and then the loop does nothing.
    int32_t count = 0;
    FflInfo(record, FFL_INFO_TEXT_COUNT, 0, 0, &count);
    for (int32_t i = 0; i < count; ++i) {
        std::string entry = BlockOf(record, FFL_INFO_TEXT_ENTRY, i, held);
        // An entry is the key, a zero byte and the value. The split is at the first zero, so
        // "Title", zero, "Dawn" has its zero at 5 and gives the value from 6 on; an entry without
        // a zero is left out.
        size_t zero = entry.find('\0');
        if (held && zero != std::string::npos)
            m.texts.emplace_back(entry.substr(0, zero), entry.substr(zero + 1));
    }
    // Formats without keyed texts still give the four coded ones.
    const int32_t codes[4] = {FFL_INFO_TEXT4, FFL_INFO_TEXT6, FFL_INFO_TEXT8, FFL_INFO_TEXT9};
    for (int i = 0; i < 4; ++i) {
        int32_t length = 0;
        if (FflInfo(record, codes[i] | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) continue;
        // One byte more than the length and filled with zeros, so the text has an end when it is
        // read as a C string below.
        std::vector<char> text(static_cast<size_t>(length & 0xFFFF) + 1, '\0');
        if (FflInfo(record, codes[i], 0, 0, text.data()) == FFL_OK) m.legacyTexts[i] = text.data();
    }
    m.hasResolution = FflInfo(record, FFL_INFO_RESOLUTION_STORED, 0, 0, &m.resolution) == FFL_OK;
    if (!m.hasResolution) {
        // Formats without a stored form still give dots per inch.
        int32_t dpi[2] = {0, 0};
        bool x = FflInfo(record, FFL_INFO_RESOLUTION, 1, 0, &dpi[0]) == FFL_OK && dpi[0] > 0;
        bool y = FflInfo(record, FFL_INFO_RESOLUTION, 2, 0, &dpi[1]) == FFL_OK && dpi[1] > 0;
        if (x) {
            // Whole dots per inch become fractions over 1. A missing vertical value repeats the
            // horizontal one: 300 alone gives 300/1 by 300/1. A vertical value alone does not
            // count as a resolution.
            m.resolution = {uint32_t(dpi[0]), 1, uint32_t(y ? dpi[1] : dpi[0]), 1, FFL_UNIT_INCH};
            m.hasResolution = true;
        }
    }
    // The status of this query and the next is not looked at: a format without the tag leaves the
    // field at its default.
    FflInfo(record, FFL_INFO_ORIENTATION, 0, 0, &m.orientation);
    FflInfo(record, FFL_INFO_ALPHA_ASSOCIATED, 0, 0, &m.alphaAssociated);
    m.hasFrame = FflInfo(record, FFL_INFO_FRAME, 0, 0, &m.frame) == FFL_OK;
}

// Lines of the loader's classes, into the store image the loader makes.
int32_t ReadPlainPage(FflRecord *record, Page &page, const ProgressInfo *progress) {
    const FflRecord &r = *record;
    // The store type is settled before anything is allocated, so a class the store has no type for
    // costs nothing.
    int32_t type = LoaderType(r.colorClass, r.bitsPerSample);
    if (type < 0) return ERR_UNSUPPORTED;
    // In classes 4 and 6 the file delivers one channel for the whole height, then the next. Such a
    // page is read in three passes over the same rows, and its progress counts three times the
    // height.
    bool planar = r.colorClass == 4 || r.colorClass == 6;
    int32_t passes = planar ? 3 : 1;
    StoreImage image(ImgCreate(r.width, r.height, type, 0));
    if (image.get() < 0) return image.get();
    if (r.colorClass == 1) {
        // What the loader tells the module about deep and float samples.
        if (type == KEP_TYPE_GRAY12 || type == KEP_TYPE_GRAY16)
            FflInfo(record, FFL_INFO_SAMPLE_KIND, 1, 0, nullptr);
        if (type == KEP_TYPE_FLOAT) FflInfo(record, FFL_INFO_SAMPLE_KIND, 0, 0, nullptr);
    }
    if (r.colorClass == 0) FflInfo(record, FFL_INFO_SAMPLE_KIND, 0, 0, nullptr);
    if (type == KEP_TYPE_PALETTE) {
        // 256 entries of three bytes. When the module gives no palette the image keeps the one it
        // was created with.
        uint8_t palette[768] = {};
        if (FflInfo(record, FFL_INFO_PALETTE, 0, 0, palette) == FFL_OK)
            ImgSetInfo(image.get(), IMG_INFO_SET_PALETTE, 0, 0, palette);
    }
    // Four bytes a pixel is what class 5 delivers; a line of one planar channel needs only a
    // quarter of it.
    std::vector<uint8_t> scratch(static_cast<size_t>(r.width) * 4);
    // Declared after `image`, so on the error returns the access is closed before the image is
    // released. On success the image has moved into `page`, which outlives this function.
    Access access(image.get());
    if (!access.get()) return ERR_NO_MEMORY;
    Report report(progress);
    report.start(r.height * passes);
    int32_t status = FFL_OK;
    for (int32_t p = 0; p < passes && status == FFL_OK; ++p) {
        for (int32_t k = 0; k < r.height && status == FFL_OK; ++k) {
            if (!report.step(r.height * p + k)) return ERR_CANCELLED;
            int32_t row = RowOf(r.lineOrder, k, r.height);
            uint8_t *line = row >= 0 ? ImgLine(access.get(), row) : nullptr;
            if (!line) return ERR_NO_ACCESS;
            // Classes up to 3 come in the store's own line layout and are read straight into the
            // image; the others go through `scratch`.
            if (r.colorClass <= 3) {
                status = FflReadLine(record, line, 1);
            } else {
                status = FflReadLine(record, scratch.data(), 1);
                for (int32_t x = 0; x < r.width; ++x) {
                    size_t at = static_cast<size_t>(x);
                    if (planar) {
                        // Pass `p` fills every third byte starting at `p`: pixel 2 in the second
                        // pass goes to byte 3 * 2 + 1 = 7. The other two bytes of the pixel belong
                        // to the other passes.
                        line[3 * at + static_cast<size_t>(p)] = scratch[at];
                    } else {
                        // The first three of the four bytes are the colour; the fourth is not
                        // kept.
                        std::memcpy(line + 3 * at, scratch.data() + 4 * at, 3);
                    }
                }
            }
        }
    }
    // As the loader: the end of the data early still gives an image.
    if (status != FFL_OK && status != FFL_END) return FileError(status);
    // The image joins the page only here, so a read that failed or was cancelled leaves the page
    // without planes.
    page.planes.push_back(std::move(image));
    page.bits = r.bitsPerSample;
    // A palette page counts as one channel here, as its lines hold one index a pixel.
    page.colours = r.colorClass >= 3 ? 3 : 1;
    return 0;
}

// Classes 7, 8 and 16-bit RGB, into one type-6 plane a channel; 8-bit
// samples are widened by repetition (v × 257), which narrows back exactly.
int32_t ReadDeepPage(FflRecord *record, Page &page, const ProgressInfo *progress) {
    const FflRecord &r = *record;
    page.deep = true;
    page.alpha = r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA;
    // Grey comes as class 1 or as grey with alpha; other classes here have three colours. The
    // channel count below follows from this: 2 for grey with alpha, 3 for RGB, 4 for RGBA.
    page.colours = r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == 1 ? 1 : 3;
    page.bits = r.bitsPerSample == 16 ? 16 : 8;
    size_t channels = static_cast<size_t>(page.colours + (page.alpha ? 1 : 0));
    // Pointers, because an Access can be neither copied nor moved and so cannot be a vector
    // element itself.
    std::vector<std::unique_ptr<Access>> owned;
    for (size_t c = 0; c < channels; ++c) {
        StoreImage plane(ImgCreate(r.width, r.height, KEP_TYPE_GRAY16, 0));
        if (plane.get() < 0) return plane.get();
        owned.push_back(std::make_unique<Access>(plane.get()));
        if (!owned.back()->get()) return ERR_NO_MEMORY;
        // Planes are added in channel order, the alpha last. Later code relies on it and finds the
        // alpha plane at index `colours`.
        page.planes.push_back(std::move(plane));
    }
    // Room for two bytes a sample; an 8-bit file fills half of it.
    std::vector<uint8_t> line(static_cast<size_t>(r.width) * channels * 2);
    Report report(progress);
    report.start(r.height);
    int32_t status = FFL_OK;
    for (int32_t k = 0; k < r.height && status == FFL_OK; ++k) {
        if (!report.step(k)) return ERR_CANCELLED;
        int32_t row = RowOf(r.lineOrder, k, r.height);
        status = FflReadLine(record, line.data(), 1);
        // The line is checked before it is spread over the planes, so a line at which the data
        // ended is not stored. The rows not reached keep what the new planes held.
        if (status != FFL_OK || row < 0) break;
        for (size_t c = 0; c < channels; ++c) {
            auto *plane = reinterpret_cast<uint16_t *>(ImgLine(owned[c]->get(), row));
            if (!plane) return ERR_NO_ACCESS;
            for (size_t x = 0; x < static_cast<size_t>(r.width); ++x) {
                // Samples lie interleaved in the line: green of pixel 2 in RGBA is sample 2 * 4 +
                // 1 = 9, at byte 18 with 16-bit samples and at byte 9 with 8-bit ones. An 8-bit
                // 200 is stored as 200 * 257 = 51400, and 255 as 65535.
                size_t at = x * channels + c;
                uint16_t v;
                if (page.bits == 16) std::memcpy(&v, line.data() + 2 * at, 2);
                else v = static_cast<uint16_t>(line[at] * 257);
                plane[x] = v;
            }
        }
    }
    // As for plain pages, an early end of the data still gives a page.
    if (status != FFL_OK && status != FFL_END) return FileError(status);
    return 0;
}

int32_t ReadPage(FflRecord *record, Page &page, const ProgressInfo *progress, bool pixels) {
    // Metadata is read in both cases, with or without pixels, and before the first line is taken
    // from the record.
    ReadMetadata(record, page.metadata);
    const FflRecord &r = *record;
    // Deep pages are those with alpha and those with 16-bit colour. Grey of 16 bits without alpha
    // is not among them: the store has a type for it and it is read as a plain page.
    bool deep = r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA ||
                (r.colorClass == 3 && r.bitsPerSample == 16);
    // A deep page is one 16-bit plane a channel: the memory bound counts
    // them all, not the plain image the header check counted.
    if (deep) {
        int32_t planes = (r.colorClass == FFL_CLASS_GRAY_ALPHA ? 2 : r.colorClass == FFL_CLASS_RGBA ? 4 : 3);
        // Done before any plane is created. It also applies when only the header is wanted, so
        // such a page is refused in the same way with and without pixels.
        if (int32_t refused = CheckPlanesSize(planes, r.width, r.height)) return refused;
    }
    // Header only: no planes are made, so `width` and `height` of the page answer from the two
    // fields set here, and the other fields are filled from the record instead of by the two
    // readers.
    if (!pixels) {
        page.headerWidth = r.width;
        page.headerHeight = r.height;
        page.deep = deep;
        page.alpha = r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass == FFL_CLASS_RGBA;
        page.colours = r.colorClass == 1 || r.colorClass == FFL_CLASS_GRAY_ALPHA || r.colorClass <= 2 ? 1 : 3;
        page.bits = r.bitsPerSample;
        // A deep page has no single store type, being split into planes; -1 stands for that.
        page.storeType = deep ? -1 : LoaderType(r.colorClass, r.bitsPerSample);
        return 0;
    }
    return deep ? ReadDeepPage(record, page, progress) : ReadPlainPage(record, page, progress);
}

// Cancels the geometry and reads of the later pages and planes, whose
// progress the bar does not show.
int32_t KEP_CALL StopOnCancel(int32_t kind, int32_t, int32_t, int32_t) {
    // Answers only the step message with a stop; the start, range and end messages get 0.
    return kind == KEP_PROGRESS_STEP && CancelRequested() ? 1 : 0;
}

}  // namespace

// One constant object serves all callers: the callback keeps nothing between calls and reads only
// the cancel request, so there is no state of one run to hold.
const ProgressInfo *QuietProgress() {
    static const ProgressInfo quiet = {StopOnCancel, 0};
    return &quiet;
}

// Opens the source from memory or by name, then reads one page or all: a negative `page` means all
// of them, otherwise it counts from 0. Pages are appended as they are read, so after an error
// `document` may hold the earlier ones, and the result has to be checked before it is used.
int32_t ReadDocument(Source &source, int32_t page, const ProgressInfo *progress, Document &document,
                     bool pixels) {
    Record record(source.format->module);
    FflMemoryImage memory = {};
    FflMemoryDescriptor descriptor = {};
    int32_t status;
    if (source.inMemory) {
        // The bytes are borrowed from `source`, not copied, so they must stay unchanged while the
        // record is read.
        memory.data = source.bytes.data();
        memory.size = source.bytes.size();
        descriptor.memory = &memory;
        status = record.open(&descriptor, FFL_READ_MEMORY);
    } else {
        status = record.open(source.path.c_str(), FFL_READ_FILE);
    }
    if (status != FFL_OK) return FileError(status);
    FflInfo(record.get(), FFL_INFO_PAGE_COUNT, 0, 0, &document.pageCount);
    // A missing or senseless count is taken as one page, so that the range below is never empty.
    if (document.pageCount < 1) document.pageCount = 1;
    FflInfo(record.get(), FFL_INFO_LOOP_COUNT, 0, 0, &document.loopCount);
    // Pages count from 0: in a document of three, 2 is the last one accepted.
    if (page >= document.pageCount) return ERR_BAD_PARAMETER;
    int32_t first = page < 0 ? 0 : page, last = page < 0 ? document.pageCount - 1 : page;
    document.firstPage = first;
    for (int32_t n = first; n <= last; ++n) {
        // Page 0 is the one the record stands at after opening, so only later pages are selected.
        // The selection has to come before `ReadPage`, which takes the size and class from the
        // record.
        if (n > 0) {
            status = FflInfo(record.get(), FFL_INFO_PAGE, n, 0, nullptr);
            if (status != FFL_OK) return FileError(status);
        }
        Page one;
        // The bar shows the first page read; the rest run with the quiet progress, which still
        // lets a cancel through.
        int32_t result = ReadPage(record.get(), one, n == first ? progress : QuietProgress(), pixels);
        if (result != 0) return result;
        document.pages.push_back(std::move(one));
    }
    return 0;
}

// ---- Writing ------------------------------------------------------------------

namespace {

// The two record fields that tell a writer what its lines look like.
struct Layout {
    int32_t colorClass, bits;
};

// The file layout of a plain page's store image, as the saver describes it.
bool PlainLayout(int32_t type, Layout &out) {
    // Goes the opposite way to `LoaderType`. The several RGB classes a file may be read from are
    // written as class 3, whose lines match the store's. An unknown type leaves `out` untouched.
    switch (type) {
    case KEP_TYPE_BILEVEL: out = {0, 1}; return true;
    case KEP_TYPE_GRAY8: out = {1, 8}; return true;
    case KEP_TYPE_PALETTE: out = {2, 8}; return true;
    case KEP_TYPE_RGB: out = {3, 8}; return true;
    case KEP_TYPE_GRAY12: out = {1, 12}; return true;
    case KEP_TYPE_FLOAT: out = {1, 32}; return true;
    case KEP_TYPE_GRAY16: out = {1, 16}; return true;
    default: return false;
    }
}

// What a deep page is written as, after what the format refused.
struct DeepChoice {
    // The order of the members counts: `WriteDocument` fills them by position as alpha, bits,
    // colours.
    bool alpha;
    int32_t bits;
    Layout layout() const {
        return {colours == 1 ? (alpha ? FFL_CLASS_GRAY_ALPHA : 1) : (alpha ? FFL_CLASS_RGBA : 3), bits};
    }
    // 1 or 3. Giving up alpha or depth does not change it; only the step to a palette replaces the
    // whole choice.
    int32_t colours;
};

// Dots per inch of a stored resolution, rounded; 0 when it has no unit.
int32_t DotsPerInch(uint32_t numerator, uint32_t denominator, int32_t unit) {
    // A zero denominator or a resolution without a unit gives no dots per inch, and 0 tells the
    // caller so.
    if (!denominator || unit == FFL_UNIT_NONE) return 0;
    double perUnit = double(numerator) / double(denominator);
    // Any unit besides inch and centimetre is taken as the metre: 11811/1 a metre is 11811 *
    // 0.0254 = 299.9994, which rounds to 300.
    double dpi = unit == FFL_UNIT_INCH         ? perUnit
                 : unit == FFL_UNIT_CENTIMETRE ? perUnit * 2.54
                                               : perUnit * 0.0254;
    // The range is tested before the cast, as converting a double that does not fit the integer is
    // undefined. Values under 0.5 would round to 0 and count as none.
    return dpi >= 0.5 && dpi < 2147483647.0 ? static_cast<int32_t>(dpi + 0.5) : 0;
}

// Every attribute of the page that the format can hold, each refusal
// named in `dropped`.
int32_t WriteMetadata(FflRecord *record, const Format &format, const Page &page, const WriteOptions &options,
                      std::vector<std::string> &dropped) {
    // Needs a record that is open and set to the page, and runs before the page's lines are
    // written. A refusal by the format becomes a line in `dropped` and the work goes on; other
    // failures mostly end the save.
    const Metadata &m = page.metadata;
    const std::string where = std::string("the ") + format.name + " writer has no place for it";
    if (m.hasResolution) {
        // A copy, because FflInfo takes a pointer it could write through and the page is constant.
        FflResolution stored = m.resolution;
        int32_t status = FflInfo(record, FFL_INFO_RESOLUTION_STORED, 0, 0, &stored);
        // The exact fractions are offered first. A format without room for them gets whole dots
        // per inch, the horizontal value under index 1 and the vertical under 2, as `ReadMetadata`
        // asks for them.
        if (status == FFL_NOT_SUPPORTED) {
            int32_t dpi[2] = {DotsPerInch(stored.xNumerator, stored.xDenominator, stored.unit),
                              DotsPerInch(stored.yNumerator, stored.yDenominator, stored.unit)};
            status = FFL_OK;
            if (dpi[0] > 0 && dpi[1] > 0) {
                status = FflInfo(record, FFL_INFO_RESOLUTION, 1, 0, &dpi[0]);
                if (status == FFL_OK) status = FflInfo(record, FFL_INFO_RESOLUTION, 2, 0, &dpi[1]);
            }
            if (status == FFL_NOT_SUPPORTED) {
                dropped.push_back("resolution dropped: " + where);
                status = FFL_OK;
            }
        }
        if (status != FFL_OK) return FileError(status);
    }
    if (m.orientation > 0) {
        int32_t orientation = m.orientation;
        // Only TIFF has the tag; elsewhere the orientation lives in EXIF,
        // and one that would turn the picture and finds no place is said.
        bool inExif = m.hasExif && !options.strip && ExifOrientation(m.exif) == m.orientation;
        // The tag is offered whatever its value, but a refusal is worth a message only when the
        // tag would turn the picture (above 1) and the EXIF block about to be written does not say
        // the same.
        if (FflInfo(record, FFL_INFO_ORIENTATION, 0, 0, &orientation) == FFL_NOT_SUPPORTED &&
            m.orientation > 1 && !inExif)
            dropped.push_back("orientation tag " + std::to_string(m.orientation) + " dropped: " + where +
                              " (--auto-orient turns the picture instead)");
    }
    // Stripping stops here: resolution and orientation have been written already, while profile,
    // EXIF, XMP and texts are left out without a message, since that was asked for.
    if (options.strip) return 0;
    struct BlockItem {
        int32_t code;
        bool held;
        const std::string &bytes;
        const char *name;
    };
    const BlockItem blocks[] = {{FFL_INFO_ICC, m.hasIcc, m.icc, "ICC profile"},
                                {FFL_INFO_EXIF, m.hasExif, m.exif, "EXIF"},
                                {FFL_INFO_XMP, m.hasXmp, m.xmp, "XMP"}};
    for (const BlockItem &block : blocks) {
        // Goes by the flag, not the size, so a block that is present but empty is still offered.
        if (!block.held) continue;
        int32_t status = FflInfo(record, block.code, 0, static_cast<int32_t>(block.bytes.size()),
                                 const_cast<char *>(block.bytes.data()));
        // Only when the page had no tag of its own; otherwise that tag was offered above and must
        // not be replaced by the one in the EXIF block.
        if (status == FFL_NOT_SUPPORTED && block.code == FFL_INFO_EXIF && m.orientation == 0) {
            // The orientation at least can live in the format's own tag.
            int32_t orientation = ExifOrientation(m.exif);
            if (orientation > 0 && FflInfo(record, FFL_INFO_ORIENTATION, 0, 0, &orientation) == FFL_OK)
                dropped.push_back("EXIF dropped: " + where + " (its orientation is kept in the " +
                                  format.name + " orientation tag)");
            else dropped.push_back("EXIF dropped: " + where);
        } else if (status == FFL_NOT_SUPPORTED) {
            dropped.push_back(std::string(block.name) + " dropped: " + where);
        } else if (status == FFL_ERR_TOO_LARGE) {
            // A block over the format's limit costs only the block; the picture is still saved.
            dropped.push_back(std::string(block.name) + " dropped: too large for " + format.name);
        } else if (status != FFL_OK) {
            return FileError(status);
        }
    }
    const int32_t codes[4] = {FFL_INFO_TEXT4, FFL_INFO_TEXT6, FFL_INFO_TEXT8, FFL_INFO_TEXT9};
    bool anyLegacyRefused = false;
    for (int i = 0; i < 4; ++i) {
        if (m.legacyTexts[i].empty()) continue;
        // Only a refusal is remembered; other results of these four calls do not end the save.
        int32_t status = FflInfo(record, codes[i], 0, 0, const_cast<char *>(m.legacyTexts[i].c_str()));
        anyLegacyRefused = anyLegacyRefused || status == FFL_NOT_SUPPORTED;
    }
    std::string refusedKeys;
    for (const auto &text : m.texts) {
        std::string entry = text.first;
        // Appended as a character: the literal "\0" would count as an empty string and add
        // nothing, and the key would run into the value.
        entry += '\0';
        entry += text.second;
        int32_t status =
            FflInfo(record, FFL_INFO_TEXT_ENTRY, 0, static_cast<int32_t>(entry.size()), entry.data());
        // An argument error means this one text was not accepted, so its key joins the list and
        // the remaining texts are still tried.
        if (status == FFL_NOT_SUPPORTED || status == FFL_ERR_ARGUMENT) {
            refusedKeys += (refusedKeys.empty() ? "" : ", ") + text.first;
        } else if (status != FFL_OK) {
            return FileError(status);
        }
    }
    // The coded texts are reported only when there are no keyed ones; with keyed texts the message
    // names the refused keys.
    if (m.texts.empty() && anyLegacyRefused) refusedKeys = "texts";
    if (!refusedKeys.empty())
        dropped.push_back("texts dropped (" + refusedKeys + "): no place for them in " + format.name);
    return 0;
}

// A plain page's lines, converted as the saver converts them.
int32_t WritePlainLines(FflRecord *record, const Page &page, Report &report, int32_t &step) {
    // `step` belongs to the caller and runs on over the pages, so that the bar covers the whole
    // document.
    int32_t image = page.planes[0].get();
    // The type starts at -1, so if it is not filled in, the switch below ends with
    // ERR_UNSUPPORTED.
    int32_t type = -1, rect[4] = {0, 0, 0, 0};
    uint8_t map[IMG_MAP_BYTES] = {};
    uint8_t floatRecord[IMG_FLOAT_RECORD_BYTES] = {};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    // The image's value map is applied while writing to the grey, colour and float types; bilevel
    // and palette lines go out without it.
    ImgGetInfo(image, IMG_INFO_MAP, 0, 0, map);
    if (type == KEP_TYPE_FLOAT) ImgGetInfo(image, IMG_INFO_FLOAT_RECORD, 0, 0, floatRecord);
    const int32_t width = page.width(), height = page.height();
    // Where in its byte the first pixel of a bilevel line sits. The remainder is taken twice
    // because it keeps the sign in C++: a left edge of -3 gives -3, then 5, then 5.
    const int32_t bitOffset = ((rect[0] % 8) + 8) % 8;
    // Four bytes a pixel covers the widest line, the float one; the same buffer serves all types.
    std::vector<uint8_t> converted(static_cast<size_t>(width) * 4 + 8);
    for (int32_t k = 0; k < height; ++k) {
        if (!report.step(step++)) return ERR_CANCELLED;
        // The writer's line order decides which row it gets next; `RowOf` is used in the same
        // sense as when reading.
        const uint8_t *line = ImgLine(image, RowOf(record->lineOrder, k, height));
        if (!line) return ERR_NO_ACCESS;
        const void *out = converted.data();
        auto *words = reinterpret_cast<uint16_t *>(converted.data());
        const auto *source = reinterpret_cast<const uint16_t *>(line);
        switch (type) {
        case KEP_TYPE_BILEVEL:
            // A line that starts on a byte boundary is passed on as it lies in the store; others
            // are shifted into the buffer first.
            if (bitOffset == 0) out = line;
            else CnvAlignBits(converted.data(), line, width, bitOffset);
            break;
        case KEP_TYPE_PALETTE: out = line; break;
        case KEP_TYPE_GRAY8: CnvMapGray(converted.data(), line, map, width); break;
        case KEP_TYPE_RGB: CnvMapColor(converted.data(), line, map, width); break;
        case KEP_TYPE_GRAY12: CnvMapGray12(words, source, map, width); break;
        case KEP_TYPE_GRAY16: CnvMapGray16(words, source, map, width); break;
        case KEP_TYPE_FLOAT:
            CnvMapFloat(reinterpret_cast<float *>(converted.data()), reinterpret_cast<const float *>(line),
                        map, width, floatRecord);
            break;
        default: return ERR_UNSUPPORTED;
        }
        int32_t status = FflWriteLine(record, out, 1);
        if (status != FFL_OK) return FileError(status);
    }
    return 0;
}

// What a picture with alpha is laid over when the output holds no alpha:
// white, as a page shows it.
constexpr uint16_t kFlattenBackground = 65535;

// Colour `colour` of coverage `alpha` over the background, rounded.
inline uint16_t Flattened(uint16_t colour, uint16_t alpha) {
    // Full alpha returns the colour unchanged and alpha 0 gives white. Black at alpha 32768 gives
    // (65535 * 32767 + 32767) / 65535 = 32767; the added 32767 does the rounding.
    return static_cast<uint16_t>(
        (uint64_t{colour} * alpha + uint64_t{kFlattenBackground} * (65535u - alpha) + 32767) / 65535);
}

// A deep page's planes interleaved into lines of `choice`'s layout; 16-bit
// samples narrowed to 8 bits with rounding (the exact inverse of v × 257).
// A page with alpha written without it is flattened over the background.
int32_t WriteDeepLines(FflRecord *record, const Page &page, const DeepChoice &choice, Report &report,
                       int32_t &step) {
    const int32_t width = page.width(), height = page.height();
    // Counted from what is written, not from what the page holds: an RGBA page saved without alpha
    // makes lines of three channels.
    const size_t channels = static_cast<size_t>(choice.colours + (choice.alpha ? 1 : 0));
    const bool flatten = page.alpha && !choice.alpha;
    std::vector<uint8_t> line(static_cast<size_t>(width) * channels * 2);
    for (int32_t k = 0; k < height; ++k) {
        if (!report.step(step++)) return ERR_CANCELLED;
        int32_t row = RowOf(record->lineOrder, k, height);
        const uint16_t *alpha = nullptr;
        if (flatten) {
            // The alpha plane follows the colour planes, so it is plane 1 of a grey page and plane
            // 3 of a colour page.
            alpha = reinterpret_cast<const uint16_t *>(ImgLine(page.planes[size_t(page.colours)].get(), row));
            if (!alpha) return ERR_NO_ACCESS;
        }
        for (size_t c = 0; c < channels; ++c) {
            // Without alpha in the file, the colour planes alone.
            size_t plane = c;
            // Channel and plane numbers agree. When alpha is written it is simply the last
            // channel, and `alpha` is null then, so it is not blended with itself.
            const auto *samples = reinterpret_cast<const uint16_t *>(ImgLine(page.planes[plane].get(), row));
            if (!samples) return ERR_NO_ACCESS;
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                size_t at = x * channels + c;
                uint16_t v = alpha ? Flattened(samples[x], alpha[x]) : samples[x];
                // Otherwise the sample is narrowed: 51400 * 255 + 32767 divided by 65535 is 200,
                // the 8-bit value it was widened from.
                if (choice.bits == 16) std::memcpy(line.data() + 2 * at, &v, 2);
                else line[at] = static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
            }
        }
        int32_t status = FflWriteLine(record, line.data(), 1);
        if (status != FFL_OK) return FileError(status);
    }
    return 0;
}

// The colour of pixel x of row y of a deep or RGB page, as 8-bit samples;
// a page with alpha flattened over the background (palettes hold none).
void ColourAt(const Page &page, const std::vector<const uint8_t *> &rows, int32_t x, uint8_t rgb[3]) {
    // `rows` holds the line of each plane for the row at hand, fetched once by `PalettePage`. A
    // page that is not deep must have RGB lines here.
    if (!page.deep) {
        std::memcpy(rgb, rows[0] + 3 * size_t(x), 3);
        return;
    }
    const auto *alpha = page.alpha ? reinterpret_cast<const uint16_t *>(rows[size_t(page.colours)]) : nullptr;
    for (int c = 0; c < 3; ++c) {
        // A grey page has one colour plane, which is read three times to make equal red, green and
        // blue.
        const auto *plane = reinterpret_cast<const uint16_t *>(rows[page.colours == 1 ? 0 : size_t(c)]);
        uint16_t v = alpha ? Flattened(plane[x], alpha[x]) : plane[x];
        rgb[c] = static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
    }
}

// A palette page for formats that take nothing else: the page's own colours
// when there are no more than 256, else a quantised palette with dithering
// (adapt.cpp), made from the page's colours at 8 bits.
int32_t PalettePage(const Page &page, Page &out, Conversion &conversion) {
    // Works in two steps: the page is drawn into an 8-bit RGB image, flattened if it has alpha,
    // and that image is turned into a palette one by `ConvertImage`, which also fills `conversion`
    // for the message.
    const int32_t width = page.width(), height = page.height();
    StoreImage rgb(ImgCreate(width, height, KEP_TYPE_RGB, 0));
    if (rgb.get() < 0) return rgb.get();
    int32_t access = ImgOpen(rgb.get(), 2, nullptr);
    if (!access) return ERR_NO_MEMORY;
    int32_t result = 0;
    std::vector<const uint8_t *> rows(page.planes.size());
    for (int32_t y = 0; y < height && result == 0; ++y) {
        for (size_t p = 0; p < rows.size(); ++p) rows[p] = ImgLine(page.planes[p].get(), y);
        uint8_t *line = ImgLine(access, y);
        bool missing = !line;
        // Checked together for the target and all planes, before `ColourAt` reads through any of
        // the pointers.
        for (const uint8_t *row : rows) missing = missing || !row;
        if (missing) {
            result = ERR_NO_ACCESS;
            // Leaves the loop instead of the function, because the access opened by hand still has
            // to be closed.
            break;
        }
        for (int32_t x = 0; x < width; ++x) ColourAt(page, rows, x, line + 3 * size_t(x));
    }
    // The write access ends before the image is handed on for conversion.
    ImgClose(access);
    if (result != 0) return result;
    StoreImage image(ConvertImage(rgb.get(), KEP_TYPE_PALETTE, conversion));
    if (image.get() < 0) return image.get();
    out.planes.push_back(std::move(image));
    // The converted page takes the place of the original in the rest of the write, so it needs the
    // metadata too, including the frame timing.
    out.metadata = page.metadata;
    out.bits = 8;
    out.colours = 3;
    return 0;
}

// A plain page converted to store type `type` for a format that refuses its
// own (adapt.cpp).
int32_t ConvertedPage(const Page &page, int32_t type, Page &out, Conversion &conversion) {
    // A negative handle is an error code and is returned as it is; `out` gets no plane then.
    StoreImage image(ConvertImage(page.planes[0].get(), type, conversion));
    if (image.get() < 0) return image.get();
    out.planes.push_back(std::move(image));
    out.metadata = page.metadata;
    out.bits = 8;
    out.colours = type == KEP_TYPE_RGB || type == KEP_TYPE_PALETTE ? 3 : 1;
    return 0;
}

// Whether every pixel of every page with alpha is fully opaque: then
// leaving alpha out loses nothing.
bool Opaque(const Document &document) {
    // All pages are looked at, not just the first: alpha given up at the first page is given up
    // for the whole document, so a single translucent pixel further on makes the message due.
    for (const Page &page : document.pages) {
        if (!page.deep || !page.alpha) continue;
        const int32_t alpha = page.planes[static_cast<size_t>(page.colours)].get();
        for (int32_t y = 0; y < page.height(); ++y) {
            const auto *a = reinterpret_cast<const uint16_t *>(ImgLine(alpha, y));
            // A row that cannot be read counts as not opaque, so the loss is announced rather than
            // passed over.
            if (!a) return false;
            for (int32_t x = 0; x < page.width(); ++x)
                if (a[x] != 65535) return false;
        }
    }
    return true;
}

// For formats whose palettes hold one transparent entry: frees an index of
// `palettePage` (made from `page`, which has alpha) and gives it every
// pixel less than half covered.  An index no shown pixel uses is taken;
// when all 256 are used, the least used one is, and its pixels take the
// nearest other entry.  `partial` says whether any alpha lay between 0
// and full, which the one entry makes all or nothing.
int32_t ReserveTransparentIndex(const Page &page, Page &palettePage, int32_t &index, bool &partial) {
    // Two passes over the picture: the first counts how often shown pixels use each index, the
    // second rewrites the indices. The choice between them needs the complete counts.
    const int32_t width = page.width(), height = page.height();
    const int32_t alphaPlane = page.planes[static_cast<size_t>(page.colours)].get();
    uint8_t palette[IMG_PALETTE_BYTES] = {};
    ImgGetInfo(palettePage.planes[0].get(), IMG_INFO_PALETTE, 1, 0, palette);
    Access access(palettePage.planes[0].get());
    if (!access.get()) return ERR_NO_MEMORY;
    std::vector<uint64_t> uses(256, 0);
    partial = false;
    for (int32_t y = 0; y < height; ++y) {
        const auto *alpha = reinterpret_cast<const uint16_t *>(ImgLine(alphaPlane, y));
        const uint8_t *line = ImgLine(access.get(), y);
        if (!alpha || !line) return ERR_NO_ACCESS;
        for (int32_t x = 0; x < width; ++x) {
            partial = partial || (alpha[x] != 0 && alpha[x] != 65535);
            // 32768 is the first value that counts as shown; 32767 and below become transparent.
            // Hidden pixels are not counted, as their index is about to change anyway.
            if (alpha[x] >= 32768) ++uses[line[x]];
        }
    }
    // The first of the least used entries. An unused one has the count 0 and wins over all used
    // ones.
    index = static_cast<int32_t>(std::min_element(uses.begin(), uses.end()) - uses.begin());
    int32_t nearest = index;
    if (uses[size_t(index)] > 0) {
        uint32_t best = UINT32_MAX;
        for (int32_t i = 0; i < 256; ++i) {
            if (i == index) continue;
            uint32_t distance = 0;
            for (int c = 0; c < 3; ++c) {
                int32_t d = int32_t{palette[3 * i + c]} - int32_t{palette[3 * index + c]};
                distance += uint32_t(d * d);
            }
            // Strictly smaller, so among equally near entries the lowest index stays.
            if (distance < best) best = distance, nearest = i;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const auto *alpha = reinterpret_cast<const uint16_t *>(ImgLine(alphaPlane, y));
        uint8_t *line = ImgLine(access.get(), y);
        if (!alpha || !line) return ERR_NO_ACCESS;
        for (int32_t x = 0; x < width; ++x) {
            // Hidden pixels take the freed index; shown pixels that had it move to the nearest
            // entry. The two cases exclude each other, so a pixel just made transparent is not
            // moved away again.
            if (alpha[x] < 32768) line[x] = static_cast<uint8_t>(index);
            else if (line[x] == index) line[x] = static_cast<uint8_t>(nearest);
        }
    }
    return 0;
}

// Why a writer takes no 16-bit colour: the format's own limit where the
// format itself has no room for more (WebP's lossy and lossless codings
// both hold 8 bits a sample), else the writer's.
std::string WhyNarrowed(const Format &format) {
    if (std::strcmp(format.name, "webp") == 0) return "the webp format holds no more than 8 bits a sample";
    return std::string("the ") + format.name + " writer writes no more";
}

// Sets the record to describe `page` in `layout`.
void DescribeRecord(FflRecord *record, const Page &page, const Layout &layout) {
    // Has to run before each attempt to open and before each new page, as the record is how the
    // writer learns the size and layout of the lines to come.
    record->width = page.width();
    record->height = page.height();
    record->colorClass = layout.colorClass;
    record->bitsPerSample = layout.bits;
    record->option = 1;
}

}  // namespace

// The first page settles with the writer what the format takes: the record is described and opened
// again with less until it is accepted, and the flags set on the way shape the later pages. Those
// are added to the open record. For each page the palette, frame and metadata go before the lines.
// What is lost is listed in `dropped` or said with `Warn`; errors end the save with a code.
int32_t WriteDocument(const void *target, int32_t mode, const Format &format, const Document &document,
                      const WriteOptions &options, const ProgressInfo *progress,
                      std::vector<std::string> &dropped) {
    if (document.pages.empty()) return ERR_BAD_PARAMETER;
    Record record(format.module);
    int32_t totalLines = 0;
    // One range for all pages. The bar may end short of it when the format takes only the first.
    for (const Page &page : document.pages) totalLines += page.height();
    Report report(progress);
    int32_t step = 0;
    bool started = false;
    // Pages finished so far, which is also the index under which the next one is announced.
    size_t written = 0;
    // What the first page had to give up, every later page gives up too.
    bool dropAlpha = false, narrow = false, toPalette = false, delaysRefused = false, loopRefused = false;
    // A palette format with a transparent entry keeps alpha as that entry.
    bool transparentIndex = false, partialAlpha = false;
    // SIZE_MAX means it was not said. The place is kept because the message is taken back if a
    // transparent palette entry turns out to be possible.
    size_t alphaDroppedLine = SIZE_MAX;  // where "alpha dropped" was said
    int32_t plainTarget = -1;            // the store type plain pages are converted to
    const std::string formatWords = std::string(format.name) + options.written;
    // Says something only when colours were lost; a page whose colours fit the palette as they are
    // passes in silence.
    auto quantised = [&](const Conversion &conversion) {
        if (conversion.lossy)
            dropped.push_back("colours reduced to " + std::to_string(conversion.colours) +
                              " with dithering: the " + format.name + " writer takes palette images");
    };
    for (const Page &page : document.pages) {
        // Points to the page itself or to `convertedPage`, which lives until the end of this
        // round; from here on the code writes what `chosen` names.
        const Page *chosen = &page;
        Page convertedPage;  // when the format does not take the page as it is
        Layout layout{};
        DeepChoice choice{page.alpha, page.bits, page.colours};
        int32_t type = -1;
        if (page.deep) {
            layout = choice.layout();
        } else {
            ImgGetInfo(page.planes[0].get(), IMG_INFO_TYPE, 0, 0, &type);
            if (!PlainLayout(type, layout)) return ERR_UNSUPPORTED;
        }
        DescribeRecord(record.get(), page, layout);
        int32_t status = FFL_OK;
        if (!started) {
            status = record.open(target, mode);
            // What the format refuses of a deep page is given up step by step.
            while (page.deep && status == FFL_ERR_UNSUPPORTED && (choice.alpha || choice.bits == 16)) {
                // Alpha goes before depth: a 16-bit RGBA page is offered as RGBA with 16 bits,
                // then RGB with 16, then RGB with 8.
                if (choice.alpha) {
                    choice.alpha = false;
                    dropAlpha = true;
                    // The flag is set either way, but dropping an alpha that is fully opaque
                    // everywhere changes no pixel and is not mentioned.
                    if (!Opaque(document)) {
                        alphaDroppedLine = dropped.size();
                        dropped.push_back(std::string("alpha dropped: the ") + format.name +
                                          " writer writes no transparency; flattened over white");
                    }
                } else {
                    choice.bits = 8;
                    narrow = true;
                    dropped.push_back(std::string("16-bit colour reduced to 8 bits: ") + WhyNarrowed(format));
                }
                DescribeRecord(record.get(), page, choice.layout());
                status = record.open(target, mode);
            }
            // Every direct layout in the sequence was refused, so a palette is the last thing
            // tried for a deep page.
            if (status == FFL_ERR_UNSUPPORTED && page.deep) {
                Conversion conversion;
                int32_t made = PalettePage(page, convertedPage, conversion);
                if (made != 0) return made;
                quantised(conversion);
                chosen = &convertedPage;
                layout = {2, 8};
                choice = {false, 8, 3};
                toPalette = true;
                DescribeRecord(record.get(), *chosen, layout);
                status = record.open(target, mode);
                // Whether the writer has a transparent entry can be asked only now that it is
                // open. It is asked only when an alpha loss was reported, and the index sent here
                // is a placeholder until the real one is set for the page.
                int32_t probe = 0;
                if (status == FFL_OK && alphaDroppedLine != SIZE_MAX &&
                    FflInfo(record.get(), FFL_INFO_TRANSPARENT_INDEX, 0, 0, &probe) == FFL_OK) {
                    transparentIndex = true;
                    // Alpha is kept after all, in the one entry. Later messages were added behind
                    // this one, so the remembered place is still right.
                    dropped.erase(dropped.begin() + static_cast<long>(alphaDroppedLine));
                }
            }
            // A plain page goes as the nearest type the format takes.
            if (status == FFL_ERR_UNSUPPORTED && !page.deep) {
                // The targets are tried in the order given. Each attempt converts the page first,
                // since the record must describe an image that exists.
                for (int32_t to : ConversionTargets(type)) {
                    Page candidate;
                    Conversion conversion;
                    int32_t made = ConvertedPage(page, to, candidate, conversion);
                    if (made != 0) return made;
                    Layout tried{};
                    PlainLayout(to, tried);
                    DescribeRecord(record.get(), candidate, tried);
                    status = record.open(target, mode);
                    // Only a refusal of the layout leads to the next target; success or any other
                    // error ends the search.
                    if (status == FFL_ERR_UNSUPPORTED) continue;
                    if (status == FFL_OK) {
                        Warn(options.output + ": " + formatWords + " cannot hold " + PixelTypePhrase(type) +
                             "; written as " + PixelTypePhrase(to) +
                             (conversion.how.empty() ? "" : " (" + conversion.how + ")"));
                        // `candidate` ends with this round of the loop, so its image is moved to
                        // the page that lasts until the lines are written.
                        convertedPage = std::move(candidate);
                        chosen = &convertedPage;
                        layout = tried;
                        plainTarget = to;
                    }
                    break;
                }
                if (status == FFL_ERR_UNSUPPORTED)
                    NoteReason(formatWords + " cannot hold " + PixelTypePhrase(type));
            }
            if (status != FFL_OK) return FileError(status);
            if (std::strcmp(format.module, "FLTBMP32.DLL") == 0)
                FflInfo(record.get(), FFL_INFO_BMP_OPTION, 16, 0, nullptr);
            // Only after the open has succeeded, so a refused output shows no progress at all.
            report.start(totalLines);
            started = true;
        } else {
            if (page.deep) {
                // A later page cannot negotiate, because the record is already open. It follows
                // what the first page gave up, in addition to what it lacks itself.
                choice.alpha = choice.alpha && !dropAlpha;
                if (narrow) choice.bits = 8;
                layout = choice.layout();
            }
            if (toPalette && page.deep) {
                Conversion conversion;
                int32_t made = PalettePage(page, convertedPage, conversion);
                if (made != 0) return made;
                quantised(conversion);
                chosen = &convertedPage;
                layout = {2, 8};
                choice = {false, 8, 3};
            } else if (plainTarget >= 0 && !page.deep && type != plainTarget) {
                // A later page of another type is brought to the type chosen for the first; one
                // that already has it is written as it is.
                Conversion conversion;
                int32_t made = ConvertedPage(page, plainTarget, convertedPage, conversion);
                if (made != 0) return made;
                chosen = &convertedPage;
                PlainLayout(plainTarget, layout);
            }
            DescribeRecord(record.get(), *chosen, layout);
            // Starts the next page with the size and layout just described. Its number is the
            // count of pages written.
            status = FflInfo(record.get(), FFL_INFO_PAGE, static_cast<int32_t>(written), 0, nullptr);
            if (status == FFL_NOT_SUPPORTED || status == FFL_ERR_UNSUPPORTED) {
                // Not an error: with five pages and one written, the message says 4 pages, the
                // loop ends, and the file is closed and counts as saved.
                size_t left = document.pages.size() - written;
                dropped.push_back(std::to_string(left) + (left == 1 ? " page" : " pages") +
                                  " not written: the " + format.name +
                                  " writer writes one image; the first is written");
                break;
            }
            if (status != FFL_OK) return FileError(status);
        }
        // Only pages that had alpha get a transparent index. It has to be done before the lines
        // are written, as it changes the indices in the converted image.
        if (transparentIndex && page.deep && page.alpha && toPalette && chosen == &convertedPage) {
            int32_t index = 0;
            bool partial = false;
            int32_t made = ReserveTransparentIndex(page, convertedPage, index, partial);
            if (made != 0) return made;
            partialAlpha = partialAlpha || partial;
            status = FflInfo(record.get(), FFL_INFO_TRANSPARENT_INDEX, 0, 0, &index);
            if (status != FFL_OK) return FileError(status);
        }
        const Page &out = *chosen;
        if (!out.deep && layout.colorClass == 2) {
            uint8_t palette[IMG_PALETTE_BYTES] = {};
            ImgGetInfo(out.planes[0].get(), IMG_INFO_PALETTE, 1, 0, palette);
            status = FflInfo(record.get(), FFL_INFO_PALETTE, 0, 0, palette);
            if (status != FFL_OK) return FileError(status);
        }
        // Only when an alpha channel is written; a flattened or palette page has none for the mark
        // to describe.
        if (out.deep && choice.alpha && out.metadata.alphaAssociated == 1)
            FflInfo(record.get(), FFL_INFO_ALPHA_ASSOCIATED, 1, 0, nullptr);
        // Animation timing: frames are written whole, at the corner.
        if (out.metadata.hasFrame) {
            // A copy with new geometry: the delay stays, while position and canvas are set to the
            // size of the whole page that is written.
            FflFrame frame = out.metadata.frame;
            frame.left = frame.top = 0;
            frame.width = frame.canvasWidth = out.width();
            frame.height = frame.canvasHeight = out.height();
            // Each frame is the whole composed picture: with transparent
            // pixels, what is under them must be cleared, not kept.
            if (transparentIndex) frame.disposal = 2;
            // Every page's frame is offered: one refusal must not skip the rest.
            if (FflInfo(record.get(), FFL_INFO_FRAME, 0, 0, &frame) == FFL_NOT_SUPPORTED)
                delaysRefused = true;
        }
        // The loop count belongs to the file, so it is offered once, with the first page; a
        // negative value means there is none to pass on.
        if (written == 0 && document.loopCount >= 0) {
            int32_t loops = document.loopCount;
            if (FflInfo(record.get(), FFL_INFO_LOOP_COUNT, 0, 0, &loops) == FFL_NOT_SUPPORTED)
                loopRefused = true;
        }
        int32_t result = WriteMetadata(record.get(), format, out, options, dropped);
        if (result != 0) return result;
        result = out.deep ? WriteDeepLines(record.get(), out, choice, report, step)
                          : WritePlainLines(record.get(), out, report, step);
        if (result != 0) return result;
        ++written;
    }
    if (partialAlpha)
        dropped.push_back(std::string("partial transparency made all or nothing: the ") + format.name +
                          " writer has one transparent palette entry (pixels under half covered are "
                          "transparent, the others flattened over white)");
    // With a single image written there is no animation whose timing could be lost, so nothing is
    // said.
    if ((delaysRefused || loopRefused) && written > 1)
        dropped.push_back(std::string("animation ") +
                          (!loopRefused     ? "delays"
                           : !delaysRefused ? "loop count"
                                            : "timing") +
                          " dropped" + (delaysRefused && loopRefused ? " (delays, loop count)" : "") +
                          ": the " + format.name + " writer has no place for it");
    // Closed here and not by the destructor, because an error at the end of the file must reach
    // the caller. The early returns above leave the close to the destructor, having a code to
    // report already.
    int32_t closed = record.close();
    return closed == FFL_OK ? 0 : FileError(closed);
}

}  // namespace tool
