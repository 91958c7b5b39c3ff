// Geometry over pages and planes.
//
//   WeightByAlpha
//   ChannelOf / TransformDocument

#include "planes.h"

#include <vector>

#include "kepimg.h"
#include "kepxfm.h"

namespace tool {

// Works in place, row by row, and does nothing on plain pages or pages without alpha. The round
// trip is not exact: 40000 under alpha 32768 becomes 20000, and comes back as 39999.
void WeightByAlpha(Page &page, bool forward) {
    if (!page.deep || !page.alpha) return;
    const int32_t width = page.width(), height = page.height();
    const int32_t alpha = page.planes[static_cast<size_t>(page.colours)].get();
    // The colour planes are changed through write accesses.
    std::vector<int32_t> accesses;
    for (int32_t c = 0; c < page.colours; ++c) {
        int32_t access = ImgOpen(page.planes[static_cast<size_t>(c)].get(), 2, nullptr);
        if (access) accesses.push_back(access);
    }
    for (int32_t y = 0; y < height; ++y) {
        const auto *a = reinterpret_cast<const uint16_t *>(ImgLine(alpha, y));
        if (!a) break;
        for (size_t c = 0; c < accesses.size(); ++c) {
            auto *v = reinterpret_cast<uint16_t *>(ImgLine(accesses[c], y));
            if (!v) break;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t weight = a[x];
                if (forward) {
                    // The largest sum, 65535 * 65535 + 32767, still fits 32 unsigned bits; adding
                    // half the divisor rounds to nearest.
                    v[x] = static_cast<uint16_t>((uint32_t{v[x]} * weight + 32767) / 65535);
                } else if (weight == 0) {
                    v[x] = 0;
                } else {
                    // A weighted colour above its alpha can only come from
                    // rounding; full is as far as it goes.
                    uint32_t plain = (uint32_t{v[x]} * 65535 + weight / 2) / weight;
                    // For example, 101 over alpha 100 gives 66190, which would wrap to 654 in 16
                    // bits without the limit.
                    v[x] = static_cast<uint16_t>(plain > 65535 ? 65535 : plain);
                }
            }
        }
    }
    for (int32_t access : accesses) ImgClose(access);
}

Channel ChannelOf(const Page &page, size_t plane) {
    if (!page.deep) return Channel::kAll;
    // Tested before the gray case, since plane 1 of a one-colour page is its alpha.
    if (plane == static_cast<size_t>(page.colours)) return Channel::kAlpha;
    if (page.colours == 1) return Channel::kGray;
    return plane == 0 ? Channel::kRed : plane == 1 ? Channel::kGreen : Channel::kBlue;
}

int32_t TransformDocument(Document &document, const Transform &transform, bool mixes,
                          const ProgressInfo *progress, const std::string &name, std::string &note) {
    // Stays true for the first plane of the first page only, so one plane in the whole document
    // drives the progress and supplies the note.
    bool first = true;
    for (Page &page : document.pages) {
        bool weigh = mixes && page.deep && page.alpha;
        if (weigh) WeightByAlpha(page, true);
        std::vector<StoreImage> moved;
        for (size_t p = 0; p < page.planes.size(); ++p) {
            std::string planeNote;
            StoreImage result(transform(page.planes[p].get(), ChannelOf(page, p),
                                        first ? progress : QuietProgress(), name, planeNote));
            // Returns at once: earlier pages are already replaced, and this page's colours may
            // still be weighted.
            if (result.get() < 0) return result.get();
            // Every plane moves alike; the first says where the pivot went.
            if (first) note = planeNote;
            first = false;
            moved.push_back(std::move(result));
        }
        // Swapped only once every plane has moved, because the loop still reads the old ones.
        page.planes = std::move(moved);
        // Must follow the swap: the moved colours are divided by the moved alpha, not the old one.
        if (weigh) WeightByAlpha(page, false);
        if (page.metadata.hasFrame) {
            page.metadata.frame.width = page.width();
            page.metadata.frame.height = page.height();
        }
    }
    return 0;
}

}  // namespace tool
