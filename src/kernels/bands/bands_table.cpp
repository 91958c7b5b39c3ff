// The tables of the band sums' forms, one per layout.  A row replaces the
// rows above it where the processor level allows it and the call's bands
// fit it.  Beside each row, its speed over the row it replaces at its own
// level (one band of 2, 4 or 16 lines of 4,096 samples, 0.5x, 0.25x and
// 0.06x of the height; scripts/bench.sh kernels/bands-).
//
//   BandsBytesForms / BandsWordsForms / BandsFloatForms / BandsBilevelForms
//   ChooseBands

#include "kernels/bands/bands.h"

#include "engine/band_sums.h"
#include "kepxfm.h"
#include "kernels/bands/bilevel.h"

namespace kep {
namespace {

template <typename Sample>
constexpr BandSteps Wide() {
    return {BandSums<Sample>::Start,
            BandSums<Sample>::Add,
            BandSums<Sample>::Close,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            false};
}
template <typename Sample>
constexpr BandSteps Narrow() {
    return {nullptr,
            nullptr,
            nullptr,
            nullptr,
            NarrowBandSums<Sample>::Start,
            NarrowBandSums<Sample>::Add,
            NarrowBandSums<Sample>::Close,
            false};
}

// Every sum and closing value below 2^31 (NarrowSumsHold); the float sums
// in doubles while every total stays below 2^21, where they are exact.
bool NarrowBytes(const BandFacts &f) { return !f.wide && NarrowSumsHold(255, f.largestTotal); }
bool NarrowWords(const BandFacts &f) { return !f.wide && NarrowSumsHold(65535, f.largestTotal); }
bool Doubles(const BandFacts &f) { return !f.wide && f.largestTotal < kFloatBandTotalsBelow; }
bool Lines(const BandFacts &f) { return !f.wide && BilevelBandsFit(f.samples, f.largestTotal); }

const BandForm kBytes[] = {
    {"wide_plain", CpuLevel::kSse2, nullptr, Wide<uint8_t>(), ""},
    {"narrow_sse2", CpuLevel::kSse2, NarrowBytes, Narrow<uint8_t>(), "2.4 ... 2.7x at 0.5x ... 0.06x"},
};

const BandForm kWords[] = {
    {"wide_plain", CpuLevel::kSse2, nullptr, Wide<uint16_t>(), ""},
    {"narrow_sse2", CpuLevel::kSse2, NarrowWords, Narrow<uint16_t>(), "2.1 ... 2.3x at 0.5x ... 0.06x"},
#if defined(KEP_X86_DISPATCH)
    {"narrow_avx2",
     CpuLevel::kAvx2,
     NarrowWords,
     {nullptr, nullptr, nullptr, nullptr, NarrowWordBandStartAvx2, NarrowWordBandAddAvx2,
      NarrowWordBandCloseAvx2, false},
     "2.5 ... 3.2x at 0.5x ... 0.06x"},
#endif
};

const BandForm kFloat[] = {
    {"wide_plain", CpuLevel::kSse2, nullptr, Wide<float>(), ""},
    {"doubles_sse2",
     CpuLevel::kSse2,
     Doubles,
     {FloatBandSums::Start, FloatBandSums::Add, FloatBandSums::Close, nullptr, nullptr, nullptr, nullptr,
      false},
     "1.6x at 0.5x, 2.0 ... 2.3x at 0.25x, 2.8 ... 4x at 0.06x"},
#if defined(KEP_X86_DISPATCH)
    {"doubles_avx",
     CpuLevel::kAvx,
     Doubles,
     {FloatBandStartAvx, FloatBandAddAvx, FloatBandCloseAvx, FloatBandCloseStartAvx, nullptr, nullptr,
      nullptr, false},
     "1.6x at 0.5x ... 0.06x"},
#endif
};

// The byte rows write bytes that the walk packs after; the kept lines
// pack as they close.
const BandForm kBilevel[] = {
    {"wide_plain", CpuLevel::kSse2, nullptr, Wide<uint8_t>(), ""},
    {"narrow_sse2", CpuLevel::kSse2, NarrowBytes, Narrow<uint8_t>(), "2.3 ... 2.6x at 0.5x ... 0.06x"},
    {"lines_sse2",
     CpuLevel::kSse2,
     Lines,
     {nullptr, nullptr, nullptr, nullptr, BilevelBands::Start, BilevelBands::Add, BilevelBands::Close, true},
     "3.2 ... 4.9x at 0.5x ... 0.06x"},
};

template <size_t N>
const BandForm *Rows(const BandForm (&table)[N], size_t *count) {
    *count = N;
    return table;
}

template <size_t N>
const BandForm *Take(const BandForm (&table)[N], const char *layout, const BandFacts &facts, CpuLevel level,
                     int32_t H, int32_t Hd) {
    const BandForm &form = ChooseForm(table, facts, level);
    ReportForm("bands", layout, H, Hd, form.name, level);
    return &form;
}

}  // namespace

const BandForm *BandsBytesForms(size_t *count) { return Rows(kBytes, count); }
const BandForm *BandsWordsForms(size_t *count) { return Rows(kWords, count); }
const BandForm *BandsFloatForms(size_t *count) { return Rows(kFloat, count); }
const BandForm *BandsBilevelForms(size_t *count) { return Rows(kBilevel, count); }

const BandForm *ChooseBands(int32_t pixelType, const BandFacts &facts, CpuLevel level, int32_t H,
                            int32_t Hd) {
    switch (pixelType) {
    case KEP_TYPE_BILEVEL: return Take(kBilevel, "bilevel", facts, level, H, Hd);
    case KEP_TYPE_GRAY8: return Take(kBytes, "gray8", facts, level, H, Hd);
    case KEP_TYPE_PALETTE: return Take(kBytes, "palette", facts, level, H, Hd);
    case KEP_TYPE_RGB: return Take(kBytes, "rgb", facts, level, H, Hd);
    case KEP_TYPE_QUAD: return Take(kBytes, "quad", facts, level, H, Hd);
    case KEP_TYPE_GRAY12:
    case KEP_TYPE_GRAY16: return Take(kWords, "gray16", facts, level, H, Hd);
    case KEP_TYPE_FLOAT: return Take(kFloat, "float", facts, level, H, Hd);
    default: return nullptr;
    }
}

}  // namespace kep
