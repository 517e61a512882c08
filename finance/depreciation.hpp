#pragma once
// Depreciation keywords: an asset's cost, its salvage value at the end of its life, and its
// life in periods. Each handler reads its arguments by the FINANCE rules (finance/arguments.hpp)
// and computes inline; cost and salvage may have any sign.
#include <cstdint>

#include "frame/host_records.hpp"

// DB(cost, salvage, life, period [, month = 12]): fixed-declining balance with the rate
// 1 - (salvage/cost)^(1/life) rounded to three decimals; the first period has `month` months
// and period life + 1 is the partial last year. A salvage/cost ratio that is negative or not
// finite (cost 0) is a failed computation.
int finance_db(CallRecord* call, double* result, int32_t argc);

// DDB(cost, salvage, life, period [, factor = 2]): declining balance at factor/life per
// period, never below salvage; a factor that is absent, missing or not positive means 2.
int finance_ddb(CallRecord* call, double* result, int32_t argc);

// SLN(cost, salvage, life): straight line, (cost - salvage) / life.
int finance_sln(CallRecord* call, double* result, int32_t argc);

// SYD(cost, salvage, life, period): sum of the years' digits; the period is not tested against
// the life.
int finance_syd(CallRecord* call, double* result, int32_t argc);

// VDB(cost, salvage, life, start, end [, factor = 2 [, no_switch = 1]]): declining balance
// summed over the periods start .. end - 1; with no_switch 0 it switches to straight line once
// that depreciates more. A start after the end gives 0.
int finance_vdb(CallRecord* call, double* result, int32_t argc);
