// Loading: ImageLoader, KepLoadImage and KepLoadMemoryImage.
//
//   ChoosePixelType: the store type and reading passes of a file layout
//   QueryResolution / ClampDotsPerInch
//   CopyTextAttributeIn
//   ReadLines: every file line into its image row
//   ImageLoader
//   KepLoadImage / KepLoadMemoryImage

#include <cstring>

#include "files/files.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace kep {

namespace {

enum : int32_t { kDefaultDotsPerInch = 75, kMinDotsPerInch = 30, kMaxDotsPerInch = 3000 };

// How the lines of one colour class reach the image.
enum class Spread {
    kStraight,    // the file line is the image line
    kPlanes,      // one byte a pixel of one plane per pass, spread to every third byte
    kFourToThree  // four bytes a pixel, the fourth dropped
};

struct Layout {
    int32_t pixelType;
    int32_t passes;
    Spread spread;
};

// The store type for a file's colour class and sample size; false for a
// class the loader does not read.
bool ChoosePixelType(int32_t colorClass, int32_t bitsPerSample, Layout &out) {
    switch (colorClass) {
    case 0: out = {KEP_TYPE_BILEVEL, 1, Spread::kStraight}; return true;
    case 1: {
        int32_t type = bitsPerSample == 32   ? KEP_TYPE_FLOAT
                       : bitsPerSample == 12 ? KEP_TYPE_GRAY12
                       : bitsPerSample == 16 ? KEP_TYPE_GRAY16
                                             : KEP_TYPE_GRAY8;
        out = {type, 1, Spread::kStraight};
        return true;
    }
    case 2: out = {KEP_TYPE_PALETTE, 1, Spread::kStraight}; return true;
    case 3: out = {KEP_TYPE_RGB, 1, Spread::kStraight}; return true;
    case 4:
    case 6: out = {KEP_TYPE_RGB, 3, Spread::kPlanes}; return true;
    case 5: out = {KEP_TYPE_RGB, 1, Spread::kFourToThree}; return true;
    default: return false;
    }
}

bool NotHeld(int32_t status) { return status == FFL_NOT_HELD || status == FFL_NOT_SUPPORTED; }

// Resolution of the file, horizontal then vertical, in dots per inch: a
// missing horizontal value is 75, a missing vertical one the horizontal.
// 0, or the failing status.
int32_t QueryResolution(FflRecord *record, int32_t dpi[2]) {
    int32_t status = FflInfo(record, FFL_INFO_RESOLUTION, 1, 0, &dpi[0]);
    if (NotHeld(status)) dpi[0] = kDefaultDotsPerInch;
    else if (status != FFL_OK) return status;
    status = FflInfo(record, FFL_INFO_RESOLUTION, 2, 0, &dpi[1]);
    if (NotHeld(status)) dpi[1] = dpi[0];
    else if (status != FFL_OK) return status;
    return FFL_OK;
}

int32_t ClampDotsPerInch(int32_t dpi) {
    return dpi < kMinDotsPerInch ? kMinDotsPerInch : dpi > kMaxDotsPerInch ? kMaxDotsPerInch : dpi;
}

// Carries the file's text `fileCode` into the image under `storeCode`.
// Silent on every failure: the attribute is then skipped.
void CopyTextAttributeIn(FflRecord *record, int32_t image, int32_t fileCode, int32_t storeCode) {
    int32_t length = 0;
    if (FflInfo(record, fileCode | FFL_INFO_LENGTH, 0, 0, &length) != FFL_OK) return;
    // The store keeps texts of at most 65,535 bytes.  A longer text would
    // not fit a block sized by the low 16 bits of its length, into which the
    // module copies the whole text; it is skipped rather than cut.
    if (length <= 0 || length > 0xFFFF) return;
    uint32_t bytes = static_cast<uint32_t>(length);
    StoreBlock block(IMG_MEM_MOVABLE, bytes + 1);
    if (!block) return;
    FflInfo(record, fileCode, 0, 0, block.get());
    block.as<char>()[bytes] = '\0';
    ImgSetInfo(image, storeCode, 0, 0, block.get());
}

// What stopped the reading, if anything.
struct ReadResult {
    int32_t stop = 0;    // ERR_CANCELLED or ERR_NO_ACCESS, else 0
    int32_t status = 0;  // the last nonzero reading status, else 0
};

// Reads every file line into its row, pass by pass; the first step result
// of 1, missing line or nonzero reading status ends every pass.
ReadResult ReadLines(FflRecord *record, int32_t access, const Layout &layout, uint8_t *scratch,
                     const Progress &progress) {
    ReadResult result;
    const int32_t width = record->width, height = record->height;
    for (int32_t pass = 0; pass < layout.passes; ++pass) {
        for (int32_t k = 0; k < height; ++k) {
            if (progress.stepCancels(height * pass + k)) {
                result.stop = ERR_CANCELLED;
                return result;
            }
            uint8_t *line = ImgLine(access, RowOfLine(record->lineOrder, k, height));
            if (!line) {
                result.stop = ERR_NO_ACCESS;
                return result;
            }
            int32_t status;
            switch (layout.spread) {
            case Spread::kStraight: status = FflReadLine(record, line, 1); break;
            case Spread::kPlanes:
                status = FflReadLine(record, scratch, 1);
                for (int32_t x = 0; x < width; ++x) line[3 * x + pass] = scratch[x];
                break;
            case Spread::kFourToThree:
                status = FflReadLine(record, scratch, 1);
                for (int32_t x = 0; x < width; ++x) std::memcpy(line + 3 * x, scratch + 4 * x, 3);
                break;
            }
            if (status != FFL_OK) {
                result.status = status;
                return result;
            }
        }
    }
    return result;
}

}  // namespace

int32_t ImageLoader(const void *source, const char *format, int32_t fileFlag, const ProgressInfo *progress) {
    FileRecord file(format);
    int32_t status;
    if (fileFlag) {
        status = file.open(source, FFL_READ_FILE);
    } else {
        // The memory convention: the reader's working words start cleared.
        if (source) std::memset(const_cast<void *>(source), 0, 2 * sizeof(int32_t));
        FflMemoryDescriptor descriptor{};
        descriptor.memory = const_cast<void *>(source);
        status = file.open(&descriptor, FFL_READ_MEMORY);
    }
    if (status != FFL_OK) return FileStatusError(status);

    Layout layout{};
    if (!ChoosePixelType(file->colorClass, file->bitsPerSample, layout)) return ERR_UNSUPPORTED;
    // A line order outside the three names no row for the lines the file
    // delivers: the file's layout is one the loader does not read.
    if (!KnownLineOrder(file->lineOrder)) return ERR_UNSUPPORTED;

    int32_t dpi[2] = {0, 0};
    status = QueryResolution(file.get(), dpi);
    if (status != FFL_OK) return FileStatusError(status);

    // The sample kind tells the module how to read samples that are not
    // plain bytes: index 0 bilevel and float, 1 12- and 16-bit gray.
    if (file->colorClass == 0 || layout.pixelType == KEP_TYPE_FLOAT)
        FflInfo(file.get(), FFL_INFO_SAMPLE_KIND, 0, 0, nullptr);
    else if (layout.pixelType == KEP_TYPE_GRAY12 || layout.pixelType == KEP_TYPE_GRAY16)
        FflInfo(file.get(), FFL_INFO_SAMPLE_KIND, 1, 0, nullptr);

    uint8_t palette[IMG_PALETTE_BYTES];
    bool hasPalette = false;
    if (file->colorClass == 2) {
        status = FflInfo(file.get(), FFL_INFO_PALETTE, 0, 0, palette);
        if (status == FFL_OK) hasPalette = true;
        else if (!NotHeld(status)) return FileStatusError(status);
    }
    dpi[0] = ClampDotsPerInch(dpi[0]);
    dpi[1] = ClampDotsPerInch(dpi[1]);

    const int32_t width = file->width, height = file->height;
    PendingImage image(ImgCreate(width, height, layout.pixelType, 0));
    if (image.get() < 0) return image.release();
    HeapBuffer scratch(4 * static_cast<size_t>(width));
    if (!scratch) return ERR_NO_MEMORY;

    if (fileFlag) ImgSetInfo(image.get(), IMG_INFO_SET_FILE_NAME, 0, 0, const_cast<void *>(source));
    CopyTextAttributeIn(file.get(), image.get(), FFL_INFO_TEXT8, IMG_INFO_SET_TEXT15);
    CopyTextAttributeIn(file.get(), image.get(), FFL_INFO_TEXT6, IMG_INFO_SET_TEXT3);
    CopyTextAttributeIn(file.get(), image.get(), FFL_INFO_TEXT4, IMG_INFO_SET_TEXT7);
    CopyTextAttributeIn(file.get(), image.get(), FFL_INFO_TEXT9, IMG_INFO_SET_TEXT5);
    if (hasPalette) ImgSetInfo(image.get(), IMG_INFO_SET_PALETTE, 0, 0, palette);
    ImgSetInfo(image.get(), IMG_INFO_SET_RESOLUTION, 1, DotsPerInchToPixelsPerMetre(dpi[0]), nullptr);
    ImgSetInfo(image.get(), IMG_INFO_SET_RESOLUTION, 2, DotsPerInchToPixelsPerMetre(dpi[1]), nullptr);

    StoreAccess access(image.get(), IMG_READ_WRITE);
    if (!access) return ERR_NO_MEMORY;

    const Progress report(progress);
    const int32_t steps = height * layout.passes;
    report.start();
    report.range(steps);
    ReadResult read = ReadLines(file.get(), access.get(), layout, scratch.get(), report);
    // The last step call marks the end of the work, also after a stop.
    report.step(steps);
    file.close();
    access.close();
    report.end();
    scratch.reset();

    if (read.stop) return read.stop;
    // End of lines counts as success: the rows not read keep what the store
    // gives a new image.
    if (read.status != FFL_OK && read.status != FFL_END) return FileStatusError(read.status);
    return image.release();
}

}  // namespace kep

extern "C" {

KEPXFM_API int32_t KEP_CALL KepLoadImage(const char *fileName, const char *format,
                                         const ProgressInfo *progress) {
    return kep::ImageLoader(fileName, format, 1, progress);
}

KEPXFM_API int32_t KEP_CALL KepLoadMemoryImage(void *memoryRecord, const char *format,
                                               const ProgressInfo *progress) {
    return kep::ImageLoader(memoryRecord, format, 0, progress);
}

}  // extern "C"
