#pragma once
// The coupon keywords: questions about the coupon period that contains settlement, on the
// schedule anchored on maturity. All take settlement, maturity, frequency (1, 2, 4, 6 or 12)
// and an optional day-count basis (absent: 30/360; missing: ACTUAL).
//   COUPDAYBS   days from the coupon date on or before settlement to settlement (A)
//   COUPDAYS    days of the coupon period: nominal 360 or 365 over the frequency, for ACTUAL
//               the actual days from the coupon date on or before settlement to the next
//   COUPDAYSNC  days from settlement to the next coupon date (DSC)
//   COUPNCD     the next coupon date, as a host day number
//   COUPNUM     coupon dates after settlement up to and including maturity
//   COUPPCD     the coupon date on or before settlement, as a host day number
// Maturity before settlement is refused; equal dates give 0 for COUPDAYS, COUPDAYSNC and
// COUPNUM and are refused by the other three.
#include <cstdint>

#include "finance/schedule.hpp"
#include "frame/host_records.hpp"

int finance_coupdaybs(CallRecord* call, double* result, int32_t argc);
int finance_coupdays(CallRecord* call, double* result, int32_t argc);
int finance_coupdaysnc(CallRecord* call, double* result, int32_t argc);
int finance_coupncd(CallRecord* call, double* result, int32_t argc);
int finance_coupnum(CallRecord* call, double* result, int32_t argc);
int finance_couppcd(CallRecord* call, double* result, int32_t argc);

// The calculations on a located settlement: `date` is settlement, `maturity` the anchor, both
// with only `jdn` set (the routines complete them); `basis` set up for coupons.
double calc_coupdaybs(CouponLoc* loc);
double calc_coupdays(CouponLoc* loc);  // MISSING_VALUE for a basis code outside 0 to 4
double calc_coupdaysnc(CouponLoc* loc);
double calc_coupnum(CouponLoc* loc);
// The next and the previous coupon date (pointers into the CouponLoc); null when the schedule
// is refused, and COUPPCD's null for settlement equal to maturity.
DateRec* calc_coupncd(CouponLoc* loc);
DateRec* calc_couppcd(CouponLoc* loc);
