// The warp's entries one pixel at a time: the reference every other entry
// form matches.
//
//   TruncateToInt32 / FormEntry / MayBeSampled   one pixel
//   FormBlockPlain                               a block of pixels

#include "kernels/warp/entries.h"

namespace kep {

// The quotient truncated toward zero, or false when it is NaN or its integer
// part lies outside the 32-bit range: such a position is invalid, never an
// undefined conversion.
bool TruncateToInt32(double value, int32_t *result) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *result = static_cast<int32_t>(value);
    return true;
}

// The entry of one pixel from its mapping terms, moved into the frame by
// origin; false when a position has no 32-bit value.
bool FormEntry(const MappedPoint &m, Point origin, SpanEntry *entry) {
    int32_t sx, sy, fx, fy;
    if (!TruncateToInt32(m.u / m.dn, &sx) || !TruncateToInt32(m.v / m.dn, &sy)) return false;
    if (!TruncateToInt32((m.u - sx * m.dn) * 128 / m.dn, &fx)) return false;
    if (!TruncateToInt32((m.v - sy * m.dn) * 128 / m.dn, &fy)) return false;
    int64_t frameX = int64_t{sx} + origin.x, frameY = int64_t{sy} + origin.y;
    if (frameX != static_cast<int32_t>(frameX) || frameY != static_cast<int32_t>(frameY)) return false;
    *entry = SpanEntry{static_cast<int32_t>(frameX), fx, static_cast<int32_t>(frameY), fy};
    return true;
}

// The limit 0 <= line <= frameHeight admits one line past the frame; the
// valid rectangle, which lies inside the frame, bounds it anyway.
bool MayBeSampled(const SpanEntry &e, const WarpJob &job) {
    return e.sourceY >= 0 && e.sourceY <= job.frameHeight && e.sourceY >= job.validRect[1] &&
           e.sourceY <= job.validRect[3] && e.sourceX >= job.validRect[0] && e.sourceX <= job.validRect[2];
}

uint64_t FormBlockPlain(const double *dn, const double *u, const double *v, int32_t count, Point origin,
                        const WarpJob &job, SpanEntry *entries) {
    uint64_t mask = 0;
    for (int32_t k = 0; k < count; ++k)
        if (FormEntry(MappedPoint{dn[k], u[k], v[k]}, origin, &entries[k]) && MayBeSampled(entries[k], job))
            mask |= uint64_t{1} << k;
    return mask;
}

}  // namespace kep
