#pragma once
// The peer quantiles from R's standalone math library, upper tail (lower_tail = 0). In a
// translation unit of their own: Rmath.h remaps names (log1p among them) that Boost.Math uses.

double rmath_qnorm_upper(double p, double mu, double sigma);
double rmath_qlnorm_upper(double p, double meanlog, double sdlog);
double rmath_qweibull_upper(double p, double shape, double scale);
double rmath_qgeom_upper(double p, double prob);
double rmath_qcauchy_upper(double p, double location, double scale);
