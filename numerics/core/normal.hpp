#pragma once
// Standard normal distribution: lower-tail quantile, distribution function, log tails and
// Mills ratio. Pure functions; arguments are not validated (0 <= p <= 1, finite x).

// The lower-tail quantile z with Phi(z) = p. p = 0 gives -37.64030867301702, p = 1 gives
// 7.941345326170997; below 1e-16 the result comes from Newton's method on ln Phi and is the
// fixed value -37.51776241585513 when that does not settle. p = 0.5 gives -0.0.
double normal_quantile(double p);

// normal_quantile(p) but within 2^-7 of 1/2 (p = 1/2 itself aside) from the series of the
// inverse error function in 2p - 1, where the rational form's r - sqrt(2 ln 2) cancels down to
// the rounding of r (off by 1e2 ulps at 1/2 - 2^-8, 1e3 at 1/2 - 2^-11, 9e-8 of itself at
// 1/2 + 1e-10, 100% at 1/2 + 2^-53). Farther out it errs by at most some 35 ulps, the
// rational form's own, and keeps its bits. For the quantiles that are the answer; solvers keep normal_quantile as a start.
double normal_quantile_center(double p);

// Phi(x), through Cody's rational approximations of erf and erfc.
double normal_cdf(double x);

// ln Phi(x), ln(1 - Phi(x)) and ln phi(x). Status 0, or 1 when the Mills ratio of |x| >= 5
// fails to converge: then only *ld is written.
int normal_log_tails(double x, double* lF, double* lS, double* ld);

// m = (1 - Phi(x)) / phi(x). Status 0, or 1 when the continued fraction (x >= 5) does not
// settle within 100 convergents; m then holds the last one. Below 5 the factor 1/phi(x) may
// overflow and raise.
int mills_ratio(double x, double* m);
