// The line routines with arbitrary counts and factors over buffers exactly as
// large as the counts say they may touch.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "kepxfm.h"

namespace {

// A heap block of exactly n bytes, so that ASan sees any byte beyond it.
struct Exact {
    // The fixed pattern makes a run depend on the fuzzer input alone. For n = 0 one byte is
    // allocated, while size stays 0.
    explicit Exact(size_t n) : p(static_cast<uint8_t *>(std::malloc(n ? n : 1))), size(n) {
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 13);
    }
    ~Exact() { std::free(p); }
    uint8_t *p;
    size_t size;
};

// Bilevel rounds up to whole bytes: 9 pixels take 2.
size_t Bytes(int layout, uint32_t count) {
    switch (layout) {
    case 0: return (count + 7) / 8;  // bilevel
    case 1: return count;            // 8-bit
    case 2: return 3u * count;       // 3-byte chunks
    case 3: return 2u * count;       // 16-bit
    default: return 4u * count;      // float
    }
}

}  // namespace

// Input is used in a fixed order: two bytes for the routine, four each for a and b, one for the
// fraction. Input that ends early reads as zeros. Buffers are sized from the low 16 bits of a and
// b, but the routines get all 32, so the upper halves reach them as arbitrary bits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    uint32_t routine = in.below(21);
    int32_t a = in.take<int32_t>(), b = in.take<int32_t>();
    // Keep the buffers below a few hundred kilobytes.
    uint32_t d = static_cast<uint32_t>(a) & 0xFFFF, s = static_cast<uint32_t>(b) & 0xFFFF;
    // a and d must change together, or the buffers would no longer match the count passed. Only
    // the low half is reduced: 0x0001FFFF has d = 65535, which becomes 5535, and a becomes
    // 0x0001159F.
    if (d > 20000)
        a = static_cast<int32_t>((static_cast<uint32_t>(a) & 0xFFFF0000u) | (d % 20000)), d %= 20000;
    // Routines from 15 on are left out because their b is a signed factor: reducing 0xFFFF would
    // turn -1 into 5535.
    if (routine < 15 && s > 20000)
        b = static_cast<int32_t>((static_cast<uint32_t>(b) & 0xFFFF0000u) | (s % 20000)), s %= 20000;
    // The low half read as signed, so 0xFFFE is -2. With d = 10, factor 3 needs (10 + 2) / 3 = 4
    // source pixels, factor -3 needs 9 * 3 + 1 = 28, and factor 0 gets an empty source.
    int32_t factor = static_cast<int16_t>(b);
    // Source pixels that a factor routine reads: count for 1, ceil(count / n) for n > 1,
    // (count - 1) * n + 1 for -n.
    uint64_t factorSource = factor == 1 || factor == -1 ? d
                            : factor > 1                ? (d + factor - 1) / factor
                            : factor < -1 && d          ? uint64_t(d - 1) * uint64_t(-factor) + 1
                                                        : 0;
    // Large negative factors multiply the source: d = 20000 with -32768 would need over 655
    // million pixels. Such inputs are dropped, not reduced.
    if (routine >= 15 && factorSource > 200000) return 0;
    uint8_t fraction = in.take<uint8_t>();
    switch (routine) {
// Here a counts destination samples and b source samples, each with its own buffer. The braces end
// the buffers' lifetime within the case, so both are freed before the next input.
#define NEAREST(k, layout, fn, T)                                                   \
    case k: {                                                                       \
        Exact dst(Bytes(layout, d)), src(Bytes(layout, s));                         \
        fn(reinterpret_cast<T *>(dst.p), reinterpret_cast<const T *>(src.p), a, b); \
        break;                                                                      \
    }
        NEAREST(0, 1, KepScaleGray, uint8_t)
        NEAREST(1, 0, KepScaleBilevel, uint8_t)
        NEAREST(2, 2, KepScaleChunks, uint8_t)
        NEAREST(3, 3, KepScaleGray12, uint16_t)
        NEAREST(4, 3, KepScaleGray16, uint16_t)
        NEAREST(5, 4, KepScaleFloat, float)
        NEAREST(6, 1, KepScaleBilinearGray, uint8_t)
        NEAREST(7, 2, KepScaleBilinearChunks, uint8_t)
        NEAREST(8, 3, KepScaleBilinearLineGray12, uint16_t)
        NEAREST(9, 3, KepScaleBilinearLineGray16, uint16_t)
        NEAREST(10, 4, KepScaleBilinearLineFloat, float)
#undef NEAREST
#define BLEND(k, layout, fn, T)                                                                              \
    case k: {                                                                                                \
        Exact dst(Bytes(layout, d)), x(Bytes(layout, d)), y(Bytes(layout, d));                               \
        fn(reinterpret_cast<T *>(dst.p), reinterpret_cast<const T *>(x.p), reinterpret_cast<const T *>(y.p), \
           a, fraction);                                                                                     \
        break;                                                                                               \
    }
        BLEND(11, 1, KepScaleBilinear, uint8_t)
        BLEND(12, 3, KepScaleBilinearGray12, uint16_t)
        BLEND(13, 3, KepScaleBilinearGray16, uint16_t)
        BLEND(14, 4, KepScaleBilinearFloat, float)
#undef BLEND
#define FACTOR(k, layout, fn, T)                                                              \
    case k: {                                                                                 \
        Exact dst(Bytes(layout, d)), src(Bytes(layout, static_cast<uint32_t>(factorSource))); \
        fn(reinterpret_cast<T *>(dst.p), reinterpret_cast<const T *>(src.p), a, b);           \
        break;                                                                                \
    }
        FACTOR(15, 0, KepScaleFactorBilevel, uint8_t)
        FACTOR(16, 1, KepScaleFactorGray, uint8_t)
        FACTOR(17, 2, KepScaleFactorChunks, uint8_t)
        FACTOR(18, 3, KepScaleFactorGray12, uint16_t)
        FACTOR(19, 3, KepScaleFactorGray16, uint16_t)
        FACTOR(20, 4, KepScaleFactorFloat, float)
#undef FACTOR
    default: break;
    }
    return 0;
}
