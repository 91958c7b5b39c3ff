// A store image from a packed device-independent bitmap.
//
//   LockedBitmap: the caller's global block, locked for the call
//   SwapRedBlue / LowestSetBit / HighestSetBit / UnpackMaskedPixels
//   DibLayout / ReadDibLayout: the header read, checked against the block
//   CopyRow: one stored row into one image line
//   KepCreateImageFromDib
//
// The block holds a header (BITMAPINFOHEADER or a longer version of it), then
// the colour table or the three channel masks, then the pixel rows padded to
// 32 bits.  Every field is the caller's and may lie, so every byte the import
// reads is checked to lie inside the block before the first row is read.

#include <cstdint>
#include <cstring>

#include "files/dib_import.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

namespace kep {

namespace {

enum : uint32_t { kBiRgb = 0, kBiBitfields = 3 };
enum : uint32_t { kInfoHeaderBytes = 40, kMaskBytes = 12 };

// Holds one lock on the caller's block and releases it on every way out.
class LockedBitmap {
public:
    explicit LockedBitmap(KrnGlobalHandle handle)
        : handle_(handle),
          bytes_(static_cast<const uint8_t *>(KrnGlobalLock(handle))),
          size_(bytes_ ? KrnGlobalSize(handle) : 0) {}
    ~LockedBitmap() {
        if (bytes_) KrnGlobalUnlock(handle_);
    }
    LockedBitmap(const LockedBitmap &) = delete;
    LockedBitmap &operator=(const LockedBitmap &) = delete;
    const uint8_t *bytes() const { return bytes_; }
    size_t size() const { return size_; }

private:
    KrnGlobalHandle handle_;
    const uint8_t *bytes_;
    size_t size_;
};

uint32_t Read32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Everything the rows need, taken from a header that fits the block.
struct DibLayout {
    int32_t width = 0, height = 0;  // height positive; topDown says the row order
    bool topDown = false;
    uint32_t bitCount = 0;
    int32_t pixelType = 0;
    uint64_t rowsOffset = 0, stride = 0;
    uint32_t masks[3] = {0, 0, 0};
    bool invertBits = false;                  // 1 bit: entry 0 is the brighter colour
    bool grayLevels = false;                  // 8 bits: every entry gray
    uint8_t palette[IMG_PALETTE_BYTES] = {};  // entries the bitmap does not give stay black
};

// Perceived brightness, in the integer weights of broadcast luma, so that a
// palette of two colours that are neither black nor white still orders.
uint32_t Brightness(const uint8_t *rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]; }

// Reads and checks the header, the colour table and the masks, and checks
// that every row lies inside the block.  0, or the code the import returns.
int32_t ReadDibLayout(const uint8_t *block, size_t blockSize, DibLayout &out) {
    if (blockSize < kInfoHeaderBytes) return ERR_BAD_PARAMETER;
    uint32_t headerBytes = Read32(block);
    // The 12-byte header of the oldest bitmaps has another layout altogether.
    if (headerBytes < kInfoHeaderBytes) return ERR_UNSUPPORTED;
    if (headerBytes > blockSize) return ERR_BAD_PARAMETER;

    int32_t width = static_cast<int32_t>(Read32(block + 4));
    int32_t height = static_cast<int32_t>(Read32(block + 8));
    uint32_t bitCount = Read16(block + 14);
    uint32_t compression = Read32(block + 16);
    uint32_t colorsUsed = Read32(block + 32);

    if (compression != kBiRgb && compression != kBiBitfields) return ERR_UNSUPPORTED;
    switch (bitCount) {
    case 1: out.pixelType = KEP_TYPE_BILEVEL; break;
    case 4: out.pixelType = KEP_TYPE_PALETTE; break;
    case 8: out.pixelType = KEP_TYPE_PALETTE; break;
    case 16:
    case 24:
    case 32: out.pixelType = KEP_TYPE_RGB; break;
    default: return ERR_UNSUPPORTED;
    }
    // Channel masks describe 16- and 32-bit pixels.  At the other depths a
    // bitmap marked as masked still has the twelve mask bytes after a 40-byte
    // header's colour table (or after the header itself at 24 bits); they
    // play no part in the pixels and are stepped over.
    const bool masked = compression == kBiBitfields && (bitCount == 16 || bitCount == 32);
    const bool unusedMasks = compression == kBiBitfields && !masked && headerBytes == kInfoHeaderBytes;

    // Bitmaps stored top-down say so with a negative height; they are
    // imported the right way up, with the absolute height.
    out.topDown = height < 0;
    int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
    if (width < 1 || width > 65535 || rows < 1 || rows > 65535) return ERR_BAD_PARAMETER;
    out.width = width;
    out.height = static_cast<int32_t>(rows);
    out.bitCount = bitCount;
    out.stride = (uint64_t{bitCount} * static_cast<uint64_t>(width) + 31) / 32 * 4;

    // The colour table follows the header, however long the header is.  A
    // nonzero count of used colours below the depth's full table says how
    // many entries are stored; above 8 bits such a table only helps devices
    // with palettes and is skipped.
    uint64_t offset = headerBytes;
    if (masked) {
        if (headerBytes == kInfoHeaderBytes) {
            if (offset + kMaskBytes > blockSize) return ERR_BAD_PARAMETER;
            for (int c = 0; c < 3; ++c) out.masks[c] = Read32(block + offset + 4 * c);
            offset += kMaskBytes;
        } else {
            // Longer headers carry the masks in their own fields.
            if (headerBytes < kInfoHeaderBytes + kMaskBytes) return ERR_BAD_PARAMETER;
            for (int c = 0; c < 3; ++c) out.masks[c] = Read32(block + kInfoHeaderBytes + 4 * c);
        }
    } else if (bitCount == 16) {
        out.masks[0] = 0x7C00, out.masks[1] = 0x03E0, out.masks[2] = 0x001F;
    } else if (bitCount == 32) {
        out.masks[0] = 0xFF0000, out.masks[1] = 0x00FF00, out.masks[2] = 0x0000FF;
    }
    if (bitCount == 16)
        for (uint32_t &mask : out.masks) mask &= 0xFFFF;

    uint64_t fullTable = bitCount <= 8 ? uint64_t{1} << bitCount : 0;
    uint64_t entries = fullTable;
    if (colorsUsed != 0 && (fullTable == 0 || colorsUsed < fullTable)) entries = colorsUsed;
    uint64_t tableBytes = 4 * entries;
    if (offset + tableBytes > blockSize) return ERR_BAD_PARAMETER;
    if (bitCount <= 8) {
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t *quad = block + offset + 4 * i;  // blue, green, red, reserved
            out.palette[3 * i] = quad[2];
            out.palette[3 * i + 1] = quad[1];
            out.palette[3 * i + 2] = quad[0];
        }
    }
    offset += tableBytes;
    if (unusedMasks) offset += kMaskBytes;

    // Some producers of clipboard bitmaps with a long header also store the
    // three masks after it, as a 40-byte header would have them.  When the
    // twelve bytes after the header repeat the header's masks and the block
    // has room for the rows after them, they are those masks, not pixels.
    uint64_t pixelBytes = out.stride * rows;
    if (masked && headerBytes > kInfoHeaderBytes && entries == 0 &&
        offset + kMaskBytes + pixelBytes <= blockSize) {
        bool repeated = true;
        for (int c = 0; c < 3; ++c) {
            uint32_t mask = Read32(block + offset + 4 * c);
            if (bitCount == 16) mask &= 0xFFFF;
            repeated = repeated && mask == out.masks[c];
        }
        if (repeated) offset += kMaskBytes;
    }
    if (offset + pixelBytes > blockSize) return ERR_BAD_PARAMETER;
    out.rowsOffset = offset;

    if (bitCount == 1) out.invertBits = Brightness(out.palette) > Brightness(out.palette + 3);
    if (bitCount == 8) {
        bool gray = true;
        for (int i = 0; i < 256 && gray; ++i)
            gray = out.palette[3 * i] == out.palette[3 * i + 1] &&
                   out.palette[3 * i] == out.palette[3 * i + 2];
        out.grayLevels = gray;
        if (gray) out.pixelType = KEP_TYPE_GRAY8;
    }
    return 0;
}

// One stored row into one image line; only the bytes that hold the row's
// pixels are moved, whatever the store's line length.
void CopyRow(uint8_t *line, const uint8_t *row, const DibLayout &dib) {
    const int32_t width = dib.width;
    switch (dib.bitCount) {
    case 1: {
        size_t bytes = (static_cast<size_t>(width) + 7) / 8;
        // A set bit is white in the store; a bitmap whose entry 0 is the
        // brighter one stores white as a clear bit.
        uint8_t flip = dib.invertBits ? 0xFF : 0x00;
        for (size_t i = 0; i < bytes; ++i) line[i] = row[i] ^ flip;
        // Bits past the width are no pixels; they stay clear as in a new image.
        if (width & 7) line[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
        break;
    }
    case 4:
        for (int32_t x = 0; x < width; ++x) {
            uint8_t pair = row[x / 2];
            line[x] = (x & 1) ? (pair & 0x0F) : (pair >> 4);
        }
        break;
    case 8:
        if (dib.grayLevels) {
            // Each index becomes its entry's gray level (the identity ramp
            // gives the index itself).
            for (int32_t x = 0; x < width; ++x) line[x] = dib.palette[3 * row[x]];
        } else {
            std::memcpy(line, row, static_cast<size_t>(width));
        }
        break;
    case 24:
        std::memcpy(line, row, 3 * static_cast<size_t>(width));
        SwapRedBlue(line, width);
        break;
    default: UnpackMaskedPixels(line, row, width, static_cast<int32_t>(dib.bitCount), dib.masks);
    }
}

}  // namespace

void SwapRedBlue(uint8_t *line, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t first = line[3 * i];
        line[3 * i] = line[3 * i + 2];
        line[3 * i + 2] = first;
    }
}

int32_t LowestSetBit(uint32_t mask) {
    if (mask == 0) return 0;
    int32_t bit = 0;
    while (!(mask & 1u)) mask >>= 1, ++bit;
    return bit;
}

int32_t HighestSetBit(uint32_t mask) {
    int32_t bit = 0;
    while (mask >>= 1) ++bit;
    return bit;
}

uint8_t MaskedChannel(uint32_t pixel, uint32_t mask) {
    int32_t low = LowestSetBit(mask), high = HighestSetBit(mask);
    uint32_t value = (pixel & mask) >> low;
    // A channel of up to 8 bits is moved to the top of the byte; a wider one
    // keeps its top 8 bits, the nearest 8-bit reading of it.
    int32_t span = high - low;
    value = span <= 7 ? value << (7 - span) : value >> (span - 7);
    return static_cast<uint8_t>(value);
}

void UnpackMaskedPixels(uint8_t *line, const uint8_t *row, int32_t count, int32_t bitCount,
                        const uint32_t masks[3]) {
    for (int32_t x = 0; x < count; ++x) {
        uint32_t pixel = bitCount == 16 ? Read16(row + 2 * x) : Read32(row + 4 * x);
        for (int c = 0; c < 3; ++c) line[3 * x + c] = MaskedChannel(pixel, masks[c]);
    }
}

}  // namespace kep

extern "C" KEPXFM_API int32_t KEP_CALL KepCreateImageFromDib(void *bitmapHandle) {
    using namespace kep;
    if (!bitmapHandle) return ERR_BAD_IMAGE;
    LockedBitmap bitmap(static_cast<KrnGlobalHandle>(bitmapHandle));
    if (!bitmap.bytes()) return ERR_BAD_IMAGE;

    DibLayout dib;
    int32_t refused = ReadDibLayout(bitmap.bytes(), bitmap.size(), dib);
    if (refused) return refused;

    PendingImage image(ImgCreate(dib.width, dib.height, dib.pixelType, 0));
    if (image.get() < 0) return image.release();
    {
        StoreAccess access(image.get(), IMG_READ_WRITE);
        if (!access) return ERR_NO_ACCESS;
        if (dib.pixelType == KEP_TYPE_PALETTE)
            ImgSetInfo(image.get(), IMG_INFO_SET_PALETTE, 0, 0, dib.palette);

        const uint8_t *row = bitmap.bytes() + dib.rowsOffset;
        for (int32_t k = 0; k < dib.height; ++k, row += dib.stride) {
            // The first stored row is the bottom one unless the bitmap is top-down.
            int32_t y = dib.topDown ? k : dib.height - 1 - k;
            uint8_t *line = ImgLine(access.get(), y);
            if (!line) return ERR_NO_ACCESS;
            CopyRow(line, row, dib);
        }
    }
    return image.release();
}
