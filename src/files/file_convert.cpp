// File conversion: KepFileConvert, a load into a temporary image and a save
// of it through a read access.

#include "files/files.h"
#include "interfaces/resources.h"
#include "kepimg.h"
#include "kepxfm.h"

extern "C" KEPXFM_API int32_t KEP_CALL KepFileConvert(const void *target, const char *targetFormat,
                                                      int32_t targetFlag, const void *source,
                                                      const char *sourceFormat, int32_t sourceFlag,
                                                      const ProgressInfo *progress) {
    using namespace kep;
    // The caller never sees the temporary image: it goes on every path.
    PendingImage image(ImageLoader(source, sourceFormat, sourceFlag, progress));
    if (image.get() < 0) return image.release();
    StoreAccess access(image.get(), IMG_READ);
    if (!access) return ERR_NO_ACCESS;
    return ImageSaver(target, access.get(), targetFormat, targetFlag, progress);
}
