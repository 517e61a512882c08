#pragma once
// Argument readers of the FINANCE keyword handlers. Every handler reads its arguments through
// these, strictly in increasing position, and stops at the first one that fails: the reader
// has then stored MISSING_VALUE, flagged that argument and chosen the status, and the handler
// returns that status unchanged. Argument numbers count from 1, the keyword being argument 1.
//
//   // ISPMT: rate > 0, period and nper whole numbers >= 1, pv.
//   int finance_ispmt(CallRecord* call, double* result, int32_t argc) {
//       FinanceArgs in{call, result, argc};
//       double rate, pv;
//       int32_t period, nper;
//       if (int s = in.number(2, &rate)) return s;
//       if (rate <= 0) return in.reject(2);
//       if (int s = in.whole(3, 1, &period)) return s;
//       ...
//       return in.deliver(x);
//   }
//
// A text where a number is expected (every position but the keyword and the basis) is
// rejected with STATUS_INVALID_ARG.
//
// Statuses: STATUS_MISSING_ARG when the value is missing (every NaN and both infinities),
// STATUS_INVALID_ARG for everything else; the dispatcher folds both to STATUS_INVALID_ARG.
#include <cstdint>

#include "frame/host_records.hpp"

// Day-count basis: code 0 to 4. How each one counts days and years is the calendar's.
using DayCountBasis = int;
constexpr DayCountBasis BASIS_30_360 = 0;    // "30/360": 30-day months, 360-day year (US)
constexpr DayCountBasis BASIS_ACTUAL = 1;    // "ACTUAL": actual days, actual years
constexpr DayCountBasis BASIS_ACT_360 = 2;   // "ACT/360"
constexpr DayCountBasis BASIS_ACT_365 = 3;   // "ACT/365"
constexpr DayCountBasis BASIS_EU30_360 = 4;  // "EU30/360": 30-day months, European rule

struct DayCountBasisName {
    int64_t code;
    const char* name;  // zero-terminated; null closes the table
};
// The five names in code order, closed by a row with a null name.
extern const DayCountBasisName day_count_basis_names[6];

// Reads the optional day-count basis at `position` (always the keyword's last argument).
// Returns 0 when it is absent (basis left as it was: the caller's zeroed default, 30/360) or
// acceptable, 1 when not. A number is truncated toward zero (2.7 is ACT/360; a missing value
// is ACTUAL); a text names the basis in any case, with blanks anywhere ("a c t / 3 6 0").
// It flags nothing: the handler rejects the argument (FinanceArgs::basis does both).
int finance_read_basis(int argc, CallRecord* call, int position, int* basis);

// True when argument j came as a text: every numeric reader rejects it (STATUS_INVALID_ARG).
bool finance_arg_is_text(CallRecord* call, int32_t j);

// Payment timing: only type 1 means payment at the start of each period; every other accepted
// value (0, 2, -5, ...) means payment at the end.
inline bool paid_at_start(int32_t type) { return type == 1; }

// The readers of one call. A small value made on the handler's stack.
struct FinanceArgs {
    CallRecord* call;
    double* result;
    int32_t argc;

    // True when the call has an argument at position j.
    bool present(int32_t j) const { return argc >= j; }

    // Rejects argument j with STATUS_INVALID_ARG (a domain or relation test of the handler).
    int reject(int32_t j) const;

    // Required number: a null value pointer is STATUS_INVALID_ARG, a missing value
    // STATUS_MISSING_ARG; any other value is stored unchanged in *x.
    int number(int32_t j, double* x) const;

    // Required whole number, at least `minimum`: null and missing as for number(); then a value
    // above 2147483647 fails, the value is truncated toward zero to 32 bits and fails when it
    // differs from that by more than 1e-12 of its magnitude (so 3.0000000000001 is 3 and
    // 2.9999999999999 fails), and the integer must be at least `minimum`.
    int whole(int32_t j, int32_t minimum, int32_t* i) const;

    // Optional number: absent, null or missing gives `fallback`; a present value is used
    // unchanged. The handler tests a present value itself where its keyword asks.
    int optional(int32_t j, double fallback, double* x) const;

    // Optional number that is required once the count reaches it: absent gives `fallback`;
    // present, it is read as number() (null and missing are rejected).
    int required_if_present(int32_t j, double fallback, double* x) const;

    // Optional exact integer: absent, null or missing gives `fallback`; a present value must
    // equal its own 32-bit truncation exactly (no tolerance), else it is rejected.
    int optional_exact(int32_t j, int32_t fallback, int32_t* i) const;

    // Payment timing ("type") of the annuity keywords: optional_exact with fallback 0, and an
    // integer above 1 is rejected too. Zero and negative integers are accepted.
    int timing(int32_t j, int32_t* type) const;

    // Payment timing without the upper bound (NPER): any exact integer is accepted.
    int timing_unbounded(int32_t j, int32_t* type) const;

    // Day-count basis at position j (the keyword's last argument), by finance_read_basis;
    // an unacceptable basis is rejected with STATUS_INVALID_ARG. Absent leaves *basis as is.
    int basis(int32_t j, DayCountBasis* basis) const;

    // The outcome of a computation: a finite x is stored and 0 returned; a NaN or an infinity
    // is a failed computation (MISSING_VALUE, STATUS_INVALID_ARG, nothing flagged).
    int deliver(double x) const;

    // A failed computation: MISSING_VALUE, STATUS_INVALID_ARG, nothing flagged.
    int failed() const;
};
