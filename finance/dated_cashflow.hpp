#pragma once
// XNPV and XIRR: cash flows on arbitrary days, discounted to the day of the first flow in
// argument order with years of 365 days: flow i counts as v_i (1 + rate)^-((d_i - d_0)/365).
// The dates need not be in order. Both handlers copy the flows into two work-pool arrays
// described by a DatedFlows record and give them back before they return.
#include <cstdint>

#include "finance/rate_solver.hpp"
#include "frame/host_records.hpp"

struct DatedFlows {
    int32_t count;        // m, the number of value/date pairs
    double* values;       // v_0 ... v_{m-1}, in argument order (work pool)
    int64_t* days;        // d_0 ... d_{m-1}, Julian day numbers (work pool)
    double guess;         // XIRR: the guess argument
    int32_t guess_given;  // XIRR: 1 when the guess is present
    double rate;          // XNPV: the rate argument; XIRR: the rate found
    double sum;           // XNPV: the net present value
};

// XNPV(rate, v_1 ... v_m, d_1 ... d_m): the values, then their dates in the same order; the
// count must be even. An odd count returns 1 with nothing read, flagged or written. The rate
// (any value) is read first, then each value before its date; a date is a whole host day
// number. A refused array returns STATUS_NO_MEMORY with the result untouched. No pair, or a
// sum that is not finite, is a failed computation.
int finance_xnpv(CallRecord* call, double* result, int32_t argc);

// XIRR(v_1 ... v_m, d_1 ... d_m [, guess]): the guess is present when the count is even, and
// is read first. A computation that finds no rate stores MISSING_VALUE and returns 0 with
// numbered message 321 (no rate found) or 322 (the flows allow none) of set 744; at a call
// site whose call_context is 0x48, 0x58, 0x68 or 0x88 the failures are counted in site_state
// and only the first five issue their message, the sixth message 323 instead, later ones none.
int finance_xirr(CallRecord* call, double* result, int32_t argc);

// sum = v_0 + sum over i >= 1 of v_i (1/(1 + rate))^((d_i - d_0)/365); returns 0.
int xnpv_sum(DatedFlows* flows);

// The rate at which the discounted sum vanishes, by the rate solver from the guess (0 when
// none), then from -0.9, then from the rate that carries the earliest flow onto the latest
// (flows below 1.053671212772351e-8 in magnitude left out). 0 with `rate` written,
// CALC_FAILED, or CALC_DEGENERATE when no pair, no flow large enough or a single day leaves
// no third start.
int calc_xirr(DatedFlows* flows);

// The solver's callback: f = sum v_i (1+r)^-t_i, df/dr, and residual_scale = the largest
// discounted term in magnitude. Returns 0.
int xirr_npv_fn(RateSolver* s);
