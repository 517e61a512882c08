#pragma once
// Coupon securities with an odd first or an odd last period, amounts per 100 of face value:
//   ODDFPRICE(settlement, maturity, issue, first coupon, rate > 0, yield, redemption > 0,
//             frequency [, basis]): the clean price for a yield.
//   ODDFYIELD(settlement, maturity, issue, first coupon, rate > 0, price, redemption > 0,
//             frequency [, basis]): the yield for a price.
//   ODDLPRICE(settlement, maturity, last interest, rate > 0, yield, redemption > 0,
//             frequency [, basis]): the clean price for a yield.
//   ODDLYIELD(settlement, maturity, last interest, rate > 0, price, redemption > 0,
//             frequency [, basis]): the yield for a price.
// The frequency is 1, 2, 4, 6 or 12; an absent basis is 30/360, a missing one ACTUAL.
// Odd first period: settlement before issue flags the issue; a first coupon before settlement
// or after maturity flags the first coupon; settlement on the issue date, settlement on the
// first coupon and a first coupon on maturity give 0 without reading further. The first
// coupon must be a date of the schedule anchored on maturity, else it is flagged.
// Odd last period: maturity before settlement flags maturity, settlement before the last
// interest date flags that date; equal dates give 0 without reading further.
//
// The calculation routines take the call's SecurityCalc with only `jdn` set in its dates (they
// complete them) and `basis` set up for coupons, and return 0 with the result in its field,
// CALC_DEGENERATE (a growth factor below 1.053671212772351e-8), CALC_FAILED (no finite answer,
// or no yield found) or FIRST_COUPON_OFF_SCHEDULE.
#include <cstdint>

#include "finance/rate_solver.hpp"
#include "finance/security_frame.hpp"
#include "frame/host_records.hpp"

// ODDFPRICE: from `settlement`, `maturity`, `issue`, `first_coupon`, `rate`, `yield` and
// `redemption`, the clean price into `odd_first_price`. Writes the schedule quantities:
// `accrued_ratio` (quasi-coupon periods from issue to settlement), `first_period_ratio` (the
// odd period's length in quasi-coupon periods, below 1 when short, above when long),
// `quasi_count` (quasi-coupon dates from settlement up to the first coupon), `remaining_ratio`
// (DSC/E of settlement on the maturity's schedule) and `coupon_count` (coupons after the
// first). The first coupon, rate/frequency × 100 × first_period_ratio, is discounted over
// e = quasi_count + remaining_ratio periods, each later coupon and the redemption over e + k,
// and the coupon accrued in the odd period is subtracted.
int calc_oddfprice(SecurityCalc* calc);

// ODDFYIELD: the yield at which calc_oddfprice's price equals `odd_first_price`, into `yield`,
// by solve_rate from 0.1. CALC_FAILED when the solver finds none.
int calc_oddfyield(SecurityCalc* calc);

// The solver's function for ODDFYIELD, with the SecurityCalc as context: at s->rate the price
// less `odd_first_price`, and its derivative in the yield. Writes the rate into `yield`.
// Returns 0, or CALC_DEGENERATE for a rate whose growth factor is below the bound.
int oddf_price_fn(RateSolver* s);

// ODDLPRICE: from `settlement`, `maturity`, `last_interest`, `rate`, `yield` and `redemption`,
// the clean price into `odd_last_price`: the redemption with the odd period's coupon,
// discounted at simple interest over the periods left, less the coupon accrued since the last
// interest date. Writes `accrued_periods` (periods from the last interest date to settlement,
// stepped on that date's own schedule), `odd_periods` (last interest date to maturity) and
// `remaining_periods` (settlement to maturity), both on the maturity's schedule. ACT/360 and
// ACT/365 are counted as ACTUAL (the BasisRec's code is changed for the call).
int calc_oddlprice(SecurityCalc* calc);

// ODDLYIELD: the yield for `odd_last_price`, into `yield`, the exact inverse of
// calc_oddlprice. CALC_FAILED when the accrued coupon and the price add up to 0 or no period
// is left.
int calc_oddlyield(SecurityCalc* calc);

int finance_oddfprice(CallRecord* call, double* result, int32_t argc);
int finance_oddfyield(CallRecord* call, double* result, int32_t argc);
int finance_oddlprice(CallRecord* call, double* result, int32_t argc);
int finance_oddlyield(CallRecord* call, double* result, int32_t argc);
