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

// Sums over j = 0 .. k - 1 of v^j and of j·v^j, from q = ln v (v != 1):
// (1 - v^k)/(1 - v) and v(1 - v^k)/(1 - v)^2 - k·v^k/(1 - v).
void geometric_sums(double q, double k, double* s0, double* s1);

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
