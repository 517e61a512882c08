#pragma once
// Generic continuous quantile solver: brackets the point where a monotone tail quantity reaches
// a target by repeated multiplication of x, then runs a secant iteration on the logit of the
// lower-tail probability, in x or in ln x. It knows nothing of any distribution: the caller's
// callbacks propose a start and evaluate the tail quantity.
#include <cstdint>

// status of a solve whose target slot holds a missing value when bracketing begins, or whose
// start lies below the least admissible start.
constexpr int32_t SOLVE_BAD_START = 12345677;

// What the target slot holds.
constexpr int32_t SOLVE_TARGET_PROBABILITY = 0;  // F(x)
constexpr int32_t SOLVE_TARGET_LOG_LOWER = 1;    // ln F(x)
constexpr int32_t SOLVE_TARGET_LOG_UPPER = 2;    // ln S(x)

// How the secant steps.
constexpr int32_t SOLVE_STEP_LINEAR = 1;     // in x, any real x
constexpr int32_t SOLVE_STEP_GEOMETRIC = 2;  // in ln x, x stays positive

// Least tolerance the solver works to (2^-26.5).
constexpr double SOLVE_MIN_TOL = 1.053671212772351e-8;

struct QuantileSolverState {
    int32_t target_kind;    // SOLVE_TARGET_*
    int32_t step_kind;      // SOLVE_STEP_*
    int32_t status;         // 0, 1 or SOLVE_BAD_START
    int32_t bracket_given;  // x_below/x_above bracket the root, the target is in value
    double tol;             // relative tolerance on the value or logit (at least SOLVE_MIN_TOL)
    double logit_tol;       // relative tolerance for accepting a secant point unevaluated
    double* target_slot;    // holds the target on entry; each evaluation writes through it
    double value;           // last evaluated quantity, clamped
    double value_below;
    double value_above;
    double logit;           // logit of F at the last evaluation
    double logit_below;
    double logit_above;
    double target_logit;
    double target_value;
    double grow;            // expansion factor above 1 (start callback)
    double shrink;          // expansion factor below 1 (start callback)
    double x_below;         // bracket end whose value lies below the target
    double x;               // evaluation point; on success the quantile
    double x_above;         // bracket end whose value lies above the target
    double start;           // first point to evaluate (start callback)
    double x_min;           // least admissible start
    void* user;             // the family's work record
    uint8_t converged;      // an evaluation met the tolerance
    int (*init)(QuantileSolverState*);  // optional: sets start, grow, shrink; non-zero aborts
    int (*eval)(QuantileSolverState*);  // quantity of target_kind at x through target_slot
    uint8_t midpoint_guard;  // compare each secant point with the bracket midpoint
    uint8_t clamped;        // a log tail of the solve was raised to the clamp (or was no number)
};

// Solves for the quantile. Returns 0 with the quantile in state->x, or 1 on failure (the reason
// in state->status where one is recorded: 1, or SOLVE_BAD_START). The record keeps the last
// bracket after a failure. At most 70 expansions and 71 secant steps, so every input ends.
// A step kind other than linear or geometric fails with status 1 at the first secant step.
int quantile_solver(QuantileSolverState* state);

// After a failed solve on a log tail that an evaluation clamped (a tail within 2^-52 of 1,
// whose logit then reads about -36 however far beyond the point lies, so that the secant jumps
// far past the root): the same solve once more on the other log tail, which the evaluation
// writes through other_slot, against the complement of the target, from the same start
// callback. The other tail is small there and its logit exact. Where the failed solve clamped
// nothing, or its target is not a log tail, it returns 1 at once and changes nothing. 0 with the
// quantile in state->x, else 1.
int quantile_solver_other_tail(QuantileSolverState* state, double* other_slot);
