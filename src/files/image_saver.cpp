// Saving: ImageSaver, KepSaveImage and KepSaveMemoryImage.
//
//   FileDescription / DescribePixelType: the colour class and sample size of a pixel type
//   CopyTextAttributeOut
//   LineWriter: one image line converted and written
//   ImageSaver: every attribute before the first line, then the lines
//   KepSaveImage / KepSaveMemoryImage

#include <cstring>
#include <optional>

#include "files/files.h"
#include "files/replacement_file.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepcnv.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

namespace kep {

namespace {

// The only module that takes the option attribute 0x4401; the name is
// compared exactly, as the module table spells it.
const char kBmpModuleName[] = "FLTBMP32.DLL";
enum : int32_t { kBmpOptionIndex = 16 };

struct FileDescription {
    int32_t colorClass, bitsPerSample;
};

// The file layout of a store pixel type; false for types not saved.
bool DescribePixelType(int32_t type, FileDescription &out) {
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

bool Tolerated(int32_t status) {
    return status == FFL_OK || status == FFL_NOT_HELD || status == FFL_NOT_SUPPORTED;
}

// Carries the image's text `storeCode` into the file under `fileCode`.  A
// text the format cannot hold, or one that cannot be had, is not written.
void CopyTextAttributeOut(FflRecord *record, int32_t image, int32_t storeCode, int32_t fileCode) {
    int32_t length = 0;
    ImgGetInfo(image, storeCode | IMG_INFO_LENGTH, 0, 0, &length);
    uint32_t bytes = static_cast<uint32_t>(length) & 0xFFFF;
    if (bytes == 0) return;
    StoreBlock block(IMG_MEM_MOVABLE, bytes + 1);
    if (!block) return;
    ImgGetInfo(image, storeCode, 0, 0, block.get());
    FflInfo(record, fileCode, 0, 0, block.get());
}

// What every line needs: the image's layout, the conversion records and the
// scratch area (first half converted lines, second half realigned bilevel
// lines).
struct LineWriter {
    int32_t type = 0, width = 0, bitOffset = 0;
    const uint8_t *map = nullptr;
    const uint8_t *floatRecord = nullptr;
    const uint16_t *table = nullptr;  // 12- or 16-bit lookup table, or null
    uint8_t *converted = nullptr, *realigned = nullptr;

    // The bytes to write for image line `line`.
    const void *convert(const uint8_t *line) const {
        switch (type) {
        case KEP_TYPE_BILEVEL:
            if (bitOffset == 0) return line;
            CnvAlignBits(realigned, line, width, bitOffset);
            return realigned;
        case KEP_TYPE_PALETTE: return line;
        case KEP_TYPE_GRAY8: CnvMapGray(converted, line, map, width); break;
        case KEP_TYPE_RGB: CnvMapColor(converted, line, map, width); break;
        case KEP_TYPE_GRAY12:
            if (table) CnvLookupGray12(words(), reinterpret_cast<const uint16_t *>(line), table, width);
            else CnvMapGray12(words(), reinterpret_cast<const uint16_t *>(line), map, width);
            break;
        case KEP_TYPE_GRAY16:
            if (table) CnvLookupGray16(words(), reinterpret_cast<const uint16_t *>(line), table, width);
            else CnvMapGray16(words(), reinterpret_cast<const uint16_t *>(line), map, width);
            break;
        case KEP_TYPE_FLOAT:
            CnvMapFloat(reinterpret_cast<float *>(converted), reinterpret_cast<const float *>(line), map,
                        width, floatRecord);
            break;
        }
        return converted;
    }
    uint16_t *words() const { return reinterpret_cast<uint16_t *>(converted); }
};

}  // namespace

int32_t ImageSaver(const void *target, int32_t image, const char *format, int32_t fileFlag,
                   const ProgressInfo *progress) {
    // The image may be a handle or an access of one (file conversion passes
    // a read access), and ImgValidate knows only handles; the size query
    // answers for both and refuses anything else.
    uint16_t size[2] = {0, 0};
    if (ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size) < 0) return ERR_BAD_IMAGE;
    int32_t rect[4] = {0, 0, 0, 0}, type = -1, ppm[2] = {0, 0};
    uint8_t map[IMG_MAP_BYTES] = {};
    uint8_t floatRecord[IMG_FLOAT_RECORD_BYTES] = {};
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &type);
    ImgGetInfo(image, IMG_INFO_MAP, 0, 0, map);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &ppm[0]);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &ppm[1]);
    int32_t dpi[2] = {PixelsPerMetreToDotsPerInch(ppm[0]), PixelsPerMetreToDotsPerInch(ppm[1])};

    FileRecord file(format);
    FileDescription description{};
    if (!DescribePixelType(type, description)) return ERR_UNSUPPORTED;
    if (type == KEP_TYPE_FLOAT) ImgGetInfo(image, IMG_INFO_FLOAT_RECORD, 0, 0, floatRecord);
    const int32_t width = size[0], height = size[1];
    file->colorClass = description.colorClass;
    file->bitsPerSample = description.bitsPerSample;
    file->option = 1;
    file->width = width;
    file->height = height;

    HeapBuffer scratch(8 * static_cast<size_t>(width));
    if (!scratch) return ERR_NO_MEMORY;

    // A file is written under a temporary name and moved over the target
    // only when complete (replacement_file.h).
    ReplacementFile replacement;
    int32_t status;
    if (fileFlag) {
        if (!replacement.create(static_cast<const char *>(target))) return FileStatusError(FFL_ERR_OPEN);
        status = file.open(replacement.path(), FFL_WRITE_FILE);
    } else {
        // The memory convention: the writer's four working words start cleared.
        if (target) std::memset(const_cast<void *>(target), 0, 4 * sizeof(int32_t));
        FflMemoryDescriptor descriptor{};
        descriptor.memory = const_cast<void *>(target);
        status = file.open(&descriptor, FFL_WRITE_MEMORY);
    }
    if (status != FFL_OK) return FileStatusError(status);
    // From here every failure closes the file (FileRecord) and removes the
    // temporary one (ReplacementFile); the target is never touched.

    // The line order is the module's; one outside the three names no row for
    // the lines it asks for, a layout this saver does not write.
    if (!KnownLineOrder(file->lineOrder)) return ERR_UNSUPPORTED;

    if (KrnStrCmp(format, kBmpModuleName) == 0)
        FflInfo(file.get(), FFL_INFO_BMP_OPTION, kBmpOptionIndex, 0, nullptr);
    if (type == KEP_TYPE_PALETTE) {
        uint8_t palette[IMG_PALETTE_BYTES] = {};
        ImgGetInfo(image, IMG_INFO_PALETTE, 1, 0, palette);
        // A palette image is meaningless without its palette: any refusal fails.
        status = FflInfo(file.get(), FFL_INFO_PALETTE, 0, 0, palette);
        if (status != FFL_OK) return FileStatusError(status);
    }
    status = FflInfo(file.get(), FFL_INFO_RESOLUTION, 1, 0, &dpi[0]);
    if (!Tolerated(status)) return FileStatusError(status);
    status = FflInfo(file.get(), FFL_INFO_RESOLUTION, 2, 0, &dpi[1]);
    if (!Tolerated(status)) return FileStatusError(status);
    status = FflInfo(file.get(), FFL_INFO_TARGET, 0, 0, const_cast<void *>(target));
    if (!Tolerated(status)) return FileStatusError(status);

    // Lookup tables make 12- and 16-bit lines one table read a sample; the
    // table is built in the block, which is freed once either way.
    // A missing block or table only means converting each line from the map.
    LineWriter writer;
    std::optional<StoreBlock> tableBlock;
    if (type == KEP_TYPE_BILEVEL || type == KEP_TYPE_FLOAT) {
        FflInfo(file.get(), FFL_INFO_SAMPLE_KIND, 0, 0, nullptr);
    } else if (type == KEP_TYPE_GRAY12) {
        FflInfo(file.get(), FFL_INFO_SAMPLE_KIND, 1, 0, nullptr);
        tableBlock.emplace(IMG_MEM_ZEROINIT, 4096 * sizeof(uint16_t));
        if (*tableBlock) writer.table = CnvBuildTable12(map, tableBlock->get());
    } else if (type == KEP_TYPE_GRAY16) {
        FflInfo(file.get(), FFL_INFO_SAMPLE_KIND, 1, 0, nullptr);
        tableBlock.emplace(IMG_MEM_ZEROINIT, 65536 * sizeof(uint16_t));
        if (*tableBlock) writer.table = CnvBuildTable16(map, tableBlock->get());
    }

    CopyTextAttributeOut(file.get(), image, IMG_INFO_TEXT15, FFL_INFO_TEXT8);
    CopyTextAttributeOut(file.get(), image, IMG_INFO_TEXT3, FFL_INFO_TEXT6);
    CopyTextAttributeOut(file.get(), image, IMG_INFO_TEXT7, FFL_INFO_TEXT4);
    CopyTextAttributeOut(file.get(), image, IMG_INFO_TEXT5, FFL_INFO_TEXT9);

    writer.type = type;
    writer.width = width;
    writer.bitOffset = ((rect[0] % 8) + 8) % 8;
    writer.map = map;
    writer.floatRecord = floatRecord;
    writer.converted = scratch.get();
    writer.realigned = scratch.get() + 4 * static_cast<size_t>(width);

    const Progress report(progress);
    report.start();
    report.range(height);
    int32_t stop = 0;
    status = FFL_OK;
    for (int32_t j = 0; j < height && !stop && status == FFL_OK; ++j) {
        // Saving stops on any nonzero answer, not only on 1.
        if (report.step(j) != 0) {
            stop = ERR_CANCELLED;
            break;
        }
        const uint8_t *line = ImgLine(image, RowOfLine(file->lineOrder, j, height));
        if (!line) {
            stop = ERR_NO_ACCESS;
            break;
        }
        status = FflWriteLine(file.get(), writer.convert(line), 1);
    }
    scratch.reset();
    bool written = !stop && status == FFL_OK;
    int32_t closed = file.close();
    if (written) status = closed;
    report.end();

    if (stop) return stop;
    if (status != FFL_OK) return FileStatusError(status);
    if (fileFlag && !replacement.commit()) return FileStatusError(FFL_ERR_WRITE);
    return 0;
}

}  // namespace kep

extern "C" {

KEPXFM_API int32_t KEP_CALL KepSaveImage(const char *fileName, int32_t image, const char *format,
                                         const ProgressInfo *progress) {
    return kep::ImageSaver(fileName, image, format, 1, progress);
}

KEPXFM_API int32_t KEP_CALL KepSaveMemoryImage(void *memoryRecord, int32_t image, const char *format,
                                               const ProgressInfo *progress) {
    return kep::ImageSaver(memoryRecord, image, format, 0, progress);
}

}  // extern "C"
