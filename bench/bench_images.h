// Test images for the benchmarks: noise made once and kept for the whole run,
// and patterns made for one benchmark.
#ifndef KEP_BENCH_IMAGES_H
#define KEP_BENCH_IMAGES_H

#include <cstddef>
#include <cstdint>

namespace bench {

struct Layout {
    const char *name;
    int32_t type;   // store pixel type
    int32_t bytes;  // bytes per pixel (0 for bilevel)
};

// The layouts every operation is timed on.
extern const Layout kLayouts[5];

// A side x side image of the layout with seeded noise, made on first use.
int32_t SourceImage(int32_t type, int32_t side);

// A side x side image of a cheap pattern that no two neighbours share,
// quick to make at any size; the caller destroys it.  Negative when the
// store has no memory for it.
int32_t PatternImage(int32_t type, int32_t side);

// Bytes of one packed line of `width` pixels.
size_t LineBytes(int32_t type, int32_t width);

}  // namespace bench

#endif
