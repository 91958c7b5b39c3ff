// The exported two-line blends: one line mixed from two of equal length
// with one weight, the vertical step of smooth enlargement, by the rows of
// the blend tables (kernels/blend/lines.h).
//
//   LinesApart: whether a call's lines allow the faster rows
//   ExportForms / FormsOfExports: the rows the exports run, chosen once
//   The exports: KepScaleBilinear, KepScaleBilinearGray12,
//                KepScaleBilinearGray16, KepScaleBilinearFloat
//
// The weight f is the second line's share in 1/256 (0 ... 255), so the
// second line alone cannot be asked for.  Every pixel is read before it is
// written, so the destination may be one of the two lines; a destination
// that overlaps a line at some other offset gets the plain row, whose loop
// gives the result such a call has always had.

#include <cstddef>
#include <cstdint>

#include "interfaces/cpu_features.h"
#include "kepxfm.h"
#include "kernels/blend/lines.h"

namespace kep {
namespace {

inline size_t LowCount(int32_t count) { return static_cast<size_t>(count & 0xFFFF); }
inline uint32_t LowFraction(int32_t fraction) { return static_cast<uint32_t>(fraction & 0xFF); }

template <typename Sample>
bool LinesApart(const Sample *destination, const Sample *first, const Sample *second, size_t count) {
    auto apart = [count](const Sample *p, const Sample *q) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
        const uintptr_t bytes = count * sizeof(Sample);
        return a == b || a + bytes <= b || b + bytes <= a;
    };
    return apart(destination, first) && apart(destination, second);
}

// An export is called line by line, so its rows are chosen at its first
// call, for lines that lie apart, and kept for the process's life (the
// processor level is read once as well).
struct ExportForms {
    BlendBytesRoutine bytes;
    BlendGray16Routine gray16;
    BlendFloatRoutine floats;
};

const ExportForms &FormsOfExports() {
    static const ExportForms forms = [] {
        const CpuLevel level = CpuLevelInUse();
        const BlendLines apart{true};
        return ExportForms{ChooseBlendBytes(apart, level).run, ChooseBlendGray16(apart, level).run,
                           ChooseBlendFloat(apart, level).run};
    }();
    return forms;
}

void BlendGray16Export(uint16_t *destination, const uint16_t *first, const uint16_t *second, int32_t count,
                       int32_t fraction) {
    const size_t n = LowCount(count);
    const BlendGray16Routine run = LinesApart(destination, first, second, n) ? FormsOfExports().gray16
                                                                             : BlendGray16Plain;
    run(destination, first, second, n, LowFraction(fraction));
}

}  // namespace
}  // namespace kep

extern "C" {

KEPXFM_API void KEP_CALL KepScaleBilinear(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                                          int32_t count, int32_t fraction) {
    const size_t n = kep::LowCount(count);
    const kep::BlendBytesRoutine run =
        kep::LinesApart(destination, first, second, n) ? kep::FormsOfExports().bytes : kep::BlendBytesPlain;
    run(destination, first, second, n, kep::LowFraction(fraction));
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray12(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction) {
    kep::BlendGray16Export(destination, first, second, count, fraction);
}

KEPXFM_API void KEP_CALL KepScaleBilinearGray16(uint16_t *destination, const uint16_t *first,
                                                const uint16_t *second, int32_t count, int32_t fraction) {
    kep::BlendGray16Export(destination, first, second, count, fraction);
}

// Evaluated in double and rounded to single precision once, on the store.
KEPXFM_API void KEP_CALL KepScaleBilinearFloat(float *destination, const float *first, const float *second,
                                               int32_t count, int32_t fraction) {
    const size_t n = kep::LowCount(count);
    const kep::BlendFloatRoutine run =
        kep::LinesApart(destination, first, second, n) ? kep::FormsOfExports().floats : kep::BlendFloatPlain;
    run(destination, first, second, n, kep::LowFraction(fraction));
}

}  // extern "C"
