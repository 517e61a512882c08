#pragma once
// Newton iteration for an interest rate, shared by the keywords that solve for one (the
// annuity rate, the yields of coupon securities, the internal rate of dated flows). It steps
// in u = ln(1 + r), so every step multiplies 1 + r by a positive factor and the rate stays
// above -1.
#include <cstdint>

// Failure status of the FINANCE calculation routines.
constexpr int CALC_FAILED = 1;

struct RateSolver;

// Evaluates the caller's function at s->rate: stores f in f_value and df/dr in f_derivative
// (and may set residual_scale); returns 0, or non-zero for a rate outside its domain.
using RateSolverCallback = int (*)(RateSolver* s);

struct RateSolver {
    double tolerance;             // relative tolerance of the convergence test
    int32_t max_iterations;       // iteration cap
    RateSolverCallback callback;
    void* context;                // the caller's record, for the callback
    double f_derivative;          // set by the callback
    double f_value;               // set by the callback
    double start;                 // starting rate
    double rate;                  // current rate; the answer on success
    double residual_scale;        // scale of the last-resort residual test; 0 disables it
};

constexpr double RATE_SOLVER_TOLERANCE = 1e-12;
constexpr int32_t RATE_SOLVER_MAX_ITERATIONS = 100;

// Zeroes the record and sets what every caller shares (tolerance 1e-12, cap 100), the
// callback, its context and the start. A caller with a residual test sets residual_scale
// afterwards (or its callback does).
void rate_solver_init(RateSolver* s, RateSolverCallback callback, void* context, double start);

// Runs the iteration from s->start. Returns 0 with the root in s->rate, or CALC_FAILED when
// the callback refuses a rate, a step is too large, or the passes run out without the
// residual test holding. The callback runs at most max_iterations + 1 times. A pass whose rate
// had to be held above -1 never counts as converged, and a rate that is not finite is never
// returned.
int solve_rate(RateSolver* s);

// For a function that falls as the rate rises (a price at the rate less a given price): the
// root by bisection in u = ln(1 + r), between the floor of the Newton iteration and the first
// of 0.1, 1, 10, ..., 1e15 at which the function is negative. It is the callers' second way when
// the Newton iteration fails, as it can from its start for a long bond whose price is far from
// the start's. Returns 0 with the root in s->rate, or CALC_FAILED when the callback refuses a
// rate or the function keeps one sign over the whole range (the root is below the floor or
// the function is not falling).
int solve_rate_by_bisection(RateSolver* s);

// A root within `width` of `rate` in u = ln(1 + r), for a Newton iteration that ended next to
// a root without settling (it steps to and fro over rounding of its function): the function
// (any orientation) must change sign between u - width and u + width; that bracket is halved
// to its ends. Returns 0 with the root in s->rate, or CALC_FAILED.
int solve_rate_near(RateSolver* s, double rate, double width);
