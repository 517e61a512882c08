#pragma once
// Conway-Maxwell-Poisson distribution with rate lambda > 0 and dispersion nu >= 0:
// P(X = j) = lambda^j / ((j!)^nu Z(lambda, nu)), Z(lambda, nu) = sum_j lambda^j / (j!)^nu.
// nu = 1 is the Poisson, nu = 0 with lambda < 1 the geometric distribution; nu < 1 spreads
// the mass wider than the Poisson, nu > 1 narrower. The kernel gives the log mass, the log
// tails and the quantiles from either tail; all of them rest on the moments routine, which
// finds ln Z (with the mean, the variance and the first and second derivatives of Z) by an
// asymptotic expansion, by interpolation in a stored grid, by the geometric closed form, by
// direct summation or, where that would take thousands of terms, by the smooth sums of
// conmaxpoi_smooth.hpp.
#include <cstdint>

// Modes of ConmaxpoiWork (exact codes).
constexpr int32_t CONMAXPOI_MODE_LOG_PMF = 0;         // log_pmf at k
constexpr int32_t CONMAXPOI_MODE_TAILS = 1;           // log_cdf and log_sf at k
constexpr int32_t CONMAXPOI_MODE_QUANTILE_LOWER = 2;  // least k with P(X <= k) >= p_lower
constexpr int32_t CONMAXPOI_MODE_QUANTILE_UPPER = 3;  // least k with P(X > k) <= p_upper

// What a rate of 0 is replaced by, and what is added to the dispersion (so that nu = 0
// becomes exactly CONMAXPOI_TINY_DISP).
constexpr double CONMAXPOI_TINY_RATE = 2.225073858507202e-308;
constexpr double CONMAXPOI_TINY_DISP = 2.2250738585072018e-307;
// Terms of each series of the direct summation.
constexpr int32_t CONMAXPOI_MAX_TERMS = 100000;
// Terms of Z beyond which the moments take the smooth sums (eight series of 2000 terms take
// some 0.3 ms).
constexpr double CONMAXPOI_SMOOTH_MOMENTS = 2000.0;
// Terms of one tail sum, and of all the tail sums of one call, beyond which the tails are not
// had (some 0.1 s and 0.5 s).
constexpr int32_t CONMAXPOI_TAIL_TERMS = 1 << 23;
constexpr double CONMAXPOI_CALL_TERMS = 33554432.0;  // 2^25

// Zero-filled by its caller.
struct ConmaxpoiWork {
    int32_t mode;             // in: CONMAXPOI_MODE_*; another value computes nothing
    double k;                 // in (modes 0, 1): the point; the quantile searches' integer
    double lgamma_k1;         // out (mode 0): ln Gamma(k + 1)
    double p_lower;           // in (mode 2)
    double p_upper;           // in (mode 3)
    double rate;              // in: lambda; 0 -> CONMAXPOI_TINY_RATE on entry
    double disp;              // in: nu; CONMAXPOI_TINY_DISP added on entry
    double mode_real;         // out: lambda^(1/nu)
    double tol;               // in: relative tolerance of every sum
    double log_z;             // out: ln Z
    double log_mean_raw;      // out (summation): ln E[X]
    double log_m2_raw;        // out (summation): ln E[X^2]
    double mean;              // out: E[X]
    double var;               // out: Var X
    double mode_int;          // out: floor(lambda^(1/nu))
    double var_over_mean;     // out: Var X / E[X]
    int32_t n_terms_z;        // out (summation): terms of Z
    int32_t n_terms_m1;       // out (summation): terms of sum j w_j
    int32_t n_terms_m2;       // out (summation): terms of sum j^2 w_j
    double log_pmf;           // out (mode 0)
    double log_cdf;           // out: ln P(X <= k)
    double log_sf;            // out: ln P(X > k)
    double lower_quantile;    // out (mode 2)
    double upper_quantile;    // out (mode 3)
    double log_dz[5];         // out: ln |dZ/dl|, |dZ/dn|, |d2Z/dl2|, |d2Z/dl dn|, |d2Z/dn2|
    double dz_sign[5];        // out: their signs, +-1.0
    int32_t n_terms_dz[5];    // out (summation): terms of each
    double last_ratio_dz[5];  // out (summation): last log-ratio of a term to its sum
    double last_ratio_z;      // out (summation): the same for Z,
    double last_ratio_m1;     //   sum j w_j
    double last_ratio_m2;     //   and sum j^2 w_j
    double tail_terms;        // out: terms the tail sums of this call have added
    // out: 1 where ln Z was summed about the mode and a side of that sum was long (the smooth
    // form of conmaxpoi_smooth.hpp); the masses are then e^(g(k) - g(mode) - log_z_mode).
    int32_t about_mode;
    double log_z_mode;        // out: ln of the sum of e^(g(j) - g(mode)) where about_mode
    double about_count;       // out: that mode, where about_mode
};

// The stored grid: Z and its companions at (lambda_i, nu_j), row-major by lambda; -1.0 marks
// a point with no value (only where the series diverges or overflows, lambda >= 1).
constexpr int32_t CONMAXPOI_GRID_RATES = 173;
constexpr int32_t CONMAXPOI_GRID_DISPS = 91;
constexpr int32_t CONMAXPOI_GRID_TABLES = 9;
struct ConmaxpoiGrid {
    double rate[CONMAXPOI_GRID_RATES];  // 0.9 ... 0.9999999999, 1, 1.0000000001 ... 1.9
    double disp[CONMAXPOI_GRID_DISPS];  // 0, 1e-10 ... 9e-10, 1e-9 ... 0.9
    // 0 Z, 1 mean, 2 variance, 3 mean/variance, 4 dZ/dl, 5 dZ/dn, 6 d2Z/dl2, 7 d2Z/dl dn,
    // 8 d2Z/dn2; each table padded by one zero double.
    double table[CONMAXPOI_GRID_TABLES][CONMAXPOI_GRID_RATES * CONMAXPOI_GRID_DISPS + 1];
};
extern const ConmaxpoiGrid conmaxpoi_grid;

// The kernel. Status 0; 2 for k < 0 (modes 0 and 1), lambda < 0, nu < 0 or
// lambda^(1/nu) beyond 1.34e154 (ln lambda/nu > 354.891356446692), with the error outputs
// (logs, mean and variance MISSING_VALUE, last ratios 1, counts 0); 1 when |ln lambda| is
// too large for a nu below 1 (nothing written), for lambda >= 1 with nu = 0 (error outputs,
// but log_pmf 0 and the tails kept), or the moments' failure. Modes 2 and 3 answer the ends
// of the probability range with 0 and MISSING_VALUE without moments; when the search cannot
// bound the quantile within 32 bits the quantile is MISSING_VALUE and the status 1. Where the
// moments took the asymptotic expansion, the quantiles, and the log mass where the term the
// expansion drops is above the resolution of its ln Z or the law is wide (its sums long),
// take ln Z summed about the mode (status 1, with the error outputs,
// when that sum cannot be had); where a side of that sum is long, in the smooth form, and the
// masses from the mode's (about_mode).
int conmaxpoi_compute(ConmaxpoiWork* w);

// ln Z, mean, variance, their ratio and the derivatives of Z for the record's rate and
// dispersion (as the kernel adjusted them), by the first method that applies: failure
// (status 1) for ln lambda/nu > 700; the asymptotic expansion for lambda^(1/nu) > 20
// (status 1 when a guard against overflow or a sign trips); failure for lambda above
// 0.9999999999 with nu = 0; the grid for 0.9999 <= lambda <= 0.9999999999, 0 < nu <= 0.005;
// the geometric form for nu = 0; failure at once where the term of Z at the cap of 100000
// terms is still above its tolerance; the smooth sums about the mode where Z would take more
// than CONMAXPOI_SMOOTH_MOMENTS terms (ln Z, with the mean and the variance from its first two
// derivatives in ln lambda by differences, the derivatives of Z in lambda from them and those in
// nu MISSING_VALUE; about_mode set); direct summation otherwise, each series to its tolerance
// or 100000 terms (status 1 when Z, the first or the second moment is cut off by the cap).
int conmaxpoi_moments(ConmaxpoiWork* w);

// Quantiles: the least k with ln P(X > k) <= ln p_upper, or with ln P(X <= k) >= ln p_lower,
// from the normal approximation by the final quantile check (exact comparisons) on the tails
// summed outward from each point (a sum of more than CONMAXPOI_SHORT_SUM terms in the smooth
// form); MISSING_VALUE when floor(lambda^(1/nu)) + 100 sd leaves the 32-bit range or the
// tails cannot be had. k, log_cdf and log_sf end at the answer.
double conmaxpoi_quantile_upper(ConmaxpoiWork* w);
double conmaxpoi_quantile_lower(ConmaxpoiWork* w);

// DiscreteTails of the final quantile check on a record whose moments are computed (user: the
// ConmaxpoiWork, whose k, log tails and mode it overwrites): the log tails at k.
int conmaxpoi_check_tails(void* user, double k, double* log_cdf, double* log_sf);
// DiscreteLogMass of the check on such a record (left as it is): the log mass at k.
int conmaxpoi_check_mass(void* user, double k, double* log_pmf);
