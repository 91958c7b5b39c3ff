// The library frame: KepOrient, KepScale and CreateDerivedImage.
//
//   CreateDerivedImage / DerivedImageFlags
//   RunTransform: the entry frame both exports share
//   KepOrient / KepScale
//   The module entry point (Windows)

#include "frame/frame.h"

#include "engine/engine.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"

namespace kep {

int32_t CreateDerivedImage(int32_t width, int32_t height, int32_t typeAndFlags, int32_t xResolution,
                           int32_t yResolution, const uint8_t *palette) {
    int32_t image = ImgCreate(width, height, typeAndFlags, 0);
    if (image < 0) return ERR_NO_MEMORY;
    char empty[1] = {0};
    ImgSetInfo(image, IMG_INFO_SET_FILE_NAME, 0, 0, empty);
    if ((typeAndFlags & 0xFF) == KEP_TYPE_PALETTE)
        ImgSetInfo(image, IMG_INFO_SET_PALETTE, 0, 0, const_cast<uint8_t *>(palette));
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 1, xResolution, nullptr);
    ImgSetInfo(image, IMG_INFO_SET_RESOLUTION, 2, yResolution, nullptr);
    return image;
}

int32_t DerivedImageFlags(int32_t source) { return ImgQueryMode(source) ? IMG_FLAG_ALIGNED : 0; }

namespace {

// What KepOrient and KepScale share: validate, fill the job, run the engine,
// mark the result.  `resize` is null for KepOrient.
struct ResizeRequest {
    int32_t width, height, method;
};

int32_t RunTransform(int32_t image, int32_t operation, const ResizeRequest *resize,
                     const ProgressInfo *progress) {
    if (ImgValidate(image) < 0) return ERR_BAD_IMAGE;
    if (resize && ((resize->width & 0xFFFF) == 0 || (resize->height & 0xFFFF) == 0)) return ERR_BAD_PARAMETER;

    HeapBuffer jobBlock(sizeof(TransformJob));
    if (!jobBlock) return ERR_NO_MEMORY;
    TransformJob &job = *jobBlock.as<TransformJob>();
    job = TransformJob{};
    ImgGetInfo(image, IMG_INFO_TYPE, 0, 0, &job.pixelType);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 1, 0, &job.xResolution);
    ImgGetInfo(image, IMG_INFO_RESOLUTION, 2, 0, &job.yResolution);
    uint16_t size[2] = {0, 0};
    ImgGetInfo(image, IMG_INFO_SIZE, 0, 0, size);
    job.width = size[0];
    job.height = size[1];
    job.operation = operation;
    if (resize) {
        job.method = job.pixelType == KEP_TYPE_PALETTE ? 0 : resize->method;
        job.newWidth = resize->width & 0xFFFF;
        job.newHeight = resize->height & 0xFFFF;
    }
    int32_t rect[4] = {0, 0, -1, -1};
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, rect);

    int32_t result = OrientScaleEngine(image, rect[0], rect[1], rect[2], rect[3], &job, progress);
    if (result >= 0) ImgSetInfo(result, IMG_INFO_TRANSFORMED, 0, 0, nullptr);
    return result;
}

}  // namespace
}  // namespace kep

extern "C" {

KEPXFM_API int32_t KEP_CALL KepOrient(int32_t image, int32_t orientation, const ProgressInfo *progress) {
    // Code 20 would make the engine read a size and method that KepOrient
    // has no arguments for; it is refused like any code naming no operation.
    if (orientation == kep::kOperationResize) {
        if (ImgValidate(image) < 0) return ERR_BAD_IMAGE;
        return ERR_BAD_PARAMETER;
    }
    return kep::RunTransform(image, orientation, nullptr, progress);
}

KEPXFM_API int32_t KEP_CALL KepScale(int32_t image, int32_t width, int32_t height, int32_t method,
                                     const ProgressInfo *progress) {
    kep::ResizeRequest request{width, height, method};
    return kep::RunTransform(image, kep::kOperationResize, &request, progress);
}

}  // extern "C"

#if defined(_WIN32)
#include <windows.h>

namespace {
HINSTANCE g_instance = nullptr;
}

// Records the module's instance handle; the library needs no other per-process
// or per-thread set-up.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    g_instance = instance;
    return TRUE;
}
#endif
