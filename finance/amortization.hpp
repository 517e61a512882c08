#pragma once
// Depreciation by accounting period: an asset bought on the purchase date for `cost`, whose
// first accounting period ends on the first period end date and later periods are whole years.
// Period 0 runs from purchase to the first period end and is prorated by the year fraction y0
// between the two dates (under ACTUAL over the length of the purchase year).
//   AMORLINC(cost > 0, purchase, first end, 0 <= salvage <= cost, period >= 0, rate > 0
//            [, basis]): linear, cost * rate a year; period 0 gives y0 * cost * rate, later
//            periods the yearly amount until cost - salvage is written off, then 0. Dates that
//            are the same count every period one later. 30/360 never adds a day for a first
//            period ending on the 31st.
//   AMORDEGRC(cost > 0, purchase, first end, salvage >= 0, period >= 0, 0 < rate < 0.5
//            [, basis]): degressive, each year rate times a coefficient (1.5 up to a life
//            1/rate of 4 years, 2 up to 6, 2.5 beyond) of the book value, the last two periods
//            of the life taking one half and then all of what remains; every amount rounded
//            half away from zero to a whole number. Lives under 3 years give 0; equal dates
//            give 0 at once.
// A first period end before the purchase is refused (argument 4); ACT/360 is refused
// (argument 8). Absent basis: 30/360; missing: ACTUAL.
#include <cstdint>

#include "finance/calendar.hpp"
#include "frame/host_records.hpp"

// One call's inputs and result. Dates point at the handler's DateRecs (only `jdn` written by
// the handler; the routine completes them), `basis` at its BasisRec.
struct DepreciationCalc {
    DateRec* purchase;
    DateRec* first_period_end;
    BasisRec* basis;
    int32_t period;  // 0 is the first, short period
    double cost;
    double salvage;
    double rate;     // per year
    double result;   // the depreciation of `period`
};

int finance_amordegrc(CallRecord* call, double* result, int32_t argc);
int finance_amorlinc(CallRecord* call, double* result, int32_t argc);

// Write `result` and return 0; they set the rule bytes of `basis` that their first period
// needs. Lives longer than any period, up to an infinite one (a rate of the smallest double),
// and costs beyond the 32-bit range are computed as they are; AMORDEGRC walks its years in
// runs of equal amounts, and returns CALC_FAILED for a walk of more than 2^22 steps among
// amounts beyond the 32-bit range, or one as long that ends in the last two years with such
// an amount. A result that is not finite (a cost times rate beyond
// the largest double) is left for the handler to refuse.
int calc_amordegrc(DepreciationCalc* calc);
int calc_amorlinc(DepreciationCalc* calc);
