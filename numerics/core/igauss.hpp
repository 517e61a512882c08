#pragma once
// Inverse Gaussian distribution with mean 1 and shape lambda: the upper-tail quantile through
// the continuous quantile solver. A variable of mean mu and shape lambda is mu times one of
// mean 1 and shape lambda/mu; the caller does that scaling.
#include <cstdint>

#include "numerics/core/quantile_solver.hpp"

// mode bits of IgaussWork. Bit 4 is tested first: the upper-tail quantile, the one request this
// system makes. Bits 1 and 2 without bit 4 are not provided (status 1, x = MISSING_VALUE); a
// mode with none of the three bits gives IGAUSS_BAD_MODE.
constexpr int32_t IGAUSS_MODE_QUANTILE_UPPER = 4;
constexpr int32_t IGAUSS_MODE_KNOWN_BITS = 7;
constexpr int32_t IGAUSS_BAD_MODE = -1000;

// Shapes at or below this fail every evaluation.
constexpr double IGAUSS_MIN_LAMBDA = 9.999999999999999e-23;

// Zero-filled by the caller, which then sets mode, lambda and p_upper.
struct IgaussWork {
    int32_t mode;     // IGAUSS_MODE_*
    double p_lower;   // not used by the upper-tail request
    double log_cdf;   // ln F at the last evaluated point
    double log_sf;    // ln(1 - F) there; before the solve the target ln p_upper (the solver's
                      // target slot)
    double x;         // out: the quantile of the unit-mean variable; also the last point
    double lambda;    // in: shape of the unit-mean variable
    double p_upper;   // in: upper-tail probability
};

// Driver. Mode 4: solves ln S(x) = ln p_upper in ln x (tolerance 1e-7 on the logit of F).
// Status 0 with the quantile in x, or non-zero with x = MISSING_VALUE: the solver's status, or
// 1 when at the solver's point the rounding of the two terms of S exceeds that tolerance (a
// small shape far in the upper tail, where S is noise); IGAUSS_BAD_MODE for a mode without
// bit 1, 2 or 4. A failed solve for p_upper > 1/2 is taken again on ln F = ln(1 - p_upper),
// which still tells apart the points below the median of a large shape where S rounds to 1.
// From lambda = 1e10 on (a law narrower than 1e-5 of its mean) the solve is in
// t = (x - 1) sqrt(lambda), linear steps, from the normal point with its skew term.
int igauss_compute(IgaussWork* w);

// Solver start callback: start = min(s, c), s the root of x - 1/x = -z(p)/lambda and c a cap
// from the e^(2 lambda) term; grow 1.5, shrink 0.7. Returns 0.
int igauss_initial_guess(QuantileSolverState* s);

// Solver evaluation callback at s->x (copied to the record's x): log_cdf and log_sf of
// F(x) = Phi((x - 1) r) + e^(2 lambda) Phi(-(x + 1) r), r = sqrt(lambda/x); log_sf also through
// the target slot and into s->value. 0, or 1 when lambda <= IGAUSS_MIN_LAMBDA, a normal tail
// fails, or the upper tail cannot be formed (the second term not below the first).
int igauss_solver_eval(QuantileSolverState* s);
