/*
 * Wraps Rmath's quantile functions, passing arguments in order with lower_tail and log_p both
 * zero: p is a plain upper-tail probability.
 */
#include "bench/beta_peers.hpp"

#define MATHLIB_STANDALONE
#include <Rmath.h>

double rmath_qbinom_upper(double p, double n, double theta) { return qbinom(p, n, theta, 0, 0); }
double rmath_qnbinom_upper(double p, double size, double theta) {
    return qnbinom(p, size, theta, 0, 0);
}
double rmath_qbeta_upper(double p, double a, double b) { return qbeta(p, a, b, 0, 0); }
double rmath_qf_upper(double p, double df1, double df2) { return qf(p, df1, df2, 0, 0); }
