#pragma once
// Annuity calculations: one equation
//   pv·(1 + r)^nper + pmt·(1 + r·t)·((1 + r)^nper − 1)/r + fv = 0   (t = 1 when type is 1)
// solved for fv (FV), pv (PV), pmt (PMT) or r (RATE), the split of one payment into interest
// and principal (IPMT, PPMT) and their sums over a range of periods (CUMIPMT, CUMPRINC).
// Money paid out and money received carry opposite signs.
#include <cstdint>

#include "finance/rate_solver.hpp"

struct CallRecord;

// Per-call record of an annuity keyword; the handler zeroes it before reading arguments.
struct AnnuityCalc {
    int32_t nper;          // number of periods
    int32_t period;        // the period asked about (IPMT, PPMT)
    int32_t start_period;  // first period of the range (CUMIPMT, CUMPRINC)
    int32_t end_period;    // last period of the range (CUMIPMT, CUMPRINC)
    int32_t type;          // payment timing; 1 means at the start of each period
    double pmt;            // given to FV, PV, RATE; computed by PMT, IPMT, PPMT, CUMIPMT, CUMPRINC
    double pv;             // present value given to PMT, IPMT, PPMT, CUMIPMT, CUMPRINC
    double fv;             // future value given to PMT, IPMT, PPMT, PV, RATE; FV's present value
    double interest;       // IPMT (also computed by PPMT)
    double rate;           // rate per period; the result of RATE
    double principal;      // PPMT
    double cum_principal;  // CUMPRINC
    double cum_interest;   // CUMIPMT
    double fv_result;      // FV
    double pv_result;      // PV; RATE's present value
    double fv_per_pmt;     // RATE: fv / pmt, for the callback
    double neg_pv_per_pmt; // RATE: −pv / pmt, for the callback
};

// Every routine returns 0 with its result in the field named, or CALC_FAILED when a power of
// 1 + rate would overflow, RATE finds no rate, or the result is not a finite number.

// fv_result from rate, nper, pmt, type and the present value kept in fv.
int calc_fv(AnnuityCalc* a);
// pv_result from rate (> −1; 0 gives the limit −fv − pmt·nper), nper, pmt, fv, type.
int calc_pv(AnnuityCalc* a);
// pmt from rate, nper, pv, fv, type.
int calc_pmt(AnnuityCalc* a);
// interest of `period` (with pmt computed on the way unless period is 1).
int calc_ipmt(AnnuityCalc* a);
// principal of `period` (pmt and interest computed on the way).
int calc_ppmt(AnnuityCalc* a);
// cum_interest over start_period..end_period, with fv taken as 0.
int calc_cumipmt(AnnuityCalc* a);
// cum_principal over start_period..end_period, with fv taken as 0.
int calc_cumprinc(AnnuityCalc* a);
// rate from nper, pmt, fv, type and the present value kept in pv_result.
int calc_rate(AnnuityCalc* a);

// RATE's function of the rate, in logarithmic form, for solve_rate; context is the AnnuityCalc.
int rate_annuity_fn(RateSolver* s);
// RATE's second way: the annuity equation divided by (1 + r)^n, pv + pmt·(1 + r·t)·a(r) +
// fv·(1 + r)^(−n), signed to be positive towards r = -1 (it then falls through its one root
// where the flows change sign once), for solve_rate_by_bisection; its context is the AnnuityCalc.
int rate_annuity_balance_fn(RateSolver* s);

// The FINANCE handlers of the eight keywords.
int finance_fv(CallRecord* call, double* result, int argc);
int finance_pv(CallRecord* call, double* result, int argc);
int finance_pmt(CallRecord* call, double* result, int argc);
int finance_ipmt(CallRecord* call, double* result, int argc);
int finance_ppmt(CallRecord* call, double* result, int argc);
int finance_cumipmt(CallRecord* call, double* result, int argc);
int finance_cumprinc(CallRecord* call, double* result, int argc);
int finance_rate(CallRecord* call, double* result, int argc);
