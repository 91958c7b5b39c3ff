// ResampleSourceLine: one source line brought to the destination width with
// the bilinear line resampler of its pixel type, the horizontal step of both
// smooth drivers.

#include "engine/bilevel_lines.h"
#include "engine/smooth_drivers.h"
#include "kepcnv.h"
#include "kepxfm.h"
#include "lines/bilinear_lines.h"
#include "lines/line_plan.h"

namespace kep {

// Writes ResampledLineBytes(pixelType, Wd) bytes to `resampled` and, for
// bilevel lines, bitOffset + W bytes to the scratch line (at most W + 7 of
// its 2M + 14).  A bilevel line is unpacked from bit `bitOffset` of its first
// byte, where the store puts the rectangle's first pixel, so that a window
// starting mid-byte resizes like the same pixels at column 0.  Type 7 takes
// its four bytes as four 8-bit channels, the way type 3 takes three.  Other
// codes write nothing.
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W,
                        uint8_t *resampled, int32_t Wd, uint8_t *scratch, int32_t bitOffset) {
    ResampleSourceLine(pixelType, sourceLine, W, resampled, Wd, scratch, bitOffset, nullptr);
}

// A plan made for these counts takes the place of the one-shot routine of
// the layout; it writes the same bytes to `resampled`.  A bilevel line whose
// plan has bit blocks is reduced by them (a line starting mid-byte moved to
// the scratch line first); one whose plan sums runs of pixels is reduced
// from its bits, without the scratch line, unless the plan has byte blocks,
// which are quicker on the unpacked line;
// other planned bilevel lines unpack eight pixels a step (UnpackBilevelLine
// gives CnvUnpackBits' bytes).
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W,
                        uint8_t *resampled, int32_t Wd, uint8_t *scratch, int32_t bitOffset,
                        const LinePlan *plan) {
    if (!sourceLine) return;
    if (plan && PlanReady(*plan) && plan->D == Wd && plan->S == W) {
        switch (pixelType) {
        case KEP_TYPE_BILEVEL: {
            // A reduction that sums runs of pixels takes them from the bits
            // and leaves the scratch line alone; the others unpack.
            const int32_t skip = bitOffset & 7;
            // Bit blocks read the packed line as it is, quicker than any
            // unpacked form.
            if (ReduceBitBlocks(*plan, resampled, sourceLine, skip, scratch, ByteBlockForm::kBest)) return;
            // Where the bytes go by blocks, unpacking first is the quicker.
            if (!HaveByteBlocks(*plan, 1) && ReduceBitsPrefix(*plan, resampled, sourceLine, skip)) return;
            UnpackBilevelLine(scratch, sourceLine, static_cast<uint32_t>(skip + W));
            ResampleLinePlannedBytes(*plan, resampled, scratch + skip, 1);
            return;
        }
        case KEP_TYPE_GRAY8:
        case KEP_TYPE_PALETTE: ResampleLinePlannedBytes(*plan, resampled, sourceLine, 1); return;
        case KEP_TYPE_RGB: ResampleLinePlannedBytes(*plan, resampled, sourceLine, 3); return;
        case KEP_TYPE_QUAD: ResampleLinePlannedBytes(*plan, resampled, sourceLine, 4); return;
        case KEP_TYPE_GRAY12:
        case KEP_TYPE_GRAY16:
            ResampleLinePlannedWords(*plan, reinterpret_cast<uint16_t *>(resampled),
                                     reinterpret_cast<const uint16_t *>(sourceLine));
            return;
        case KEP_TYPE_FLOAT:
            ResampleLinePlannedFloat(*plan, reinterpret_cast<float *>(resampled),
                                     reinterpret_cast<const float *>(sourceLine));
            return;
        default: return;
        }
    }
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: {
        const int32_t skip = bitOffset & 7;
        CnvUnpackBits(scratch, sourceLine, skip + W, 0);
        KepScaleBilinearGray(resampled, scratch + skip, Wd, W);
        break;
    }
    case KEP_TYPE_GRAY8:
    case KEP_TYPE_PALETTE: KepScaleBilinearGray(resampled, sourceLine, Wd, W); break;
    case KEP_TYPE_RGB: KepScaleBilinearChunks(resampled, sourceLine, Wd, W); break;
    case KEP_TYPE_GRAY12:
        KepScaleBilinearLineGray12(reinterpret_cast<uint16_t *>(resampled),
                                   reinterpret_cast<const uint16_t *>(sourceLine), Wd, W);
        break;
    case KEP_TYPE_FLOAT:
        KepScaleBilinearLineFloat(reinterpret_cast<float *>(resampled),
                                  reinterpret_cast<const float *>(sourceLine), Wd, W);
        break;
    case KEP_TYPE_GRAY16:
        KepScaleBilinearLineGray16(reinterpret_cast<uint16_t *>(resampled),
                                   reinterpret_cast<const uint16_t *>(sourceLine), Wd, W);
        break;
    case KEP_TYPE_QUAD: ResampleLineQuads(resampled, sourceLine, Wd, W); break;
    default: break;
    }
}

}  // namespace kep
