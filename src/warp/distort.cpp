// Distortion: the source rectangle stretched onto any convex quadrilateral.
//
//   KepDistort: job, bounds and destination, progress, warp

#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "interfaces/progress.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"
#include "warp/quad_warp.h"
#include "warp/warp_source.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepDistort(int32_t image, const int32_t *corners,
                                                  const ProgressInfo *info) {
    using namespace kep;
    Progress progress(info);
    const int32_t source = ImgValidate(image);
    if (source < 0) return ERR_BAD_IMAGE;
    // Without corners there is no shape to map onto.
    if (!corners) return ERR_BAD_PARAMETER;

    uint16_t frame[2] = {0, 0};
    ImgSetInfo(source, IMG_INFO_FRAME, 0, 0, frame);
    HeapBuffer jobBlock(sizeof(WarpJob));
    if (!jobBlock) return ERR_NO_MEMORY;
    WarpJob &job = *jobBlock.as<WarpJob>();
    job = WarpJob{};

    FillWarpSource(image, frame, job);

    const Quad s = QuadOfRect(job.sourceRect);
    Quad d;
    for (int32_t i = 0; i < kQuadCorners; ++i) d.p[i] = Point{corners[2 * i], corners[2 * i + 1]};

    Bounds bounds;
    if (!ClipBounds(d.p, kQuadCorners, job.frameWidth - 1, job.frameHeight - 1, &bounds))
        return ERR_BAD_PARAMETER;
    // The destination starts at column 0 and line 0 even when the bounds
    // start further in, so that the quadrilateral lands where its corners
    // say (columns left of it and lines above it stay as created) and no part
    // of it is cut off at the right or the bottom.
    job.destWidth = bounds.maxX + 1;
    job.destHeight = bounds.maxY + 1;
    const int32_t height = job.destHeight;

    uint8_t palette[IMG_PALETTE_BYTES] = {};
    if (job.pixelType == KEP_TYPE_PALETTE) ImgGetInfo(image, IMG_INFO_PALETTE, 0, 0, palette);

    progress.start();
    progress.range(height + height / 10);
    // A refused creation leaves a negative handle, which the warp refuses
    // with -985 and which there is no image to destroy for.
    PendingImage destination(CreateDerivedImage(job.destWidth, job.destHeight,
                                                job.pixelType | DerivedImageFlags(image), job.xResolution,
                                                job.yResolution, palette));
    progress.step(height / 10);
    int32_t result = WarpImage(source, &s, destination.get(), &d, job, info);
    progress.end();
    if (result != 0) return result;
    return destination.release();
}
