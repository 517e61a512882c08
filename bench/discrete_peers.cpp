// Rmath's discrete upper-tail quantiles for the discrete benchmark, in a translation unit of
// their own (Rmath.h remaps names that Boost.Math uses).
#define MATHLIB_STANDALONE
#include <Rmath.h>

double rmath_qpois_upper(double p, double mean) { return qpois(p, mean, 0, 0); }
double rmath_qhyper_upper(double p, double pop, double marked, double sample) {
    return qhyper(p, marked, pop - marked, sample, 0, 0);
}
double rmath_qbinom_upper(double p, double n, double prob) { return qbinom(p, n, prob, 0, 0); }
