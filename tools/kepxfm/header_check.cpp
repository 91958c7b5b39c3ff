// Reading an input's header: limits, and the facts info shows.
//
//   HeaderRecord: an open read record, closed with its owner
//   StoreTypeOf: what the loader would make of the header
//   ResolutionOf / TextOf: the facts info shows
//   CheckHeader

#include "header_check.h"

#include <cstring>
#include <vector>

#include "describe.h"
#include "kepffl.h"
#include "kepxfm.h"
#include "limits.h"
#include "status.h"

namespace tool {

namespace {

class HeaderRecord {
public:
    explicit HeaderRecord(const char *module) { record_.formatName = module; }
    ~HeaderRecord() {
        if (open_) FflClose(&record_);
    }
    HeaderRecord(const HeaderRecord &) = delete;
    HeaderRecord &operator=(const HeaderRecord &) = delete;

    int32_t Open(Source &source) {
        int32_t status;
        if (source.inMemory) {
            memory_.data = source.bytes.data();
            memory_.size = source.bytes.size();
            FflMemoryDescriptor descriptor{};
            descriptor.memory = &memory_;
            status = FflOpen(&record_, &descriptor, FFL_READ_MEMORY);
        } else {
            status = FflOpen(&record_, source.path.c_str(), FFL_READ_FILE);
        }
        open_ = status == FFL_OK;
        return status;
    }
    FflRecord *get() { return &record_; }
    FflRecord *operator->() { return &record_; }

private:
    FflRecord record_ = {};
    FflMemoryImage memory_ = {};
    bool open_ = false;
};

// The store pixel type the loader gives a colour class and sample size, or
// -1 for a class it does not read.
int32_t StoreTypeOf(int32_t colorClass, int32_t bitsPerSample) {
    switch (colorClass) {
    case 0: return KEP_TYPE_BILEVEL;
    case 1:
        return bitsPerSample == 32   ? KEP_TYPE_FLOAT
               : bitsPerSample == 12 ? KEP_TYPE_GRAY12
               : bitsPerSample == 16 ? KEP_TYPE_GRAY16
                                     : KEP_TYPE_GRAY8;
    case 2: return KEP_TYPE_PALETTE;
    case 3:
    case 4:
    case 5:
    case 6: return KEP_TYPE_RGB;
    default: return -1;
    }
}

// The loader's reading of resolution: 75 dpi when the file has none, the
// horizontal value for a missing vertical one, kept within 30 ... 3,000,
// then stored in pixels per metre.
void ResolutionOf(FflRecord *record, int32_t pixelsPerMetre[2]) {
    int32_t dpi[2] = {75, 0};
    if (FflInfo(record, FFL_INFO_RESOLUTION, 1, 0, &dpi[0]) != FFL_OK) dpi[0] = 75;
    if (FflInfo(record, FFL_INFO_RESOLUTION, 2, 0, &dpi[1]) != FFL_OK) dpi[1] = dpi[0];
    for (int i = 0; i < 2; ++i) {
        int32_t clamped = dpi[i] < 30 ? 30 : dpi[i] > 3000 ? 3000 : dpi[i];
        pixelsPerMetre[i] = static_cast<int32_t>((int64_t{clamped} * 10000 + 127) / 254);
    }
}

// A text as the loader keeps it: at most 65,535 bytes, up to its first NUL.
std::string TextOf(FflRecord *record, int32_t code) {
    int32_t length = 0;
    if (FflInfo(record, code | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) return {};
    if (length <= 0 || length > 0xFFFF) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    FflInfo(record, code, 0, 0, text.data());
    text[static_cast<size_t>(length)] = '\0';
    return std::string(text.data());
}

}  // namespace

int32_t CheckHeader(Source &source, const std::string &shownName, std::string *description) {
    HeaderRecord record(source.format->module);
    int32_t status = record.Open(source);
    const int32_t width = record->width, height = record->height;
    // The library holds the same pixel bound (main sets it); its refusal
    // of a size within 65,535 a side is this limit, and says so.
    if (status == FFL_ERR_TOO_LARGE && width <= 65535 && height <= 65535 && !PixelsAllowed(width, height))
        return kOverPixelLimit;
    if (status != FFL_OK) return status + int32_t{ERR_FILE_STATUS_BASE};
    const int32_t type = StoreTypeOf(record->colorClass, record->bitsPerSample);
    if (type < 0 || record->lineOrder < 0 || record->lineOrder > 2) return ERR_UNSUPPORTED;
    if (int32_t refused = CheckImageSize(type, width, height)) return refused;
    if (!description) return 0;

    ImageFacts facts;
    facts.width = width, facts.height = height, facts.type = type;
    ResolutionOf(record.get(), facts.pixelsPerMetre);
    // In the order the store's texts are shown.
    for (int32_t code : {FFL_INFO_TEXT4, FFL_INFO_TEXT6, FFL_INFO_TEXT8, FFL_INFO_TEXT9})
        facts.texts.push_back({code, TextOf(record.get(), code)});
    *description = DescribeFacts(facts, *source.format, shownName);
    return 0;
}

}  // namespace tool
