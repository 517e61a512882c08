#pragma once
// Price, yield and duration of coupon securities, amounts per 100 of face value:
//   PRICE(settlement, maturity, rate > 0, yield, redemption > 0, frequency [, basis])
//   YIELD(settlement, maturity, rate > 0, price > 0, redemption > 0, frequency [, basis])
//   DURATION(settlement, maturity, rate > 0, yield, frequency [, basis])
//   MDURATION(settlement, maturity, rate > 0, yield, frequency [, basis])
// The frequency is 1, 2, 4, 6 or 12; an absent basis is 30/360, a missing one ACTUAL.
// Maturity before settlement is refused; equal dates give 0 without reading further.
// MDURATION is DURATION over 1 + yield/frequency, refused (nothing flagged) when that is
// below 1.053671212772351e-8.
#include <cstdint>

#include "frame/host_records.hpp"

int finance_price(CallRecord* call, double* result, int32_t argc);
int finance_yield(CallRecord* call, double* result, int32_t argc);
int finance_duration(CallRecord* call, double* result, int32_t argc);
int finance_mduration(CallRecord* call, double* result, int32_t argc);
