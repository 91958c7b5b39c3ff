// FillWarpSource: the source attributes shared by rotation and distortion.

#include "warp/warp_source.h"

#include "kepimg.h"

namespace kep {

void FillWarpSource(int32_t image, const uint16_t frame[2], WarpJob &job) {
    // Size is read as a 16-bit pair and split into the job's two fields below; the zeros stand if
    // the query writes nothing.
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &job.pixelType);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &job.xResolution);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &job.yResolution);
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    job.sourceWidth = size[0];
    job.sourceHeight = size[1];
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, job.sourceRect);
    job.frameWidth = frame[0];
    // WarpScanLinesOnWorkers sizes each worker's table of kept line pointers from this height.
    job.frameHeight = frame[1];
    // In whole-frame coordinates, like the source access WarpImage opens.
    ImgGetInfo(image, IMG_INFO_VALID_RECT, 0, 0, job.validRect);
}

}  // namespace kep
