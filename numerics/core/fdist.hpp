#pragma once
// F distribution with df1 and df2 degrees of freedom and noncentrality nc >= 0 in the
// numerator: log tails and log density at x, and quantiles from either tail. Central tails
// come from the beta kernel; noncentral tails from a Poisson-weighted series of beta tails
// about the index 1.16 nc/2 when nc <= 500 (far in either tail, where its terms leave the
// double range, the smaller tail's own mixture); above it, where the denominator is sharp enough,
// from a contour integral of the Marcum form averaged over the denominator (cost flat in nc),
// or, where the denominator is the wider, from the denominator's gamma tail averaged over the
// numerator through its moments (one gamma tail), else from the smaller tail's own mixture;
// and otherwise from a trapezoid integral over the noncentral chi-square numerator. The log
// density sums the Poisson mixture of beta densities about its largest term, or, where that
// would run long, averages the denominator's density through the numerator's moments (a
// numerator far narrower than the denominator) or takes the tails' contour differentiated in
// x. The upper-tail quantile starts from the cube-root normal approximation, or, where the
// denominator is spread far wider than the numerator (df2 below 1/2), from the denominator's
// gamma quantile.
#include <cstdint>

#include "numerics/core/integrator.hpp"
#include "numerics/core/quantile_solver.hpp"

// Mode bits of FdistWork. Bit 8 is tested first (and alone), else bit 4 (alone), else bit 1
// and then bit 2 (only when bit 1 succeeded); a mode of 0 or with a bit above 0xF fails.
constexpr int32_t FDIST_MODE_TAILS = 1;           // log tails at x (and the density if central)
constexpr int32_t FDIST_MODE_DENSITY = 2;         // log density at x (fdist_log_density)
constexpr int32_t FDIST_MODE_QUANTILE_LOWER = 4;  // quantile from p_lower, own secant search
constexpr int32_t FDIST_MODE_QUANTILE_UPPER = 8;  // quantile from p_upper, quantile solver

// Least tolerance of the tails.
constexpr double FDIST_MIN_TOL = 8.881784197001256e-16;
// Least relative tolerance of the own quantile search (2^-26.5).
constexpr double FDIST_MIN_REL_TOL = 1.053671212772351e-8;
// Degrees of freedom at or below this (2^-10) are refused by the tails and the own search.
constexpr double FDIST_MIN_DF = 0.0009765625;
// Noncentralities up to this use the Poisson-weighted series first.
constexpr double FDIST_SERIES_MAX_NC = 500.0;

// Zero-filled by its callers, which then set the inputs and mode.
struct FdistWork {
    double x;               // in: the point; out: the quantile (MISSING_VALUE when the
                            // solver fails)
    double df1, df2;        // in: degrees of freedom
    double nc;              // in: noncentrality
    double log_lower;       // out: ln F(x)
    double log_upper;       // out: ln S(x); the quantile solver's target slot
    double log_density;     // out: ln f(x)
    double tol;             // in: relative tolerance, raised to at least FDIST_MIN_TOL
    double p_upper;         // in: upper-tail probability (bit 8)
    int32_t lower_integral;  // work: the tail integral computes the lower tail
    int32_t mode;           // in: FDIST_MODE_*; put back by the quantile paths
    double gamma_scale;     // work: df2/(2 x df1), the integrand's scale for the denominator
    double bessel_order;    // work: nu = df1/2 - 1
    double half_order;      // work: nu/2
    double half_df2;        // work: df2/2
    double sqrt_nc, log_nc;  // work: sqrt(nc) and ln nc
    double grow, shrink;    // work: 1.5 and 0.7
    double p_lower;         // in: lower-tail probability (bit 4)
    IntegratorWork* integrator;  // work: record of the current integral
    double abs_tol;         // work: 1.110223024625157e-16, absolute floor of the own search
    double rel_tol;         // in: relative tolerance of the own search, raised to at least
                            // FDIST_MIN_REL_TOL
};

// Driver: dispatches on mode. Returns 0, or 1 on a bad mode or input or a failed computation;
// a failed upper-tail quantile leaves MISSING_VALUE in x.
int fdist_compute(FdistWork* w);

// log_lower and log_upper at w->x (and log_density when nc = 0). Status 1 when df1 or df2 is
// at most 2^-10 or above 2147483647, nc < 0 or x < 0, or the computation fails. At x = 0 the
// tails are -DBL_MAX and 0 and log_density is +DBL_MAX, 0 or -DBL_MAX for df1 <, = or > 2.
int fdist_tail_log(FdistWork* w);

// ln f(x) into *out. Status 1 when x < 0, df1 <= 0, df2 <= 0 or nc < 0, when a weight or beta
// density fails, or when the noncentral mixture needs more than 1001 terms. A beta density
// that is missing (at y = 0 or 1 for most shapes) gives MISSING_VALUE with status 0.
int fdist_log_density(double x, double df1, double df2, double nc, double* out);

// Quantile from p_lower by the kernel's own search: a cube-root normal start, factors 0.7 and
// 1.5, then a secant in ln x on the logit ln F - ln S. 0 with x, or 1.
int fdist_quantile_direct(FdistWork* w);

// Quantile solver callbacks, with the FdistWork as user.
int fdist_solver_eval(QuantileSolverState* s);
int fdist_initial_guess(QuantileSolverState* s);

// Integrand of the noncentral tail integral at t >= 0, the numerator chi-square variable: its
// density times the gamma tail of the denominator at t·gamma_scale, relative to the
// integrator's shared exponent (which it raises).
int fdist_nc_integrand(double t, void* user, double* value);

// True when a noncentrality nc > 0 is too small to change the tails or the density in double
// precision: its first-order effect is at most (nc/2)·(1 + (df1 + df2)/df1) relative, and that
// is below 1e-17. The central values are then the answer.
bool fdist_nc_negligible(double df1, double df2, double nc);
