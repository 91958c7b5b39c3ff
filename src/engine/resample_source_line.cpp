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
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W, uint8_t *resampled,
                        int32_t Wd, uint8_t *scratch, int32_t bitOffset) {
    ResampleSourceLine(pixelType, sourceLine, W, resampled, Wd, scratch, bitOffset, nullptr);
}

// A plan made for these counts takes the place of the one-shot routine of
// the layout; it writes the same bytes to `resampled`, by the forms the plan
// chose when it was made.  Planned bilevel enlargements unpack eight pixels
// a step (UnpackBilevelLine gives CnvUnpackBits' bytes).
void ResampleSourceLine(int32_t pixelType, const uint8_t *sourceLine, int32_t W, uint8_t *resampled,
                        int32_t Wd, uint8_t *scratch, int32_t bitOffset, const LinePlan *plan) {
    if (!sourceLine) return;
    if (plan && PlanReady(*plan) && plan->D == Wd && plan->S == W) {
        switch (pixelType) {
        case KEP_TYPE_BILEVEL: {
            // Reductions take the form the plan chose (kernels/reduce/bilevel.h);
            // enlargements unpack and enlarge as 8-bit lines.
            const int32_t skip = bitOffset & 7;
            if (plan->reduceBits) {
                plan->reduceBits(*plan, resampled, sourceLine, skip, scratch);
                return;
            }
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
    case KEP_TYPE_QUAD: ResampleLineQuad(resampled, sourceLine, Wd, W); break;
    default: break;
    }
}

}  // namespace kep
