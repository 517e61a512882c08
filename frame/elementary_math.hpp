#pragma once
// Exponential and powers that report overflow and a negative base with a non-integral exponent
// by raising a continuable exception (then going on with a fixed value), exponent-field scaling
// by a power of two and its inverse, and a power that reports the same cases by a status.
#include <cstdint>

constexpr double DBL_MAX_VALUE = 1.7976931348623157e308;

// e^x; above 709.78271289339 raises the overflow code and returns +infinity when continued.
// A NaN gives the NaN without a raise. The reduction by multiples of ln 2 uses one rounded
// constant, so the relative error grows with |x| (about 1e-13 near the ends of the range).
double exp_or_raise(double x);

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
