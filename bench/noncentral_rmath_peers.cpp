// R's standalone math library for the noncentral benchmark, in a translation unit of its own
// (Rmath.h remaps names that Boost.Math uses).
#define MATHLIB_STANDALONE
#include <Rmath.h>

double rmath_qnt_upper(double p, double df, double ncp) { return qnt(p, df, ncp, 0, 0); }
double rmath_qnf_upper(double p, double df1, double df2, double ncp) {
    return qnf(p, df1, df2, ncp, 0, 0);
}
double rmath_qnchisq_upper(double p, double df, double ncp) {
    return qnchisq(p, df, ncp, 0, 0);
}
