/*
 * Thin wrappers that pass through to R's standalone math library with the tail and log flags
 * fixed, behind plain double signatures, so bench files that also include Boost.Math never see
 * Rmath.h. Each quantile wrapper answers the upper tail for a plain probability, and each density
 * wrapper answers the natural logarithm of the density or mass. The chi-square, F and t wrappers
 * choose between R's central and noncentral routines from the noncentrality they are given.
 */
#include "bench/rmath_peers.hpp"

#define MATHLIB_STANDALONE
#include <Rmath.h>

// The two trailing zeros of every quantile call are R's lower_tail and log_p: upper tail, p not on
// the log scale, so p = 0.05 asks for the x with P(X > x) = 0.05.
double rmath_qnorm_upper(double p, double mu, double sigma) { return qnorm(p, mu, sigma, 0, 0); }
double rmath_qlnorm_upper(double p, double meanlog, double sdlog) {
    return qlnorm(p, meanlog, sdlog, 0, 0);
}
double rmath_qweibull_upper(double p, double shape, double scale) {
    return qweibull(p, shape, scale, 0, 0);
}
// R's geometric counts failures before the first success, the same count the GEOMETRIC density
// handler uses.
double rmath_qgeom_upper(double p, double prob) { return qgeom(p, prob, 0, 0); }
double rmath_qcauchy_upper(double p, double location, double scale) {
    return qcauchy(p, location, scale, 0, 0);
}
// R's standalone qexp and dexp take the scale (the mean, 1/rate), not the rate.
double rmath_qexp_upper(double p, double scale) { return qexp(p, scale, 0, 0); }
double rmath_qlogis_upper(double p, double location, double scale) {
    return qlogis(p, location, scale, 0, 0);
}
double rmath_qunif_upper(double p, double a, double b) { return qunif(p, a, b, 0, 0); }
double rmath_qgamma_upper(double p, double shape, double scale) {
    return qgamma(p, shape, scale, 0, 0);
}
double rmath_qbeta_upper(double p, double a, double b) { return qbeta(p, a, b, 0, 0); }
// Only an exact zero takes the central routine; any other noncentrality, however small (nc =
// 1e-300), goes through R's noncentral one and pays its cost.
double rmath_qchisq_upper(double p, double df, double nc) {
    return nc == 0 ? qchisq(p, df, 0, 0) : qnchisq(p, df, nc, 0, 0);
}
double rmath_qf_upper(double p, double df1, double df2, double nc) {
    return nc == 0 ? qf(p, df1, df2, 0, 0) : qnf(p, df1, df2, nc, 0, 0);
}
double rmath_qt_upper(double p, double df, double nc) {
    return nc == 0 ? qt(p, df, 0, 0) : qnt(p, df, nc, 0, 0);
}
double rmath_qpois_upper(double p, double lambda) { return qpois(p, lambda, 0, 0); }
double rmath_qbinom_upper(double p, double n, double prob) { return qbinom(p, n, prob, 0, 0); }
double rmath_qnbinom_upper(double p, double size, double prob) {
    return qnbinom(p, size, prob, 0, 0);
}
// R's order: marked items, unmarked items, then the sample size.
double rmath_qhyper_upper(double p, double marked, double unmarked, double sample) {
    return qhyper(p, marked, unmarked, sample, 0, 0);
}

// The trailing 1 of every density call is R's give_log: the result is ln f(x), and -infinity where
// the density is zero.
double rmath_dnorm_log(double x, double mu, double sigma) { return dnorm(x, mu, sigma, 1); }
double rmath_dlnorm_log(double x, double meanlog, double sdlog) {
    return dlnorm(x, meanlog, sdlog, 1);
}
double rmath_dweibull_log(double x, double shape, double scale) {
    return dweibull(x, shape, scale, 1);
}
double rmath_dcauchy_log(double x, double location, double scale) {
    return dcauchy(x, location, scale, 1);
}
double rmath_dexp_log(double x, double scale) { return dexp(x, scale, 1); }
double rmath_dlogis_log(double x, double location, double scale) {
    return dlogis(x, location, scale, 1);
}
double rmath_dunif_log(double x, double a, double b) { return dunif(x, a, b, 1); }
double rmath_dgamma_log(double x, double shape, double scale) {
    return dgamma(x, shape, scale, 1);
}
double rmath_dbeta_log(double x, double a, double b) { return dbeta(x, a, b, 1); }
// The same exact-zero switch as the quantiles: nc = 0 takes the central density, any other value
// the noncentral one.
double rmath_dchisq_log(double x, double df, double nc) {
    return nc == 0 ? dchisq(x, df, 1) : dnchisq(x, df, nc, 1);
}
double rmath_df_log(double x, double df1, double df2, double nc) {
    return nc == 0 ? df(x, df1, df2, 1) : dnf(x, df1, df2, nc, 1);
}
double rmath_dt_log(double x, double df, double nc) {
    return nc == 0 ? dt(x, df, 1) : dnt(x, df, nc, 1);
}
double rmath_dpois_log(double x, double lambda) { return dpois(x, lambda, 1); }
double rmath_dbinom_log(double x, double n, double prob) { return dbinom(x, n, prob, 1); }
// R takes the size as a real number, so a non-integer n is passed through unchanged.
double rmath_dnbinom_log(double x, double size, double prob) { return dnbinom(x, size, prob, 1); }
double rmath_dgeom_log(double x, double prob) { return dgeom(x, prob, 1); }
double rmath_dhyper_log(double x, double marked, double unmarked, double sample) {
    return dhyper(x, marked, unmarked, sample, 1);
}
