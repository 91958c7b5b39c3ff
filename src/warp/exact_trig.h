// Sine and cosine that give the same bits on every platform.
#ifndef KEPXFM_WARP_EXACT_TRIG_H
#define KEPXFM_WARP_EXACT_TRIG_H

namespace kep {

// sin x and cos x rounded to the nearest double, for |x| below 2^20.  The C
// libraries of different platforms round some results differently (a last
// bit here and there), and a turned corner that lands on .5 then moves by a
// pixel; these are computed in double-double arithmetic from IEEE
// operations only, so every build gives the same bits.
double ExactSin(double x);
double ExactCos(double x);

}  // namespace kep

#endif
