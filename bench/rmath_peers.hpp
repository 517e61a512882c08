/*
 * Declares the peers that bench files call in place of R's own names. Quantiles take the
 * probability first and then the distribution's parameters; log densities take the point first and
 * then the same parameters.
 */
#pragma once
// The peer quantiles and log densities from R's standalone math library, upper tail
// (lower_tail = 0) for the quantiles. In a translation unit of their own: Rmath.h remaps
// names (log1p among them) that Boost.Math uses.

double rmath_qnorm_upper(double p, double mu, double sigma);
double rmath_qlnorm_upper(double p, double meanlog, double sdlog);
double rmath_qweibull_upper(double p, double shape, double scale);
// Failures before the first success, with success probability prob.
double rmath_qgeom_upper(double p, double prob);
double rmath_qcauchy_upper(double p, double location, double scale);
// scale is the mean, the reciprocal of R's rate.
double rmath_qexp_upper(double p, double scale);
double rmath_qlogis_upper(double p, double location, double scale);
double rmath_qunif_upper(double p, double a, double b);
double rmath_qgamma_upper(double p, double shape, double scale);
double rmath_qbeta_upper(double p, double a, double b);
double rmath_qchisq_upper(double p, double df, double nc);   // nc = 0: the central routine
// nc is the numerator's noncentrality, as in R; exactly 0 selects the central F.
double rmath_qf_upper(double p, double df1, double df2, double nc);
// Exactly 0 selects the central t; any other nc is timed on R's noncentral routine.
double rmath_qt_upper(double p, double df, double nc);
double rmath_qpois_upper(double p, double lambda);
double rmath_qbinom_upper(double p, double n, double prob);
double rmath_qnbinom_upper(double p, double size, double prob);
// marked and unmarked are the two population counts, and sample is the number drawn.
double rmath_qhyper_upper(double p, double marked, double unmarked, double sample);

// Each returns ln f(x), not f(x); a point outside the support gives -infinity.
double rmath_dnorm_log(double x, double mu, double sigma);
double rmath_dlnorm_log(double x, double meanlog, double sdlog);
double rmath_dweibull_log(double x, double shape, double scale);
double rmath_dcauchy_log(double x, double location, double scale);
double rmath_dexp_log(double x, double scale);
double rmath_dlogis_log(double x, double location, double scale);
double rmath_dunif_log(double x, double a, double b);
double rmath_dgamma_log(double x, double shape, double scale);
double rmath_dbeta_log(double x, double a, double b);
// The density follows the same nc = 0 switch as the quantile declarations above.
double rmath_dchisq_log(double x, double df, double nc);
double rmath_df_log(double x, double df1, double df2, double nc);
double rmath_dt_log(double x, double df, double nc);
double rmath_dpois_log(double x, double lambda);
double rmath_dbinom_log(double x, double n, double prob);
double rmath_dnbinom_log(double x, double size, double prob);
double rmath_dgeom_log(double x, double prob);
double rmath_dhyper_log(double x, double marked, double unmarked, double sample);
