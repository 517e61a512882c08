#pragma once
// Exponential and powers that report overflow and a negative base with a non-integral exponent
// by raising a continuable exception (then going on with a fixed value), exponent-field scaling
// by a power of two and its inverse, and a power that reports the same cases by a status.
#include <cmath>
#include <cstdint>

#include "platform/truncate.hpp"

constexpr double DBL_MAX_VALUE = 1.7976931348623157e308;

// e^x; above 709.78271289339 raises the overflow code and returns +infinity when continued.
// A NaN gives the NaN without a raise. The reduction by multiples of ln 2 uses one rounded
// constant, so the relative error grows with |x| (about 1e-13 near the ends of the range).
// Inline (below): the series that sum in logarithms call it once a term on their critical path.
inline double exp_or_raise(double x);

// x^y; raises overflow or the negative-base code and returns DBL_MAX when continued.
// Only |y| beyond the 32-bit range is checked for overflow: a whole y is powered by repeated
// squaring and may give infinity, and a non-whole y with x > 0 follows the classic libm pow
// (infinity on overflow, no raise; exactly 0.5 gives the square root).
double pow_or_raise(double x, double y);

// x·2^n by editing the exponent field: +infinity on overflow whatever the sign, +0.0 below
// the exponent range and for either zero; a result in the exponent field 0 keeps only the
// fraction bits, and a subnormal x is not normalised. An infinity or a NaN scaled down is kept.
double scale_pow2(double x, int32_t n);

// Fraction f and exponent e with x = f·2^e, |f| in [0.5, 1) for a normal x. A subnormal x
// gives e = -1022 and is not normalised; a zero, an infinity or a NaN comes back with e = 0.
double split_fraction_exponent(double x, int32_t* e);

// x^y, or MISSING_VALUE with status 1 (overflow), 2 (negative base, non-integral exponent) or
// 3 (zero base, exponent not positive); status 0 otherwise. Never raises.
double pow_with_status(double x, double y, int32_t* status);

// ---- Inline definitions ----

// The overflow of exp_or_raise: raises the overflow code, then +infinity.
double exp_or_raise_overflow();

namespace elementary_detail {

typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef double F64x2 __attribute__((vector_size(16)));

// x with n added to its high word's exponent field (the high word plus n·2^20, modulo 2^32),
// done in the floating-point registers: a round trip through an integer register would lie
// on the critical path of every caller.
inline double with_exponent_added(double x, int32_t n) {
    const F64x2 v = {x, 0.0};
    const U64x2 b = __builtin_bit_cast(U64x2, v) +
                    U64x2{static_cast<uint64_t>(static_cast<uint32_t>(n)) << 52, 0};
    return __builtin_bit_cast(F64x2, b)[0];
}

}  // namespace elementary_detail

inline double exp_or_raise(double x) {
    // A NaN stays a NaN: it is not an overflow, and it has no multiple of ln 2.
    if (x != x) return x;
    // Beyond 709.78271289339 the steps below give +infinity; it is returned directly, so
    // that no x, however large, reaches the reduction outside the 32-bit range of N.
    if (x > 709.78271289339) return exp_or_raise_overflow();
    if (x < -708.3964185) return 0.0;
    if (std::fabs(x) < 2.710505e-20) return 1.0;
    int32_t n = truncate_to_i32(std::fabs(x) * 1.4426950408889634 + 0.5);
    if (x < 0) n = -n;
    const double g = x - static_cast<double>(n) * 0.6931471805599453;
    const double z = g * g;
    const double p = g * ((1.6520330026827912e-05 * z + 0.006943600015117929) * z + 0.25);
    const double q = (0.0004958628849054413 * z + 0.05555386669690012) * z + 0.5;
    const double v = 0.5 + p / (q - p);
    // Where v's exponent field is 1021 or 1022 and that plus n + 1 stays inside 1 to 2046, the
    // scaling adds n + 1 to the field (the value scale_pow2 gives).
    if (v >= 0.25 && v < 1.0 && n >= -1021 && n <= 1023)
        return elementary_detail::with_exponent_added(v, n + 1);
    return scale_pow2(v, n + 1);
}
