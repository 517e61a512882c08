#pragma once
// The SQUANTILE handlers, one per distribution: int handler(argc, call, result).
#include <cstdint>

#include "frame/host_records.hpp"

// Closed-form quantiles (closed_form.cpp).
int quantile_bernoulli(int32_t argc, CallRecord* call, double* result);
int quantile_cauchy(int32_t argc, CallRecord* call, double* result);
int quantile_exponential(int32_t argc, CallRecord* call, double* result);
int quantile_geometric(int32_t argc, CallRecord* call, double* result);
int quantile_laplace(int32_t argc, CallRecord* call, double* result);
int quantile_logistic(int32_t argc, CallRecord* call, double* result);
int quantile_lognormal(int32_t argc, CallRecord* call, double* result);
int quantile_normal(int32_t argc, CallRecord* call, double* result);  // NORMAL and GAUSSIAN
int quantile_pareto(int32_t argc, CallRecord* call, double* result);
int quantile_uniform(int32_t argc, CallRecord* call, double* result);
int quantile_weibull(int32_t argc, CallRecord* call, double* result);

// Gamma and beta quantiles from the family kernels (gamma_beta.cpp).
int quantile_beta(int32_t argc, CallRecord* call, double* result);
int quantile_gamma(int32_t argc, CallRecord* call, double* result);

// Inverse Gaussian and t quantiles from the family kernels (igauss_t.cpp).
int quantile_igaussian(int32_t argc, CallRecord* call, double* result);  // IGAUSSIAN and WALD
int quantile_t(int32_t argc, CallRecord* call, double* result);

// Chi-square and F quantiles, central and noncentral, from the family kernels (chisq_f.cpp).
int quantile_chisquare(int32_t argc, CallRecord* call, double* result);
int quantile_f(int32_t argc, CallRecord* call, double* result);

// Normal-mixture quantile, the components from the work pool (normalmix.cpp).
int quantile_normalmix(int32_t argc, CallRecord* call, double* result);

// Discrete quantiles from the family kernels (discrete_handlers.cpp).
int quantile_binomial(int32_t argc, CallRecord* call, double* result);
int quantile_conmaxpoi(int32_t argc, CallRecord* call, double* result);
int quantile_genpoisson(int32_t argc, CallRecord* call, double* result);
int quantile_hypergeometric(int32_t argc, CallRecord* call, double* result);
int quantile_negbinomial(int32_t argc, CallRecord* call, double* result);
int quantile_poisson(int32_t argc, CallRecord* call, double* result);

// Tweedie quantile, its failed checks counted per call site (tweedie.cpp).
int quantile_tweedie(int32_t argc, CallRecord* call, double* result);
