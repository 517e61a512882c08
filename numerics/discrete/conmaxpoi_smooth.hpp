#pragma once
// Long sums of Conway-Maxwell-Poisson masses at a cost that does not grow with their number of
// terms. With g(x) = x ln(lambda) - nu ln Gamma(x + 1), the log mass up to ln Z, the terms of a
// wide distribution change slowly from one count to the next. Where they do (counts from 16
// on, and g falling by at most 0.2 a count at the ends) the sum is the integral of e^g,
// Gauss-Legendre on panels across which g falls by a few units, with the Euler-Maclaurin end
// corrections from the derivatives of g to the twelfth Bernoulli number; the terms outside,
// below 16 or where g falls steeply, are few and are added one by one. Some 10 to 40 panels of
// 10 points whatever the width of the distribution.
#include <cstdint>

// Terms a sum may take one by one before the smooth form takes over.
constexpr double CONMAXPOI_SHORT_SUM = 400.0;

// g(x0 + y) - g(x0) for whole x0 >= 0 and x0 + y >= 0 (rate = lambda, disp = nu), without the
// cancellation of the two large values of g: where both x0 + 1 and x0 + y + 1 are 15 or more,
// the Stirling form of the difference of ln Gamma written through ln(1 + y/(x0 + 1)), its
// linear part y (ln lambda - nu ln(x0 + 1)) in extended precision.
double conmaxpoi_log_mass_step(double rate, double disp, double x0, double y);

// g(x) for whole x >= 0 to about the resolution of nu x: its large parts x ln lambda and
// nu x ln(x + 1) as x times their difference in extended precision.
double conmaxpoi_log_weight(double rate, double disp, double x);

// Terms of the masses summed one by one outward from count k (upward, or down to 0) to the
// resolution of a double, from the slope and the curvature of g at k: upward a lower bound.
double conmaxpoi_sum_terms(double rate, double disp, double k, bool upward);

// Whether the masses summed one by one outward from count k (upward from k when upward, else
// down to 0) would take more than CONMAXPOI_SHORT_SUM terms to reach the resolution of a
// double: from the slope and the curvature of g at k.
bool conmaxpoi_sum_is_long(double rate, double disp, double k, bool upward);

// ln of the sum over j >= a of e^(g(j) - g(a)), a a count at or beyond the mode, into
// *log_sum. Status 0; 1 when the panels or the corrections do not settle within their bounds.
int conmaxpoi_smooth_upper(double rate, double disp, double a, double* log_sum);

// ln of the sum over j = 0 ... b of e^(g(j) - g(b)), b a count at or below the mode.
int conmaxpoi_smooth_lower(double rate, double disp, double b, double* log_sum);
