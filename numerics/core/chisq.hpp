#pragma once
// Chi-square distribution with df degrees of freedom and noncentrality nc >= 0: log tails and
// log density at x, and quantiles from either tail. Central cases are the gamma distribution
// at x/2 with shape df/2. Noncentral tails sum a Poisson-weighted series of gamma tails about
// a centre index when nc <= 500; above it the smaller tail is a contour integral of the
// Marcum form (cost flat in nc) or, where that walk is short, its own Poisson mixture; and
// where none of these serves they integrate the noncentral density, whose Bessel factor comes
// from bessel_i_log.
#include <cmath>
#include <cstdint>

#include "numerics/core/integrator.hpp"
#include "numerics/core/quantile_solver.hpp"

// Mode bits of ChisqWork. Bit 8 is tested first (and alone), else bit 4 (alone), else bit 1
// and then bit 2 (a failure of bit 1 skips bit 2); a mode of 0 or with a bit above 0xF fails.
constexpr int32_t CHISQ_MODE_TAILS = 1;           // log tails at x (and the density if central)
constexpr int32_t CHISQ_MODE_DENSITY = 2;         // log density at x; for nc > 0 through
                                                  // ln I_nu(sqrt(nc x)), x < 0 fails, and x = 0
                                                  // gives MISSING_VALUE unless df = 2
constexpr int32_t CHISQ_MODE_QUANTILE_LOWER = 4;  // quantile from p_lower, own secant search
constexpr int32_t CHISQ_MODE_QUANTILE_UPPER = 8;  // quantile from p_upper, quantile solver

// Least tolerance of the tails.
constexpr double CHISQ_MIN_TOL = 8.881784197001256e-16;
// Noncentralities up to this use the Poisson-weighted series about a centre index first;
// above it the smaller tail's contour integral, or its own Poisson mixture (summed without
// cancellation) where the walk over the Poisson index is the cheaper.
constexpr double CHISQ_SERIES_MAX_NC = 500.0;

// Zero-filled by its callers, which then set the inputs and mode.
struct ChisqWork {
    double p_lower;         // in: lower-tail probability (bit 4)
    double x;               // in: the point; out: the quantile (MISSING_VALUE when the
                            // solver fails)
    double df;              // in: degrees of freedom
    double nc;              // in: noncentrality (0 for the central distribution)
    double log_lower;       // out: ln F(x)
    double log_upper;       // out: ln S(x); the quantile solver's target slot
    double log_density;     // out: ln f(x)
    double tol;             // in: relative tolerance, raised to at least CHISQ_MIN_TOL
    double p_upper;         // in: upper-tail probability (bit 8)
    int32_t lower_integral;  // work: the tail integral runs over [0, x]
    int32_t mode;           // in: CHISQ_MODE_*; put back by the quantile paths
    double bessel_order;    // work: nu = df/2 - 1
    double half_order;      // work: nu/2
    double sqrt_nc;         // work: sqrt(nc)
    double grow;            // work: 1.5 and 0.7 after a quantile search
    double shrink;
    IntegratorWork* integrator;  // work: record of the current integral
    double x_floor;         // work: floor of the x tolerance of bit 4, raised to at least
                            // 2.225073858507202e-308/tol
};

// Driver: dispatches on mode. Returns 0, or 1 on a bad mode or input or a failed computation;
// a failed upper-tail quantile leaves MISSING_VALUE in x.
int chisq_compute(ChisqWork* w);

// log_lower and log_upper at w->x (and log_density when nc = 0). Status 1 when x <= 0,
// df < 1e-8 or nc < 0, or when the gamma kernel, the series and the integral all fail.
int chisq_tail_log(ChisqWork* w);

// Noncentral tails by the Poisson-weighted series of gamma tails about a centre index:
// 0 with log_lower and log_upper, 1 on a domain or underflow failure, -1 when the series does
// not settle within 1000 terms. With nc = 0 it gives the central tails and log density.
int chisq_nc_series(ChisqWork* w);

// ln of the gamma density x^(a-1) e^-x/Gamma(a), x > 0, a > 0 (for a = j + 1 at x = lambda the
// Poisson weight lambda^j e^-lambda/j!). From a = 10 on by Stirling's form, in which the large
// terms cancel analytically: (a - 1) ln x - x - ln Gamma(a) leaves some 1e-13 of them near the
// mean at shapes in the thousands, which every term of a Poisson mixture would carry.
double log_gamma_density_exact(double x, double a);

// Per-step upkeep of a Poisson mixture of tails summed term by term, everything relative to its
// first term times e^scale (the chi-square and F kernels' wide-noncentrality sums): a tail past
// 2^512 is taken back to 1 with g, the sum and the bound on the rest (scale gains what it
// lost), and a weight below 2^-512 is traded against the tail, their product kept (subnormal
// weights would slow every step by two orders of magnitude). False when the tail so traded has
// left the double range. Inline: it runs once a term.
constexpr double MIXTURE_TERM_BIG = 1.3407807929943e154;
inline bool mixture_keep_in_range(double* tail, double* g, double* wt, double* sum,
                                  double* far_rest, double* scale) {
    if (*tail > MIXTURE_TERM_BIG) {
        const double f = 1.0 / *tail;
        *tail = 1.0;
        *g *= f;
        *sum *= f;
        *far_rest *= f;
        *scale -= std::log(f);
    }
    if (*wt < 1.0 / MIXTURE_TERM_BIG) {
        *wt *= MIXTURE_TERM_BIG;
        *tail *= 1.0 / MIXTURE_TERM_BIG;
        *g *= 1.0 / MIXTURE_TERM_BIG;
        if (!(*tail > 1e-280)) return false;
    }
    return true;
}

// ln I_nu(z) into *out by bessel_i_log; orders -1 <= nu < 0 from the orders nu + 1 and nu + 2
// through I_nu = I_(nu+2) + (2(nu + 1)/z) I_(nu+1). Non-zero (out untouched) when the Bessel
// routine fails or flags its value as not converged, or when nu < 0 and z = 0.
int chisq_log_bessel_i(double nu, double z, double* out);

// ln f(x) of the noncentral chi-square (nc > 0, x > 0) where the closed form with ln I_nu(z),
// z = sqrt(x nc), nu = df/2 - 1, would keep only the roundings of its large terms: z from 1e4
// on (ln I_nu(z) - z), or, at orders with 8z < (2 nu)^2, also where (nu/2) ln(x/nc) reaches 1e4
// (it cancels against the Bessel factor's exponent). For 8z >= (2 nu)^2 the Bessel factor is
// ln(I_nu(z) e^-z) by the large-argument expansion (any nu >= -1), with sqrt(x) - sqrt(nc) and
// ln(x/nc) from x - nc; else the Debye expansion, its exponent joined with the rest without
// cancellation. 0 with *out; -1 out of that reach (out untouched), where the closed form serves.
int chisq_nc_log_density_far(double x, double df, double nc, double* out);

// True when a noncentrality nc > 0 is too small to change the tails or the density at x in
// double precision: its first-order effect, about (nc/2)·|x/df - 1| relative, is below 1e-17.
// The central values are then the answer (a subnormal nc would otherwise underflow the Bessel
// factor and the Poisson weights).
bool chisq_nc_negligible(double x, double df, double nc);

// Integrand of the noncentral tail integral at t > 0: the noncentral density relative to the
// integrator's shared exponent (which it raises), with the ChisqWork as user record.
int chisq_nc_integrand(double t, void* user, double* value);

// Quantile solver callbacks. The central pair works on a central ChisqWork, the noncentral
// pair on the caller's record; both evaluations set x and run chisq_tail_log.
int chisq_solver_eval(QuantileSolverState* s);
int chisq_nc_solver_eval(QuantileSolverState* s);
int chisq_initial_guess(QuantileSolverState* s);
// Patnaik start: a nested central solve with df' = (df + nc)/c, c = 1 + nc/(df + nc), scaled
// by c; x is MISSING_VALUE while that solve has failed.
int chisq_nc_initial_guess(QuantileSolverState* s);
