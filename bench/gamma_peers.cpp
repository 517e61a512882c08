// R's gamma and chi-square quantiles for gamma_bench, upper tail, in a translation unit of
// their own: Rmath.h remaps names that Boost.Math uses.
#define MATHLIB_STANDALONE
#include <Rmath.h>

double rmath_qgamma_upper(double p, double shape, double scale) {
    return qgamma(p, shape, scale, 0, 0);
}
double rmath_qchisq_upper(double p, double df) { return qchisq(p, df, 0, 0); }
