// Cropping through the store's pixel rectangle: every operation sees the
// rectangle as the image, so the library's copy gives exactly its pixels,
// with the palette, resolution and texts of the source.

#include "crop.h"

#include "kepimg.h"
#include "kepxfm.h"
#include "messages.h"

namespace tool {

int32_t Crop(int32_t image, const CropRequest &request, const std::string &name,
             const ProgressInfo *progress) {
    int32_t whole[4] = {0, 0, -1, -1};
    ImgGetInfo(image, IMG_INFO_RECT, 0, 0, whole);
    int32_t width = whole[2] - whole[0] + 1, height = whole[3] - whole[1] + 1;
    int32_t rect[4];
    bool cut = false;
    std::string why;
    if (!ResolveCrop(request, width, height, rect, cut, &why)) {
        NoteReason(why);
        return ERR_BAD_PARAMETER;
    }
    if (cut)
        Warn(name + ": " + request.word + " reaches beyond the " + Grouped(width) + " x " + Grouped(height) +
             " image; cut to " + Grouped(rect[2] - rect[0] + 1) + " x " + Grouped(rect[3] - rect[1] + 1));
    int32_t inFrame[4] = {whole[0] + rect[0], whole[1] + rect[1], whole[0] + rect[2], whole[1] + rect[3]};
    int32_t set = ImgSetInfo(image, IMG_INFO_SET_RECT, 0, 0, inFrame);
    if (set < 0) return set;
    int32_t result = KepOrient(image, KEP_ORIENT_COPY, progress);
    ImgSetInfo(image, IMG_INFO_SET_RECT, 0, 0, whole);
    return result;
}

}  // namespace tool
