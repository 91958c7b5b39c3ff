// Platform-independent sine and cosine in double-double arithmetic.
//
//   Error-free sums and products (no fused multiply-add: the build forbids
//   contraction, so every operation rounds once as written)
//   Reduction by pi/2 held in three parts
//   Taylor series on [-pi/4, pi/4], summed in double-double
//   ExactSin / ExactCos

#include "warp/exact_trig.h"

#include <cmath>

namespace kep {
namespace {

struct DoubleDouble {
    double hi, lo;
};

DoubleDouble TwoSum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DoubleDouble QuickTwoSum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split: hi holds the top 26 bits of a, lo the rest, exactly.
void Split(double a, double &hi, double &lo) {
    double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

DoubleDouble TwoProduct(double a, double b) {
    double p = a * b;
    double ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = TwoSum(a.hi, b.hi);
    DoubleDouble t = TwoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = QuickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return QuickTwoSum(s.hi, s.lo);
}

DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = TwoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return QuickTwoSum(p.hi, p.lo);
}

DoubleDouble Divide(DoubleDouble a, double b) {
    double q1 = a.hi / b;
    DoubleDouble p = TwoProduct(q1, b);
    DoubleDouble r = Add(a, Negate(p));
    double q2 = r.hi / b;
    return QuickTwoSum(q1, q2);
}

// pi / 2 in three doubles, about 160 bits in all.
constexpr double kHalfPi1 = 1.5707963267948966;
constexpr double kHalfPi2 = 6.123233995736766e-17;
constexpr double kHalfPi3 = -1.4973849048591698e-33;

// x - k pi/2 for the nearest k, and k mod 4.
DoubleDouble Reduce(double x, int &quadrant) {
    double k = std::nearbyint(x * 0.6366197723675814);  // 2 / pi
    DoubleDouble y = Add(DoubleDouble{x, 0.0}, Negate(TwoProduct(k, kHalfPi1)));
    y = Add(y, Negate(TwoProduct(k, kHalfPi2)));
    y = Add(y, DoubleDouble{-k * kHalfPi3, 0.0});
    long long whole = static_cast<long long>(k);
    quadrant = static_cast<int>(((whole % 4) + 4) % 4);
    return y;
}

// Taylor series of sin y and cos y for |y| <= pi/4 (a little more is fine);
// the terms fall below 2^-110 of the sum well within the loop's bound.
void SinCosReduced(DoubleDouble y, DoubleDouble &sine, DoubleDouble &cosine) {
    DoubleDouble y2 = Multiply(y, y);
    DoubleDouble term = y, sum = y;
    for (int n = 1; n < 30; ++n) {
        term = Divide(Negate(Multiply(term, y2)), static_cast<double>((2 * n) * (2 * n + 1)));
        sum = Add(sum, term);
        if (std::fabs(term.hi) < 1e-36) break;
    }
    sine = sum;
    term = DoubleDouble{1.0, 0.0};
    sum = term;
    for (int n = 1; n < 30; ++n) {
        term = Divide(Negate(Multiply(term, y2)), static_cast<double>((2 * n - 1) * (2 * n)));
        sum = Add(sum, term);
        if (std::fabs(term.hi) < 1e-36) break;
    }
    cosine = sum;
}

}  // namespace

double ExactSin(double x) {
    int quadrant = 0;
    DoubleDouble s, c;
    SinCosReduced(Reduce(x, quadrant), s, c);
    switch (quadrant) {
    case 0: return s.hi;
    case 1: return c.hi;
    case 2: return -s.hi;
    default: return -c.hi;
    }
}

double ExactCos(double x) {
    int quadrant = 0;
    DoubleDouble s, c;
    SinCosReduced(Reduce(x, quadrant), s, c);
    switch (quadrant) {
    case 0: return c.hi;
    case 1: return -s.hi;
    case 2: return -c.hi;
    default: return s.hi;
    }
}

}  // namespace kep
