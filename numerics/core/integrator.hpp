#pragma once
// Adaptive trapezoid rule for a positive, peaked integrand over the whole line, a half line
// [a, inf) or an interval [a, b], after an exponential change of variable that makes the
// transformed integrand decay double-exponentially. A first pass sums outward from a centre
// until the terms are negligible; later passes halve the spacing, adding only the midpoints,
// until two estimates agree.
//
// Scaled integrands (scaling on) work with values whose logarithm may leave the double range:
// the integrand raises raised_exponent to about the log of its value and returns the value
// relative to scale_base^raised_exponent. The result is then the mantissa: the integral is
// result * scale_base^raised_exponent.
#include <cstdint>

// Changes of variable.
constexpr int32_t INTEGRATE_WHOLE_LINE = 1;  // x = c + s
constexpr int32_t INTEGRATE_HALF_LINE = 2;   // x = a + t, t = e^s
constexpr int32_t INTEGRATE_INTERVAL = 3;    // x = (a + b t)/(1 + t), t = e^s

// option: use tol^(3/4) in place of sqrt(tol) in the convergence test.
constexpr int32_t INTEGRATE_TOL_THREE_QUARTERS = 1234567;

// Largest magnitude a sum or transformed variable may take.
constexpr double INTEGRATE_LIMIT = 1.3407807929943e154;

struct IntegratorWork {
    double sum;             // running sum of the current pass
    double tol;             // tolerance of the estimate
    double tail_tol;        // 0.33333333333333 tol: the first pass's stopping fraction
    double last_term;
    double ref;             // magnitude reference for points that reach an end
    double a;               // lower end (kinds 2 and 3)
    double b;               // upper end (kind 3)
    double width;           // b - a (kind 3)
    double estimate;        // centre term during the first pass, then the estimate
    int32_t count_left;     // first-pass limit on points left of the centre, then their total
    int32_t count_right;
    int32_t overflow;       // non-zero: the integration fails
    int32_t end_fail;       // a point on an end while the terms are large fails
    double centre;          // centre in x; the centre of the transformed variable after entry
    double step;            // first spacing h of the transformed variable
    double pass_spacing;
    double pass_offset;
    int32_t max_halvings;
    int32_t halvings;
    int32_t kind;           // INTEGRATE_*
    int32_t stop_rule;      // 0 or 1
    double rel_change;      // relative change of the last pass
    double scale_base;      // base of the shared exponent
    double inv_log_base;
    int32_t exponent;         // exponent of the sums
    int32_t raised_exponent;  // exponent raised by the integrand
    int32_t scaling;          // scaled integrand and shared exponent in use
    void* user;
    int (*integrand)(double x, void* user, double* value);
    double log_base;
    int32_t point_cap;         // cap on points per side; below 32767 counts as 32767
    int32_t accept_small_log;  // stop rule 1 with scaling: accept |scaled log| < tol
    int32_t option;            // INTEGRATE_TOL_THREE_QUARTERS or 0
    int32_t end_reached;
    double end_x;
    double end_term;
};

// Exponent value meaning "not yet set" for the scaled sums and the integrand's exponent.
constexpr int32_t INTEGRATE_EXPONENT_UNSET = -2147483647;

// The set-up that the scaled integrals share (noncentral chi-square, F and t tails, the gamma
// and Tweedie integrals): change of variable kind from a, tolerance and halving cap, stop rule 1,
// scaling in base e with both exponents unset, and a point on an end while the terms are large
// failing. The caller then sets centre and step, and what is its own (b, option, point_cap,
// accept_small_log, another starting exponent).
IntegratorWork integrator_scaled(int32_t kind, double a, double tol, int32_t max_halvings,
                                 int (*integrand)(double x, void* user, double* value),
                                 void* user);

// An integrand's value e^l relative to the shared exponent (e^l when the work does not scale):
// where l is above raised_exponent, the exponent is raised to trunc(l) + lift. 0 with *value,
// or 1 with overflow set where l is NaN or lies beyond the 32-bit range less the lift.
int integrator_relative_value(IntegratorWork* iw, double l, int32_t lift, double* value);

// Integrates work->integrand. Returns 0 with the estimate (the mantissa when scaling) in
// *result, or 1 with *result untouched: the integrand failed or overflowed, the centre term is
// missing or negligible, a sum or transformed variable left the range, a point reached an end
// while the terms were large (with end_fail), more than max_halvings passes were needed, or a
// side's points exceeded the point cap. Every loop is bounded by those caps.
int integrate_trapezoid(IntegratorWork* work, double* result);
