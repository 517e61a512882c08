#pragma once
// Interest accrued and the year fraction between two dates.
//   ACCRINT(issue, first interest, settlement, rate > 0, par > 0, frequency [, basis]):
//     par * rate / frequency times the span issue..settlement in quasi-coupon periods of the
//     schedule through the first interest date; settlement before issue is refused, equal
//     dates give 0.
//   ACCRINTM(issue, settlement, rate > 0, par > 0 [, basis]): par * rate * the year fraction
//     issue..settlement (30/360 without the plus-one day).
//   YEARFRAC(start, end [, basis]): the year fraction start..end (30/360 adds a day when the
//     end is the 31st; ACTUAL averages the lengths of the years the span touches).
// Absent basis: 30/360; missing: ACTUAL.
#include <cstdint>

#include "finance/security_frame.hpp"
#include "frame/host_records.hpp"

int finance_accrint(CallRecord* call, double* result, int32_t argc);
int finance_accrintm(CallRecord* call, double* result, int32_t argc);
int finance_yearfrac(CallRecord* call, double* result, int32_t argc);

// Writes `accrued`; 0, or CALC_FAILED when the schedule gives no span.
int calc_accrint(SecurityCalc* calc);
// Write `year_frac` (issue..maturity, settlement..maturity); CALC_FAILED when it is negative.
int calc_accrintm(SecurityCalc* calc);
int calc_yearfrac(SecurityCalc* calc);
