// The table of the warp's entry forms, a call's choice among them, and a
// block of entries in a given form.
//
//   FormBlock                                      a block in the given form
//   EntryForms / ChooseEntryForm / EntryFormName   the table and the form of a call
//   FormEntriesWith / FormEntriesPlain

#include "kernels/warp/entries.h"

#include <cstddef>

#include "interfaces/cpu_features.h"
#include "kernels/kernel_table.h"

namespace kep {

// The block's entries and mask in the given form, the pixels that the form
// does not take (an odd last one, or fewer than four for AVX) done as the
// plain form does them.
uint64_t FormBlock(EntryForm form, const double *dn, const double *u, const double *v, int32_t count,
                   Point origin, const WarpJob &job, SpanEntry *entries) {
    static_cast<void>(form);  // only the plain form without SSE2
    int32_t done = 0;
    uint64_t mask = 0;
#if defined(KEP_X86_DISPATCH)
    if (form == EntryForm::kAvx || form == EntryForm::kAvxReciprocal) {
        const SampleLimits limits = LimitsOf(job, origin);
        done = count & ~3;
        mask = FormBlockAvx(dn, u, v, done / 4, form == EntryForm::kAvxReciprocal, origin, limits, entries);
        if (count - done >= 2) {
            mask |= FormBlockSse2(dn + done, u + done, v + done, 1, origin, limits, entries + done) << done;
            done += 2;
        }
    }
#endif
#if defined(__SSE2__)
    if (form == EntryForm::kSse2) {
        done = count & ~1;
        mask = FormBlockSse2(dn, u, v, done / 2, origin, LimitsOf(job, origin), entries);
    }
#endif
    if (done < count)
        mask |= FormBlockPlain(dn + done, u + done, v + done, count - done, origin, job, entries + done)
                << done;
    return mask;
}

// ---- Entries of a block of pixels -----------------------------------------------

namespace {

// The mapping's forms, a row replacing the rows above it where the level
// allows.  Beside each row, its speed over the row above (whole lines of a
// 30 degree turn and of a keystone mapped as the line loop maps them,
// scripts/bench.sh kernels/warp-mapping; ranges of three runs on a shared
// machine).  No processor chooses the four divisions at a time, as the
// reciprocals run at the same level; the row stays as the one the
// reciprocals are measured against, and most of its code is theirs too
// (they step along lines with perspective as it does, where reciprocals
// did not pay).
const EntryFormRow kEntryForms[] = {
    {"divisions_plain", CpuLevel::kSse2, nullptr, EntryForm::kPlain, ""},
#if defined(__SSE2__)
    {"pairs_sse2", CpuLevel::kSse2, nullptr, EntryForm::kSse2,
     "1.55 ... 1.75x at 30 degrees, 1.65 ... 1.8x on the keystone"},
#endif
#if defined(KEP_X86_DISPATCH)
    {"fours_avx", CpuLevel::kAvx, nullptr, EntryForm::kAvx,
     "1.3 ... 1.55x at 30 degrees, 1.3x on the keystone"},
    {"reciprocals_avx", CpuLevel::kAvx, nullptr, EntryForm::kAvxReciprocal,
     "1.1 ... 1.15x at 30 degrees, 1.85 ... 1.95x on the keystone"},
#endif
};

}  // namespace

const EntryFormRow *EntryForms(size_t *count) {
    *count = sizeof(kEntryForms) / sizeof(kEntryForms[0]);
    return kEntryForms;
}

EntryForm ChooseEntryForm(CpuLevel level) {
    // Any map fits every row.
    return ChooseForm(kEntryForms, PerspectiveMap{}, level).run;
}

const char *EntryFormName(EntryForm form) {
    for (const EntryFormRow &row : kEntryForms)
        if (row.run == form) return row.name;
    return kEntryForms[0].name;
}

void FormEntriesWith(EntryForm form, const double *dn, const double *u, const double *v, int32_t count,
                     Point origin, const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
    const uint64_t mask = FormBlock(form, dn, u, v, count, origin, job, entries);
    for (int32_t k = 0; k < count; ++k) valid[k] = static_cast<uint8_t>((mask >> k) & 1);
}

void FormEntriesPlain(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                      const WarpJob &job, SpanEntry *entries, uint8_t *valid) {
    FormEntriesWith(EntryForm::kPlain, dn, u, v, count, origin, job, entries, valid);
}
}  // namespace kep
