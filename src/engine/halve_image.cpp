// Smooth reduction by exactly two both ways, in closed form.
//
//   HalvesExactly
//   HalveLineBitsPlain / HalveLineBits
//   HalveLine / HalveOnWorkers
//   HalveImage: on one thread, or in rounds on the workers
//
// The other layouts' lines are halved by the form their table gives
// (kernels/halve/lines.h), chosen once a call.

#include "engine/halve_image.h"

#include <cstdint>
#include <cstring>

#include "engine/line_rounds.h"
#include "interfaces/pixels.h"
#include "interfaces/progress.h"
#include "kepcnv.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "kernels/halve/lines.h"

namespace kep {
namespace {

// Bilevel lines are set only where the block averages above 225, as in the
// band walk: with set pixels as 255 that is a block of four set pixels.
constexpr int32_t kReduceThreshold = 225;

}  // namespace

bool HalvesExactly(int32_t pixelType, int32_t W, int32_t H, int32_t Wd, int32_t Hd) {
    if (W != 2 * Wd || H != 2 * Hd) return false;
    switch (pixelType) {
    case KEP_TYPE_BILEVEL:
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE:
    case KEP_TYPE_RGB:
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16:
    case KEP_TYPE_FLOAT:
    case KEP_TYPE_QUAD: return true;
    default: return false;
    }
}

// As the band walk does it: both lines unpacked to bytes, halved, packed
// with the threshold.
void HalveLineBitsPlain(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                        size_t pixels, uint8_t *scratch, uint8_t *table) {
    const size_t unpacked = static_cast<size_t>(bitOffset) + 2 * pixels;
    CnvUnpackBits(scratch, top, static_cast<int32_t>(unpacked), 0);
    CnvUnpackBits(scratch + unpacked, bottom, static_cast<int32_t>(unpacked), 0);
    HalveGray8Plain(table, scratch + bitOffset, scratch + unpacked + bitOffset, pixels);
    CnvPackBits(out, table, static_cast<int32_t>(pixels), kReduceThreshold, 0);
}

namespace {

inline uint64_t BigEndian64(const uint8_t *at) {
#if defined(__GNUC__)
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
#else
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i) word = word << 8 | at[i];
    return word;
#endif
}

// 64 pixels of a packed line from pixel `bit` on, the first in the top bit;
// bytes past the line's `bytes` read as 0.
inline uint64_t BitWindow(const uint8_t *line, size_t bytes, size_t bit) {
    const size_t first = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    uint64_t word = 0;
    uint32_t next = 0;
    if (first + 9 <= bytes) {
        word = BigEndian64(line + first);
        next = line[first + 8];
    } else {
        for (size_t i = 0; i < 8; ++i) word = word << 8 | (first + i < bytes ? line[first + i] : 0u);
        next = first + 8 < bytes ? line[first + 8] : 0u;
    }
    return shift ? (word << shift) | (next >> (8 - shift)) : word;
}

}  // namespace

// With set pixels as 255 and clear ones as 0, a pair halves to 255, 127 or
// 0 and a block to 255 only when all four are set; every other block stays
// at 191 or below, under the threshold.  So a destination pixel is the AND
// of its 2 x 2 block: the two lines ANDed, each pair of neighbours ANDed
// into the pair's second bit, and those bits packed together, 32
// destination pixels a round.  Bits past the line's end are cleared as the
// packing clears them.
void HalveLineBits(uint8_t *out, const uint8_t *top, const uint8_t *bottom, int32_t bitOffset,
                   size_t pixels) {
    const size_t lineBytes = (static_cast<size_t>(bitOffset) + 2 * pixels + 7) / 8;
    const size_t outBytes = (pixels + 7) / 8;
    for (size_t at = 0; at < outBytes; at += 4) {
        const size_t bit = static_cast<size_t>(bitOffset) + 16 * at;
        const uint64_t both = BitWindow(top, lineBytes, bit) & BitWindow(bottom, lineBytes, bit);
        uint64_t x = both & (both >> 1) & 0x5555555555555555u;
        x = (x | (x >> 1)) & 0x3333333333333333u;
        x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Fu;
        x = (x | (x >> 4)) & 0x00FF00FF00FF00FFu;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFu;
        x = (x | (x >> 16)) & 0x00000000FFFFFFFFu;
        const size_t count = outBytes - at < 4 ? outBytes - at : 4;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (count == 4) {
            const uint32_t bytes = __builtin_bswap32(static_cast<uint32_t>(x));
            std::memcpy(out + at, &bytes, sizeof bytes);
            continue;
        }
#endif
        for (size_t i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
    }
    if (pixels % 8) out[outBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (pixels % 8));
}

namespace {

// Destination line y from source lines 2y and 2y + 1, by `halve`, the
// call's form (bilevel lines: by their bits).
void HalveLine(int32_t pixelType, HalveRoutine halve, uint8_t *destination, const uint8_t *held,
               const uint8_t *second, int32_t bitOffset, size_t pixels) {
    if (pixelType == KEP_TYPE_BILEVEL) HalveLineBits(destination, held, second, bitOffset, pixels);
    else halve(destination, held, second, pixels);
}

// The halving on `workers` threads: a round's step calls here, in order,
// then its lines in contiguous runs, one run a task.  Each line reads only
// its own two source lines, so a run needs nothing from the one before.
int32_t HalveOnWorkers(int32_t pixelType, HalveRoutine halve, int32_t source, int32_t destinationAccess,
                       int32_t Wd, int32_t Hd, const Progress &reports, int32_t bitOffset, int32_t workers) {
    const size_t pixels = static_cast<size_t>(Wd);
    return RunInRounds(
        static_cast<uint32_t>(Hd), RoundLines(workers, 2 * PackedLineBytes(pixelType, 2 * Wd)), workers,
        [&](uint32_t y, uint32_t) {
            return reports.stepCancels(static_cast<int32_t>(y)) ? ERR_CANCELLED : 0;
        },
        [&](int32_t, uint32_t first, uint32_t last, uint32_t) -> int32_t {
            for (int32_t y = static_cast<int32_t>(first); y < static_cast<int32_t>(last); ++y) {
                uint8_t *destination = ImgLine(destinationAccess, y);
                const uint8_t *held = ImgLine(source, 2 * y);
                const uint8_t *second = ImgLine(source, 2 * y + 1);
                if (!destination || !held || !second) return ERR_NO_ACCESS;
                HalveLine(pixelType, halve, destination, held, second, bitOffset, pixels);
            }
            return 0;
        });
}

}  // namespace

int32_t HalveImage(int32_t pixelType, int32_t source, int32_t destinationAccess, int32_t H, int32_t Wd,
                   int32_t Hd, ProgressCallback progress, int32_t bitOffset) {
    const Progress reports(progress);
    const size_t pixels = static_cast<size_t>(Wd);
    const HalveRoutine halve = pixelType == KEP_TYPE_BILEVEL
                                   ? nullptr
                                   : ChooseHalve(pixelType, HalvedLine{pixels}, CpuLevelInUse()).run;
    const int32_t workers =
        WorkersFor(uint64_t{static_cast<uint32_t>(H)} * PackedLineBytes(pixelType, 2 * Wd));
    if (workers > 1)
        return HalveOnWorkers(pixelType, halve, source, destinationAccess, Wd, Hd, reports, bitOffset,
                              workers);
    const uint8_t *held = ImgLine(source, 0);
    if (!held) return ERR_NO_ACCESS;
    for (int32_t y = 0; y < Hd; ++y) {
        if (reports.stepCancels(y)) return ERR_CANCELLED;
        uint8_t *destination = ImgLine(destinationAccess, y);
        if (!destination) return ERR_NO_ACCESS;
        const uint8_t *second = ImgLine(source, 2 * y + 1);
        if (!second) return ERR_NO_ACCESS;
        // The band's closing line weighs 0; it is fetched as the band walk
        // fetches it and becomes the next band's first line.
        const uint8_t *next = ImgLine(source, 2 * y + 2 < H ? 2 * y + 2 : H - 1);
        if (!next) return ERR_NO_ACCESS;
        HalveLine(pixelType, halve, destination, held, second, bitOffset, pixels);
        held = next;
    }
    return 0;
}

}  // namespace kep
