#pragma once
// Securities without periodic coupons, amounts per 100 of face value; every year fraction is
// YEARFRAC's from settlement (or issue) to maturity, 30/360 adding a day when the end is the
// 31st, ACTUAL averaging the lengths of the years the span touches:
//   DISC(settlement, maturity, price > 0, redemption > 0 [, basis]): the discount rate
//     (redemption - price) / redemption / year fraction; 30/360 without the added day.
//   INTRATE(settlement, maturity, investment > 0, redemption > 0 [, basis]): the interest rate
//     (redemption - investment) / investment / year fraction.
//   RECEIVED(settlement, maturity, investment > 0, discount > 0 [, basis]): the amount at
//     maturity, investment / (1 - discount * year fraction); ACTUAL counts every leap year
//     of the span as 366 days.
//   PRICEDISC(settlement, maturity, discount > 0, redemption > 0 [, basis]): the price
//     (1 - discount * year fraction) * redemption.
//   YIELDDISC(settlement, maturity, price > 0, redemption > 0 [, basis]): the yield
//     (redemption - price) / price / year fraction.
//   PRICEMAT(settlement, maturity, issue, rate > 0, yield [, basis]) and
//   YIELDMAT(settlement, maturity, issue, rate > 0, price > 0 [, basis]): a security paying
//     its interest from issue at maturity, discounted at simple interest from settlement.
// Absent basis: 30/360; missing: ACTUAL. Maturity before settlement is refused and equal dates
// give 0, except PRICEMAT, which refuses equal dates; PRICEMAT and YIELDMAT refuse an issue
// after maturity and give 0 for an issue on it (an issue after settlement is accepted).
// A year fraction of 0 between different dates (30/360 from the 31st to the 1st) is a failed
// computation for DISC, INTRATE, YIELDDISC and YIELDMAT.
#include <cstdint>

#include "finance/security_frame.hpp"
#include "frame/host_records.hpp"

int finance_disc(CallRecord* call, double* result, int32_t argc);
int finance_intrate(CallRecord* call, double* result, int32_t argc);
int finance_received(CallRecord* call, double* result, int32_t argc);
int finance_pricedisc(CallRecord* call, double* result, int32_t argc);
int finance_yielddisc(CallRecord* call, double* result, int32_t argc);
int finance_pricemat(CallRecord* call, double* result, int32_t argc);
int finance_yieldmat(CallRecord* call, double* result, int32_t argc);

// The calculations, on a SecurityCalc whose dates carry only `jdn` (the routines complete
// them) and whose `basis` has the annual set-up. Each writes its result field (DISC:
// `discount_price`; INTRATE: `rate`; RECEIVED: `received`; PRICEDISC: `discount_price`;
// YIELDDISC: `discount`; PRICEMAT: `maturity_price`; YIELDMAT: `yield`) and returns 0, or
// CALC_FAILED for a zero divisor (a year fraction of 0 and the like) or a quotient beyond the
// largest double (RECEIVED). DISC and INTRATE also leave the year fraction in `year_frac`.
// RECEIVED sets the basis's leap_years_full.
int calc_disc(SecurityCalc* calc);
int calc_intrate(SecurityCalc* calc);
int calc_received(SecurityCalc* calc);
int calc_pricedisc(SecurityCalc* calc);
int calc_yielddisc(SecurityCalc* calc);
int calc_pricemat(SecurityCalc* calc);
int calc_yieldmat(SecurityCalc* calc);
