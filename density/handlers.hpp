#pragma once
// The density handlers, one per distribution: int handler(argc, call, result), storing the
// natural logarithm of the density or mass at argument 2 (LOG_ZERO outside the support).
#include <cstdint>

#include "frame/host_records.hpp"

// Closed-form log densities and log masses (closed_form.cpp).
int logdens_bernoulli(int32_t argc, CallRecord* call, double* result);
int logdens_binomial(int32_t argc, CallRecord* call, double* result);
int logdens_cauchy(int32_t argc, CallRecord* call, double* result);
int logdens_exponential(int32_t argc, CallRecord* call, double* result);
int logdens_geometric(int32_t argc, CallRecord* call, double* result);
int logdens_igaussian(int32_t argc, CallRecord* call, double* result);  // IGAUSSIAN and WALD
int logdens_laplace(int32_t argc, CallRecord* call, double* result);
int logdens_logistic(int32_t argc, CallRecord* call, double* result);
int logdens_lognormal(int32_t argc, CallRecord* call, double* result);
int logdens_negbinomial(int32_t argc, CallRecord* call, double* result);
int logdens_normal(int32_t argc, CallRecord* call, double* result);  // NORMAL and GAUSSIAN
int logdens_pareto(int32_t argc, CallRecord* call, double* result);
int logdens_uniform(int32_t argc, CallRecord* call, double* result);
int logdens_weibull(int32_t argc, CallRecord* call, double* result);

// Gamma and beta log densities from the family kernels (gamma_beta.cpp).
int logdens_beta(int32_t argc, CallRecord* call, double* result);
int logdens_gamma(int32_t argc, CallRecord* call, double* result);

// Chi-square and F log densities, central and noncentral (chisq_f.cpp).
int logdens_chisquare(int32_t argc, CallRecord* call, double* result);
int logdens_f(int32_t argc, CallRecord* call, double* result);

// The chi-square log density at x >= EPS16 with df > 1e-11 degrees of freedom and
// noncentrality nc >= 0: for nc = 0 the gamma log density at x/2 with shape df/2 less ln 2
// (its status, and whatever it wrote); else by ln I_nu(sqrt(nc x)), nu = df/2 - 1. 0 with
// ln f(x) in out, or the Bessel routine's non-zero status (out not written).
int log_chisq_density(double x, double df, double nc, double* out);

// Normal-mixture and t log densities (normalmix_t.cpp).
int logdens_normalmix(int32_t argc, CallRecord* call, double* result);
int logdens_t(int32_t argc, CallRecord* call, double* result);

// The t log density at x with df degrees of freedom and noncentrality delta, by the t
// family's density algorithm (closed form at 0, the double series for |delta| < 2, else the
// integral over the gamma variable of the denominator). 0 with ln f(x) in out, or 1 (out
// not written).
int log_t_density(double x, double df, double delta, double* out);

// Discrete log masses from the family kernels (discrete_handlers.cpp).
int logdens_conmaxpoi(int32_t argc, CallRecord* call, double* result);
int logdens_genpoisson(int32_t argc, CallRecord* call, double* result);
int logdens_hypergeometric(int32_t argc, CallRecord* call, double* result);
int logdens_poisson(int32_t argc, CallRecord* call, double* result);

// Tweedie log density from the Tweedie driver (tweedie.cpp).
int logdens_tweedie(int32_t argc, CallRecord* call, double* result);
