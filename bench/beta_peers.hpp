#pragma once
// R's standalone math library for the beta-kernel benchmark, upper tail (lower_tail = 0). In a
// translation unit of its own: Rmath.h remaps names that Boost.Math uses.

double rmath_qbinom_upper(double p, double n, double theta);
double rmath_qnbinom_upper(double p, double size, double theta);
double rmath_qbeta_upper(double p, double a, double b);
double rmath_qf_upper(double p, double df1, double df2);
