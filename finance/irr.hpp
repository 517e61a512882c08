#pragma once
// IRR: the internal rate of return of cash flows one period apart, the rate r at which
// v_0 + v_1/(1+r) + ... + v_{n-1}/(1+r)^(n-1) = 0. With x = 1/(1+r) this is a positive root of
// the cash-flow polynomial P(x) = v_0 + v_1 x + ... + v_{n-1} x^(n-1), found by the root finder
// below, which works on a copy of the flows in a named pool of its own ("WORKPOOL").
#include <cstdint>

#include "frame/host_records.hpp"

// Statuses of irr_roots besides 0.
constexpr int32_t IRR_NOT_FOUND = 1;          // no pool or array, no sign change, Laguerre failed
constexpr int32_t IRR_BAD_COUNT = -999;       // fewer than 2 or more than 32767 flows
constexpr int32_t IRR_ALL_ZERO = -1000;       // every flow is 0
constexpr int32_t IRR_NO_CONVERGENCE = -993;  // one sign change, Newton in logarithms did not settle
constexpr int32_t IRR_NO_RATE = -997;         // the root x is not above 0: no rate above -1

constexpr int32_t IRR_MAX_FLOWS = 32767;

// One polynomial over a stretch of the work array, lowest order first, with its last
// evaluation. The evaluated quantities are scaled: the true value is value·e^scale_exponent
// (scale_exponent is 0 for |x| < 1), so their ratios need no scaling back.
struct PolyRec {
    int32_t degree;               // coefficients kept minus one, after dropping end zeros
    double* coef;                 // lowest-order coefficient kept; the others follow it
    double value;                 // P(x), scaled
    double slope;                 // P'(x), scaled
    double curvature;             // P''(x), scaled; the Laguerre stage only
    int32_t scale_exponent;
    uint8_t end_term_negligible;  // set when one end term is negligible beside the other
    double first_mag;             // |lowest-order coefficient kept|
    double last_mag;              // |highest-order coefficient kept|
    double max_mag;               // largest |coefficient|; the whole polynomial only
};

// The IRR handler: v_0 ... v_{n-1} are arguments 2 to argc. A flow without a value is rejected
// and flagged (STATUS_INVALID_ARG); any missing flow gives MISSING_VALUE and
// STATUS_MISSING_ARG with nothing flagged. A root finder failure, and a rate that is not finite
// or is the largest double, give MISSING_VALUE and STATUS_INVALID_ARG.
int finance_irr(CallRecord* call, double* result, int32_t argc);

// Stores into *count the number of flows (arguments 2 to argc) that are missing; returns 0.
int count_missing_args(CallRecord* call, double* count);

// Flow i (from 0), argument i + 2 of the CallRecord that `call` points to.
double irr_value_at(int32_t i, void* call);

// Supplies flow i (from 0) of the caller's series.
using IrrValueFn = double (*)(int32_t i, void* context);

// The rate of the n flows value(0, context) ... value(n - 1, context): status 0 and the rate,
// or a non-zero status above and MISSING_VALUE. With one sign change among the coefficients it
// takes the one positive root by Newton's method in logarithms; with more it looks first below
// x = 1 (rates of 0 and above), then above it, by Newton's method, and if both fail by
// Laguerre's method from five fixed starts. Every rate returned lies above -1. A call that gets
// past one sign change leaves the thread's floating-point control trapping invalid operation,
// division by zero and overflow (see sum_abs). The pool is destroyed, with the array in it, on
// every path that made it.
double irr_roots(int32_t n, IrrValueFn value, void* context, int32_t* status);

// P and P' at x into value, slope and scale_exponent: Horner in x for |x| < 1; for |x| >= 1
// Horner in y = 1/x, P = x^n Q(y), with the magnitude of x^n carried as a power of e, so that
// no power of x overflows. Sets end_term_negligible when the highest-order term is negligible
// beside the constant one (|x| < 1) or the other way round (|x| >= 1); never clears it.
void poly_eval(double x, PolyRec* p);

// The largest magnitude among the first count elements (BLAS IDAMAX); 0 for count <= 0.
double max_abs(const double* v, int32_t count);

// The sum of the magnitudes of the first count elements (BLAS DASUM), computed with every
// floating-point exception masked; an overflow, division by zero or invalid operation of the
// sum raises one continuable exception (in that precedence). Afterwards the control register
// traps invalid operation, division by zero and overflow, masks the other three, keeps the
// flags and rounds to nearest; what it held before is not restored. count <= 0 gives 0 and
// leaves the register alone.
double sum_abs(const double* v, int32_t count);
