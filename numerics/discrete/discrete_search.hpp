#pragma once
// Generic discrete quantile search: for a non-decreasing distribution function F on the
// integers and a target, finds the integer where F crosses the target. The caller owns the
// distribution: its evaluation callback computes F, or a logarithm of one of its tails, at an
// integer k. The search brackets the target by repeated multiplication of k, narrows the
// bracket (on the logit scale ln(F/(1-F)), interpolating on a Gumbel-type scale of k) and
// finishes with unit steps. Every phase is capped, so no input makes it loop without bound.
#include <cstdint>

#include "numerics/core/quantile_solver.hpp"  // SOLVE_BAD_START, shared with the continuous solver

// quantile_search's return when start lies above k_max (then k = k_max).
constexpr int32_t SEARCH_START_ABOVE_MAX = 12345679;

// How an evaluation reports its point.
constexpr int32_t SEARCH_FORM_PROBABILITY = 0;  // value := F(k)
constexpr int32_t SEARCH_FORM_LOG_UPPER = 1;    // *target_slot := ln P(X > k)
constexpr int32_t SEARCH_FORM_LOG_LOWER = 2;    // *target_slot := ln F(k)
// any other form: the callback leaves the logit of F(k) in logit

constexpr int32_t SEARCH_BISECTION = 1;
constexpr int32_t SEARCH_SECANT = 2;

// Least relative tolerance (2^-26.5).
constexpr double SEARCH_MIN_TOL = 1.053671212772351e-8;
// Bounds into which a probability-form F is clamped.
constexpr double SEARCH_PROB_CEILING = 0.999999999;
constexpr double SEARCH_PROB_FLOOR = 1e-15;
// Logits at or beyond +-this count as infinite (F = 1 or F = 0).
constexpr double SEARCH_LOGIT_INFINITE = 1.3407807929943e154;

struct QuantileSearchState;
using SearchCallback = int (*)(QuantileSearchState*);
using SearchTransform = double (*)(double, QuantileSearchState*);

// One search, on the caller's stack, zero-filled before the caller fills it.
struct QuantileSearchState {
    int32_t form;            // SEARCH_FORM_*
    int32_t method;          // SEARCH_BISECTION or SEARCH_SECANT
    int32_t status;          // out: 0, 1 (cap reached, degenerate secant) or SOLVE_BAD_START
    int32_t bracket_given;   // lo and hi bracket the target; value holds the target probability
    double tolerance;        // relative; raised on entry to at least SEARCH_MIN_TOL
    double* target_slot;     // forms 1, 2: the target log tail; each evaluation writes through it
    double value;            // in: target probability (form 0, bracket_given); out: F, clamped
    double value_lo;
    double value_hi;
    double logit;            // logit of F at the most recent evaluation
    double logit_lo;
    double logit_hi;
    double logit_target;
    double target;           // the target as the driver compares it
    double growth;           // expansion factor above 1
    double shrink;           // contraction factor below 1
    double k;                // position handed to the evaluation; on return the chosen one
    double k_int;            // truncation of k toward zero: the integer the callback evaluates
    double lo;
    double hi;
    double start;            // starting position, need not be an integer
    double k_max;            // admissible range of k
    double k_min;
    void* user;              // the caller's work record
    SearchCallback init;     // kept for the caller; the search never calls it
    SearchCallback eval;     // evaluates at k_int and reports per form; nonzero aborts
    int32_t clamp_code;      // form 0: 0 unclamped, 1 F lowered to the ceiling, 2 raised to the floor
    uint8_t transformed_secant;      // 1: secant on the transformed integer scale
    uint8_t eval_gives_logit;        // 1: a form-0 callback sets value and logit itself
    uint8_t use_transformed_driver;  // 1: the transformed driver, else the plain one
    SearchTransform k_transform;     // g; default search_gumbel_scale
    SearchTransform k_untransform;   // inverse of g; default search_gumbel_unscale
    SearchTransform p_transform;     // h, probability-scale secant only; default search_logit
    uint8_t refine;                  // 1: the plain secant phase ends with a secant on the logit
};

// Runs the search. 0 on success, with the crossing in lo/hi/k_int as below; 1 on failure (the
// reason in status where one is recorded: a cap reached, a degenerate secant, a missing target,
// a start below k_min); SEARCH_START_ABOVE_MAX when start exceeds k_max. A failed evaluation
// returns 1 at once. Callers treat every nonzero return as failure.
// Transformed driver, secant, callback logits (integer-scale secant then unit steps): on
// success hi is the least k with logit(k) >= logit_target, or a point below it whose F lies
// within tolerance of the target on the smaller tail (then lo = hi = k = that point).
// Probability-scale secant: the answer is k_int. Other configurations leave the crossing
// between lo and hi.
int quantile_search(QuantileSearchState* s);

// The transformed driver (quantile_search with use_transformed_driver = 1): evaluates at
// floor(k) held inside [k_min, k_max]. Brackets from start in forms 0 and 1 (other forms need
// bracket_given).
int quantile_search_transformed(QuantileSearchState* s);

// Bracketing of the plain driver: from start by growth and shrink, comparing F with the target.
// 0 when bracketed (lo = hi at k_min, or at start when F hits the target), SOLVE_BAD_START for a
// missing target or a start below k_min, 1 when a cap is reached or an evaluation fails.
int quantile_search_bracket(QuantileSearchState* s);

// Phases of the transformed driver; each takes the bracket, its logits and logit_target as the
// driver leaves them, and returns as quantile_search does.
// Unit steps from floor(k), whose logit must be in logit; at most 32 steps plus one.
int quantile_search_unit_step_phase(QuantileSearchState* s);
// Secant of h(F) on the transformed scale of k, with unit steps near the target; form 0 only.
int quantile_search_probability_secant_phase(QuantileSearchState* s);
// Secant of the logit in k itself, falling back to integer bisection; form 0 only.
int quantile_search_plain_secant_phase(QuantileSearchState* s);

// ln(x/(1-x)).
double search_logit(double x, QuantileSearchState* s);
// -ln(-ln((k + 1 - k_min)/k_max)); NaN outside 0 <= (k + 1 - k_min)/k_max <= 1 (at k_max with
// k_min < 1, for one), +-infinity at the ends, without raising.
double search_gumbel_scale(double k, QuantileSearchState* s);
// Inverse of search_gumbel_scale: t·k_max + (k_min - 1), t = exp(-exp(-u)), t = 0 for
// -u > 709.782712893384.
double search_gumbel_unscale(double u, QuantileSearchState* s);
