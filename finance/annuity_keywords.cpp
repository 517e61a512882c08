// FINANCE handlers of the annuity keywords: each reads its row of arguments into a zeroed
// AnnuityCalc and hands it to its calculation routine (finance/annuity.hpp).
#include <cstdint>

#include "finance/annuity.hpp"
#include "finance/arguments.hpp"

namespace {

// A rate that must be positive (every annuity keyword but PV and RATE).
int read_positive_rate(const FinanceArgs& in, int32_t j, double* rate) {
    if (int s = in.number(j, rate)) return s;
    if (*rate <= 0) return in.reject(j);
    return 0;
}

// IPMT and PPMT share their arguments: rate, period, nper, pv, fv, type.
int read_period_split(const FinanceArgs& in, AnnuityCalc* a) {
    if (int s = read_positive_rate(in, 2, &a->rate)) return s;
    if (int s = in.whole(3, 1, &a->period)) return s;
    if (int s = in.whole(4, 1, &a->nper)) return s;
    if (a->period > a->nper) return in.reject(3);
    if (int s = in.number(5, &a->pv)) return s;
    if (int s = in.optional(6, 0.0, &a->fv)) return s;
    return in.timing(7, &a->type);
}

}  // namespace

int finance_fv(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = read_positive_rate(in, 2, &a.rate)) return s;
    if (int s = in.whole(3, 1, &a.nper)) return s;
    // pmt: a null value is rejected, a missing one stands for no payments.
    if (finance_arg_is_text(call, 4)) return in.reject(4);
    const double* pmt = call_number(call, 4);
    if (pmt == nullptr) return in.reject(4);
    bool pmt_missing = is_missing(*pmt);
    a.pmt = pmt_missing ? 0.0 : *pmt;
    // pv (kept in fv): missing stands for 0, unless pmt was missing too.
    if (in.present(5) && finance_arg_is_text(call, 5)) return in.reject(5);
    const double* pv = in.present(5) ? call_number(call, 5) : nullptr;
    if (pv != nullptr) {
        if (!is_missing(*pv)) a.fv = *pv;
        else if (pmt_missing) return in.reject(5);
    }
    if (int s = in.timing(6, &a.type)) return s;
    if (calc_fv(&a) != 0) return in.failed();
    return in.deliver(a.fv_result);
}

int finance_pv(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = in.number(2, &a.rate)) return s;
    if (a.rate <= -1) return in.reject(2);
    if (int s = in.whole(3, 1, &a.nper)) return s;
    if (int s = in.number(4, &a.pmt)) return s;
    if (int s = in.optional(5, 0.0, &a.fv)) return s;
    if (int s = in.timing(6, &a.type)) return s;
    if (calc_pv(&a) != 0) return in.failed();
    return in.deliver(a.pv_result);
}

int finance_pmt(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = read_positive_rate(in, 2, &a.rate)) return s;
    if (int s = in.whole(3, 1, &a.nper)) return s;
    if (int s = in.number(4, &a.pv)) return s;
    if (int s = in.optional(5, 0.0, &a.fv)) return s;
    if (int s = in.timing(6, &a.type)) return s;
    if (calc_pmt(&a) != 0) return in.failed();
    return in.deliver(a.pmt);
}

int finance_ipmt(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = read_period_split(in, &a)) return s;
    if (calc_ipmt(&a) != 0) return in.failed();
    return in.deliver(a.interest);
}

int finance_ppmt(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = read_period_split(in, &a)) return s;
    if (calc_ppmt(&a) != 0) return in.failed();
    return in.deliver(a.principal);
}

int finance_cumipmt(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    // Any whole nper, start and end, except an end beyond the loan: there is no such period.
    if (int s = read_positive_rate(in, 2, &a.rate)) return s;
    if (int s = in.whole(3, INT32_MIN, &a.nper)) return s;
    if (int s = in.number(4, &a.pv)) return s;
    if (a.pv <= 0) return in.reject(4);
    if (int s = in.whole(5, INT32_MIN, &a.start_period)) return s;
    if (int s = in.whole(6, INT32_MIN, &a.end_period)) return s;
    if (a.end_period > a.nper) return in.reject(6);
    if (int s = in.timing(7, &a.type)) return s;
    if (calc_cumipmt(&a) != 0) return in.failed();
    return in.deliver(a.cum_interest);
}

int finance_cumprinc(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = read_positive_rate(in, 2, &a.rate)) return s;
    if (int s = in.whole(3, 1, &a.nper)) return s;
    if (int s = in.number(4, &a.pv)) return s;
    if (int s = in.whole(5, 1, &a.start_period)) return s;
    if (int s = in.whole(6, 1, &a.end_period)) return s;
    // The type must be an exact integer at once; its upper bound is tested after the range.
    if (int s = in.optional_exact(7, 0, &a.type)) return s;
    if (a.start_period > a.nper) return in.reject(5);
    if (a.end_period > a.nper) return in.reject(6);
    if (a.start_period > a.end_period) return in.reject(5);
    if (a.type > 1) return in.reject(7);
    if (calc_cumprinc(&a) != 0) return in.failed();
    return in.deliver(a.cum_principal);
}

int finance_rate(CallRecord* call, double* result, int argc) {
    FinanceArgs in{call, result, argc};
    AnnuityCalc a{};
    if (int s = in.whole(2, 1, &a.nper)) return s;
    if (int s = in.number(3, &a.pmt)) return s;
    if (int s = in.number(4, &a.pv_result)) return s;
    if (int s = in.optional(5, 0.0, &a.fv)) return s;
    if (int s = in.timing(6, &a.type)) return s;
    if (calc_rate(&a) != 0) return in.failed();
    return in.deliver(a.rate);
}
