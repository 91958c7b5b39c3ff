// Orientation tags.
//
//   OrientCodes / OrientTransform / AutoOrient

#include "orientation.h"

#include "kepimg.h"
#include "kepxfm.h"
#include "metadata.h"
#include "planes.h"

namespace tool {

std::vector<int32_t> OrientCodes(int32_t tag) {
    // Row 0 of the stored picture is, for each tag: 2 the top mirrored, 3 the
    // bottom, 4 the bottom mirrored, 5 the left side, 6 the right side, 7
    // the right side mirrored, 8 the left side turned.
    switch (tag) {
    case 2: return {KEP_ORIENT_MIRROR};
    case 3: return {KEP_ORIENT_HALF_TURN};
    case 4: return {KEP_ORIENT_FLIP};
    case 5: return {KEP_ORIENT_TRANSPOSE};
    case 6: return {KEP_ORIENT_TURN_RIGHT};
    case 7: return {KEP_ORIENT_TRANSPOSE, KEP_ORIENT_HALF_TURN};
    case 8: return {KEP_ORIENT_TURN_LEFT};
    default: return {};
    }
}

Transform OrientTransform(int32_t code) {
    return [code](int32_t image, Channel, const ProgressInfo *progress, const std::string &, std::string &) {
        if (code != kOrientTransverse) return KepOrient(image, code, progress);
        StoreImage transposed(KepOrient(image, KEP_ORIENT_TRANSPOSE, progress));
        if (transposed.get() < 0) return transposed.get();
        return KepOrient(transposed.get(), KEP_ORIENT_HALF_TURN, QuietProgress());
    };
}

int32_t AutoOrient(Document &document, const ProgressInfo *progress, const std::string &name) {
    for (Page &page : document.pages) {
        Metadata &m = page.metadata;
        int32_t tag = m.hasExif ? ExifOrientation(m.exif) : 0;
        if (tag == 0) tag = m.orientation;
        if (tag > 1) {
            Document one;
            one.pages.push_back(std::move(page));
            for (int32_t code : OrientCodes(tag)) {
                std::string note;
                int32_t result = TransformDocument(one, OrientTransform(code), false, progress, name, note);
                if (result != 0) {
                    page = std::move(one.pages.front());
                    return result;
                }
                progress = QuietProgress();
            }
            page = std::move(one.pages.front());
        }
        // Upright now: the tags say so, wherever they are kept.
        if (m.orientation > 1) m.orientation = 1;
        m.orientationApplied = m.orientationApplied || tag > 1;
    }
    return 0;
}

}  // namespace tool
