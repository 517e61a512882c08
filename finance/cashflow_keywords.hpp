#pragma once
// Keywords computed inline: rate conversion (EFFECT, NOMINAL), growth under a schedule of
// rates (FVSCHEDULE), straight-line loan interest (ISPMT), periodic cash flows (MIRR, NPV),
// the number of annuity periods (NPER), fractional prices (DOLLARDE, DOLLARFR) and treasury
// bills (TBILLEQ, TBILLPRICE, TBILLYIELD). Arguments follow finance/arguments.hpp; a result
// that is not finite is a failed computation.
#include <cstdint>

#include "frame/host_records.hpp"

// EFFECT(nominal rate, periods per year n >= 1) = (1 + r/n)^n - 1; r/n <= -1 fails.
int finance_effect(CallRecord* call, double* result, int32_t argc);

// NOMINAL(effective rate, periods per year n >= 1) = n((1 + r)^(1/n) - 1); r <= -1 fails.
int finance_nominal(CallRecord* call, double* result, int32_t argc);

// FVSCHEDULE(principal, rate, ...) = principal (1 + rate_1) (1 + rate_2) ..., in order.
int finance_fvschedule(CallRecord* call, double* result, int32_t argc);

// ISPMT(rate > 0, period >= 1, nper >= 1, pv) = -pv rate (nper - period) / nper.
int finance_ispmt(CallRecord* call, double* result, int32_t argc);

// MIRR(flow_1, ..., flow_m, finance rate > 0, reinvestment rate > 0): modified internal rate
// of return; fails without a negative flow or when the flows' values do not have a positive
// ratio. The rates are read first (the last argument first), then the flows from the last.
int finance_mirr(CallRecord* call, double* result, int32_t argc);

// NPER(rate > 0, pmt, pv [, fv = 0 [, type = 0]]): periods of an annuity; type 1 pays at the
// start of each period, any other integer at the end. Fails when no positive solution exists.
int finance_nper(CallRecord* call, double* result, int32_t argc);

// NPV(rate > 0, flow_1, ...) = sum of flow_i / (1 + rate)^i; the flows are read from the last.
int finance_npv(CallRecord* call, double* result, int32_t argc);

// DOLLARDE(price in fraction notation, denominator >= 1): 1.02 in sixteenths is 1.125.
// DOLLARFR(decimal price, denominator >= 1): the inverse. Prices of magnitude 2^31 or more fail.
int finance_dollarde(CallRecord* call, double* result, int32_t argc);
int finance_dollarfr(CallRecord* call, double* result, int32_t argc);

// Treasury bills; settlement and maturity are day numbers used only through their difference.
// TBILLEQ(settlement > 0, maturity > 0, discount > 0): bond-equivalent yield; a settlement not
// before maturity rejects the maturity.
// TBILLPRICE(settlement > 0, maturity > 0, discount > 0): price per 100 face value.
// TBILLYIELD(settlement > 0, maturity > 0, price > 0): yield; a settlement not before maturity
// rejects the maturity.
int finance_tbilleq(CallRecord* call, double* result, int32_t argc);
int finance_tbillprice(CallRecord* call, double* result, int32_t argc);
int finance_tbillyield(CallRecord* call, double* result, int32_t argc);
