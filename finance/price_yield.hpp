#pragma once
// Price, yield and duration of a security that pays `frequency` coupons a year on the
// schedule anchored on its maturity and is redeemed there; amounts per 100 of face value.
//
// Each routine takes the call's SecurityCalc with `settlement` and `maturity` (only `jdn`
// set: the routine completes the dates), `rate` (annual coupon rate), `redemption` (PRICE,
// YIELD), `yield` (PRICE, DURATION) or `price` (YIELD), and `basis` set up for coupons. It
// first writes the period quantities: `coupon_count` N (coupon dates after settlement up to
// maturity), `period_days` E, `accrued_days` A, `remaining_days` E - A, `accrued_ratio` A/E and
// `remaining_ratio` (E - A)/E. On a coupon date A is 0. Price and yield also treat a
// settlement whose day counts give A >= E as the start of a period; duration keeps the ratio
// as it comes, zero or negative.
//
// Returns 0 with the result in its field, CALC_DEGENERATE when 1 + yield/frequency is below
// 1.053671212772351e-8, or CALC_FAILED (yield/frequency * v rounds to 1 or more, for
// v = 1/(1 + yield/frequency); the yield's solver found no root).
#include "finance/rate_solver.hpp"
#include "finance/security_frame.hpp"

// The bound below which 1 + yield/frequency makes the discount factor meaningless.
constexpr double DEGENERATE_GROWTH = 1.053671212772351e-8;

// PRICE: the clean price for `yield`, into `price`. One coupon left: discounted at simple
// interest over the remaining share of the period; more: each coupon and the redemption
// discounted over e + k periods; the accrued coupon c * A/E is subtracted.
int calc_price(SecurityCalc* calc);

// Above this many coupons the sums of discount factors are taken in closed form: adding one
// term per coupon rounds no better than the powers do.
constexpr double GEOMETRIC_TERMS_MIN = 4096;

// Where v = 1/(1 + yield/frequency) rounds to 1 the yield still moves the sums by k^2 q / 2
// relative to them; up to this many coupons that stays below 2^-36 and the terms are added
// one by one as for any short bond, beyond it the sums are taken in closed form in q.
constexpr double UNIT_DISCOUNT_TERMS_MAX = 131072;

// Where a better-conditioned form replaces the direct one: only if the two part by more than
// this relative amount, so that results the direct form gives well keep their digits.
constexpr double PARTING_BOUND = 0x1p-36;

// Whether the sums over n coupons at discount factor v are taken in closed form.
inline bool closed_form_sums(double n, double v) {
    return n > GEOMETRIC_TERMS_MIN && (v != 1 || n > UNIT_DISCOUNT_TERMS_MAX);
}

// Sums over j = 0 .. k - 1 of v^j and of j·v^j, from q = ln v:
// (1 - v^k)/(1 - v) and v(1 - v^k)/(1 - v)^2 - k·v^k/(1 - v); k and k(k - 1)/2 for q = 0.
void geometric_sums(double q, double k, double* s0, double* s1);

// The sum of j·v^j again, from its direct value s1, where |k q| < 1 makes the direct form's
// two terms some 2/|k q| times their difference: by a form that does not cancel. Elsewhere s1.
double settled_index_sum(double q, double k, double s1);

// Whether a better-conditioned value parts from the direct one by more than PARTING_BOUND.
bool parts(double settled, double direct);

// v^x by pow_or_raise, or e^(x q) with q = ln v taken from the yield where x is so large
// that the rounding of v itself (a relative 2^-53, x times over) parts the two by more than
// 2^-36.
double discount_power(double v, double x, double q);

// YIELD: the yield for `price`, into `yield`. One coupon left: the closed form that inverts
// calc_price's; more: solve_rate from 0.1 on yield_price_fn. CALC_FAILED when it finds none.
int calc_yield(SecurityCalc* calc);

// The solver's function for YIELD, with the SecurityCalc as context: at s->rate, the price
// less the given `price` and its derivative in the yield. Writes the rate into `yield`.
// Returns 0, or CALC_DEGENERATE for a rate at or below the degenerate bound.
int yield_price_fn(RateSolver* s);

// DURATION, MDURATION: the Macaulay duration in years for `yield`, into `duration` (MDURATION
// divides by 1 + yield/frequency itself).
int calc_duration(SecurityCalc* calc);
