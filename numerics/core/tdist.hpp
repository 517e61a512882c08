#pragma once
// Student's t distribution with df degrees of freedom and noncentrality delta: log tails and
// log density at x, and quantiles from either tail. The variable ranges over the whole line,
// so the quantile solver runs with linear steps and no lower bound. Central tails come from
// the beta kernel (in closed form where its point would underflow); noncentral tails from the
// Poisson-weighted beta series at small delta, else from a trapezoid integral over the normal
// variable of the numerator where x lies on delta's side of 0 with x² >= df/4 or, at small df,
// on the other side (in the logarithm of its distance from -delta), and otherwise from one over
// the gamma variable of the denominator, rescaled and centred where its integrand peaks; far
// above a huge delta, where the chi-square point of the first underflows, from the chi-square
// law's leading power in closed form. The log density sums a double series of
// Poisson-weighted beta terms when |delta| < 2 and integrates the same way otherwise (at the
// largest df by Laplace's method).
#include <cstdint>

#include "numerics/core/integrator.hpp"
#include "numerics/core/quantile_solver.hpp"

// Mode bits of TdistWork. Bit 8 is tested first (and alone), else bit 4 (alone), else bit 1
// and then bit 2; a mode of 0 or with a bit above 0xF fails.
constexpr int32_t TDIST_MODE_TAILS = 1;           // log tails at x
constexpr int32_t TDIST_MODE_DENSITY = 2;         // log density at x
constexpr int32_t TDIST_MODE_QUANTILE_LOWER = 4;  // quantile from p_lower, own secant search
constexpr int32_t TDIST_MODE_QUANTILE_UPPER = 8;  // quantile from p_upper, quantile solver

// Least tolerance of the tails.
constexpr double TDIST_MIN_TOL = 8.881784197001256e-16;
// Least absolute floor and relative tolerance of the quantile searches (2^-26.5).
constexpr double TDIST_MIN_SEARCH_TOL = 1.053671212772351e-8;
// Degrees of freedom above which the standard deviation is defined (2 + 2^-26.5).
constexpr double TDIST_MOMENTS_MIN_DF = 2.000000010536712;

// Zero-filled by its users. The density integrand reads a TdistWork as its user block, with
// some fields in other meanings (noted "block").
struct TdistWork {
    int32_t mode;           // in: TDIST_MODE_*; put back by the quantile paths
    double x;               // in: the point; out: the quantile (MISSING_VALUE when the solver
                            // fails); block: sqrt(2) x / sqrt(df)
    double df;              // in: degrees of freedom
    double nc;              // in: delta (block: delta)
    double log_lower;       // out: ln F(x)
    double log_upper;       // out: ln S(x); the quantile solver's target slot
    double log_density;     // out: ln f(x)
    double p_lower;         // in: lower-tail probability (bit 4)
    double tol;             // in: relative tolerance, at least TDIST_MIN_TOL
    double p_upper;         // in: upper-tail probability (bit 8)
    int32_t lower_integral;  // work: the tail integral computes the lower tail (x < delta)
    int32_t reflected;      // work: delta < 0 was reflected to -delta with x -> -x
    double abs_x;           // work: |x|
    double x_squared;       // work: x^2
    double x2_over_df;      // work: x^2/df
    double scaled_x;        // work: sqrt(2) x / sqrt(df)
    double half_df;         // work: df/2
    double half_df_m1;      // work: df/2 - 1; block: df/2 - 0.5
    double lgamma_half_df;  // work: ln Gamma(df/2);
                            // block: ln sqrt(2 pi) + ln Gamma(df/2) + ln sqrt(df/2)
    double grow;            // work: expansion factors of the quantile searches
    double shrink;
    IntegratorWork* integrator;  // work: record of the current integral
    int32_t point_cap;      // in: point cap of the tail integral (0: 32767; negative as 0)
    int32_t moments_set;    // work: sd is filled
    double sd;              // work: standard deviation (MISSING_VALUE when undefined)
    double abs_tol;         // in: absolute floor of the own search, at least
                            // TDIST_MIN_SEARCH_TOL
    double rel_tol;         // in: relative tolerance of the own search and the solver, at
                            // least TDIST_MIN_SEARCH_TOL
    int32_t allow_small_df;  // in: admit 0.01 < df < 0.5 to the noncentral tail integral
};

// Driver: dispatches on mode. Returns 0, or 1 on a bad mode or input or a failed
// computation; a failed upper-tail quantile leaves MISSING_VALUE in x.
int tdist_compute(TdistWork* w);

// log_lower and log_upper at w->x for w->df and w->nc; x and nc are as they were on return.
// Status 1 when the beta kernel fails (central), for a noncentral tail
// with df < 0.5 (0.01 with allow_small_df), or when the tail integral fails.
int tdist_tail_log(TdistWork* w);

// Quantile solver callbacks, with the TdistWork as user: the evaluation at the solver's x
// (its value ln S(x)), and the Cornish-Fisher start on the side of 0 where the quantile lies.
int tdist_solver_eval(QuantileSolverState* s);
int tdist_initial_guess(QuantileSolverState* s);
