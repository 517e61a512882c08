#pragma once
// Gamma distribution with shape a and unit scale: log tails ln P(a, x) and ln Q(a, x), log
// density, and quantiles from either tail. The tails come from an asymptotic series, the
// power series, two continued fractions, Temme's uniform asymptotic expansion for large shapes
// near the mean, and a trapezoid integral of the upper tail as the fallback.
#include <cstdint>

#include "numerics/core/integrator.hpp"
#include "numerics/core/quantile_solver.hpp"

// Mode bits of GammaWork. Bit 4 is tested first (and alone), else bit 8 (alone), else bit 1
// and then bit 2; a mode of 0 or with a bit above 0xF fails.
constexpr int32_t GAMMA_MODE_TAILS = 1;           // log tails (and log density) at x
constexpr int32_t GAMMA_MODE_DENSITY = 2;         // log density at x
constexpr int32_t GAMMA_MODE_QUANTILE_LOWER = 4;  // quantile from p_lower, own secant search
constexpr int32_t GAMMA_MODE_QUANTILE_UPPER = 8;  // quantile from p_upper, quantile solver
                                                  // (from a shape of 1e10 settled by Newton
                                                  // steps on the logit)

// tail_method: which method gave the last tails.
constexpr int32_t GAMMA_TAIL_SERIES = 0;
constexpr int32_t GAMMA_TAIL_UNIFORM = 5;  // uniform asymptotic expansion, large shapes
constexpr int32_t GAMMA_TAIL_UPPER_FRACTION = 3;
constexpr int32_t GAMMA_TAIL_LOWER_FRACTION = 4;

// Least tolerance of the tails.
constexpr double GAMMA_MIN_TOL = 8.881784197001256e-16;

// Zero-filled by every caller, which then sets the inputs and mode.
struct GammaWork {
    int32_t mode;
    double p_lower;       // in: lower-tail probability (bit 4)
    double x;             // in: the point (bits 1, 2); out: the quantile (bits 4, 8)
    double shape;         // in: a
    double log_lower;     // out: ln P(a, x)
    double log_upper;     // out: ln Q(a, x); the quantile solver's target slot
    double log_density;   // out: ln f(x)
    double tol;           // in: relative tolerance, at least GAMMA_MIN_TOL
    double p_upper;       // in: upper-tail probability (bit 8)
    double shape_m1;      // work: a - 1 (a itself while the shifted shape a + 1 is in use)
    double cf_value;      // work: continued-fraction value, then the final log tail
    int32_t tail_method;  // work: GAMMA_TAIL_*
    double grow;          // work: expansion factor of the quantile searches
    double shrink;        // work: contraction factor of the quantile searches
    IntegratorWork* integrator;  // work: the integral fallback's record
    double x_floor;       // work: floor of the x tolerance of bit 4
};

// Driver: dispatches on mode. Returns 0, or 1 on a bad mode or input or a failed
// computation; a failed upper-tail quantile leaves MISSING_VALUE in x.
int gamma_compute(GammaWork* w);

// ln f(x) for shape a into *out. Status 1 when x < 0 or a <= 0. At x = 0 the result is 0 for
// a = 1 and MISSING_VALUE otherwise, with status 0.
int gamma_log_density(double x, double a, double* out);

// log_lower, log_upper and log_density at w->x for w->shape by the series and continued
// fractions (the uniform expansion for shapes of 1e4 and more within |eta| <= 1 of the mean,
// about x/a from 0.35 to 2.3). 0 or 1.
int gamma_tail_log(GammaWork* w);

// The same three logs from a trapezoid integral of the upper tail. 0 or 1.
int gamma_tail_integral(GammaWork* w);

// Integrand of gamma_tail_integral at t = x + u, given the distance u from x: t^(a'-1) e^(-t)
// relative to its peak on [x, inf) and to the integrator's shared exponent.
int gamma_integrand(double u, void* user, double* value);

// The upper-tail quantile x0 > 0 that bit 8 found for shape a, settled by Newton steps on the
// logit where the solver stopped short of its tolerance; x0 itself elsewhere (and where the
// steps do not settle). The quantile requests call it on the answer; searches that take the
// bit-8 point only as a start keep the solver's.
void gamma_settle_upper_quantile(double shape, double p_upper, double x0, double* out);

// The upper-tail quantile of shape a where it lies below the least normal double (beyond the
// quantile solver), from the lower tail's leading term x^a/Gamma(a + 1) = 1 - p_upper: 0 with
// the subnormal quantile, 1 where it does not lie there or underflows to 0.
int gamma_upper_quantile_below_normal(double shape, double p_upper, double* out);
// Its logarithm (0), for a caller that scales it back into the doubles; 1 where the quantile
// does not lie below the least normal double.
int gamma_log_upper_quantile_below_normal(double shape, double p_upper, double* log_x);

// Quantile solver callbacks, with the GammaWork as user.
int gamma_solver_eval(QuantileSolverState* s);
int gamma_initial_guess(QuantileSolverState* s);
