// tilt INPUT OUTPUT: turns an image by 12.5 degrees about its bottom-left
// corner and halves it, with a percentage on standard error.
#include <cstdio>
#include <optional>

#include <kepxfm.hpp>

int main(int argc, char **argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tilt INPUT OUTPUT\n");
        return 2;
    }
    kepxfm::Image photo = kepxfm::load(argv[1]);  // format from the first bytes, else the name
    auto percent = [](int64_t done, int64_t total) {
        std::fprintf(stderr, "\r%3d%%", static_cast<int>(100 * (done + 1) / total));
        return true;  // false cancels
    };
    std::optional<kepxfm::Point> pivot;
    kepxfm::Image tilted = photo.rotate(12.5, kepxfm::Pivot::BottomLeft, percent, &pivot);
    tilted.scale(tilted.width() / 2, tilted.height() / 2).save(argv[2]);  // format from the name
    std::printf("\nturned to %d x %d, the pivot at %d,%d; saved at half that size\n", tilted.width(),
                tilted.height(), pivot->x, pivot->y);
} catch (const kepxfm::Error &error) {
    std::fprintf(stderr, "\ntilt: %s (code %d)\n", error.what(), error.code());
    return 1;
}
