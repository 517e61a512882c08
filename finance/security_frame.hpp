#pragma once
// The frame of the date-based FINANCE keywords (accrued interest, coupon dates and counts,
// price, yield and duration, discount and at-maturity securities, odd periods, year fractions,
// accounting-period depreciation): the record through which a handler hands its inputs to the
// calculation and gets the result back, the readers of dates, amounts and the coupon
// frequency, the rules for dates given out of order, the two set-ups of the day-count record
// and the mapping of a calculation's status onto the call.
//
// A handler, in outline:
//
//   int finance_yearfrac(CallRecord* call, double* result, int32_t argc) {
//       SecurityCalc calc{};
//       DateRec start{}, end{};
//       BasisRec basis{};
//       calc.settlement = &start; calc.maturity = &end; calc.basis = &basis;
//       SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
//       if (frame.date(2, &start) || frame.date(3, &end) || frame.annual_setup(4, 1, &basis))
//           return frame.status;
//       *result = MISSING_VALUE;
//       return frame.finish(calc_yearfrac(&calc), &calc.year_frac);
//   }
//
// Every reader returns true when the call ends there: it has then stored the result
// (MISSING_VALUE with the argument flagged, or 0.0 for dates that the keyword's rule makes
// equal) and left the handler's status in `status`. These handlers write nothing to the log.
#include <cstdint>

#include "finance/arguments.hpp"
#include "finance/calendar.hpp"
#include "finance/rate_solver.hpp"
#include "frame/host_records.hpp"

// Statuses of the calculation routines besides 0 (CALC_FAILED, no finite answer, comes with
// the rate solver).
constexpr int CALC_DEGENERATE = 2;                  // 1 + yield/frequency below 1.0536712127723509e-8
constexpr int FIRST_COUPON_OFF_SCHEDULE = 1234567;  // first coupon not on the maturity's schedule

// One call's inputs and results of a security keyword. Dates point at the handler's DateRecs
// (only `jdn` written by the handler; the routine completes them), `basis` at its BasisRec.
// A keyword uses only the fields it names; the rest stay zero.
struct SecurityCalc {
    DateRec* settlement;      // settlement; YEARFRAC's first date
    DateRec* issue;           // issue date
    DateRec* maturity;        // maturity; ACCRINTM's settlement; YEARFRAC's second date
    DateRec* first_coupon;    // ODDFPRICE, ODDFYIELD
    DateRec* last_interest;   // ODDLPRICE, ODDLYIELD
    DateRec* first_interest;  // ACCRINT
    double investment;        // amount invested (RECEIVED)
    double received;          // RECEIVED's result
    double discount;          // discount rate given to PRICEDISC, RECEIVED; YIELDDISC's result
    double discount_price;    // PRICEDISC's result; price given to YIELDDISC; DISC's result
    double rate;              // annual coupon or interest rate; INTRATE's result
    double yield;             // annual yield given; YIELD, ODDFYIELD, ODDLYIELD, YIELDMAT result
    double redemption;        // redemption value per 100 of face value
    double odd_first_price;   // ODDFPRICE's result; price given to ODDFYIELD
    double odd_last_price;    // ODDLPRICE's result; price given to ODDLYIELD
    double price;             // PRICE's result; price to YIELD, DISC; INTRATE's investment;
                              // ACCRINT's par value
    double maturity_price;    // PRICEMAT's result; price given to YIELDMAT
    double duration;          // Macaulay duration (DURATION, MDURATION)
    BasisRec* basis;          // the call's day-count record
    double year_frac;         // settlement to maturity in years; ACCRINTM and YEARFRAC result
    double accrued;           // ACCRINT's result
    double remaining_periods; // odd last period: periods from settlement to maturity
    double accrued_periods;   // odd last period: periods from the last interest date to settlement
    double odd_periods;       // odd last period: periods from the last interest date to maturity
    double accrued_ratio;     // A/E; odd first period: quasi-periods from issue to settlement
    double remaining_ratio;   // DSC/E
    double first_period_ratio;  // odd first period: its length in quasi-coupon periods
    double remaining_days;    // E - A
    double period_days;       // E
    double accrued_days;      // A
    double coupon_count;      // N, coupons payable from settlement (odd first: first coupon)
    double quasi_count;       // odd first period: quasi-periods from settlement to first coupon
};

// What equal dates do under a date-order rule.
constexpr int32_t DATES_EQUAL_GIVE_ZERO = 0;   // the call ends: result 0.0, status 0
constexpr int32_t DATES_EQUAL_ARE_BROKEN = 1;  // the rule is broken

// One rule: the date at `later` may not come before the date at `earlier` (nor equal it, when
// `equal` is DATES_EQUAL_ARE_BROKEN). It runs as soon as the argument at `after` has passed
// its checks; a broken rule flags `flagged` with STATUS_INVALID_ARG.
struct DateOrderRule {
    int32_t after;
    int32_t earlier;
    int32_t later;
    int32_t flagged;
    int32_t equal;
};

// A keyword's rules, run in order; each rule's breach is tested before its equality.
struct DateOrder {
    int32_t count;
    DateOrderRule rules[3];
};

// The date-order table, one row per kind of keyword (positions count the keyword as 1).
// DISC, DURATION, INTRATE, MDURATION, PRICE, PRICEDISC, RECEIVED, YIELD, YIELDDISC, COUPDAYS,
// COUPDAYSNC, COUPNUM; YEARFRAC; ACCRINTM: the date at 3 before the date at 2 flags 3; equal
// dates give 0.0.
extern const DateOrder DATE_ORDER_IN_ORDER_OR_ZERO;
// COUPDAYBS, COUPNCD, COUPPCD: maturity (3) not after settlement (2) flags 3.
extern const DateOrder DATE_ORDER_STRICTLY_AFTER;
// ACCRINT: settlement (4) before issue (2) flags 4; equal gives 0.0. The first interest date
// (3) is compared with nothing.
extern const DateOrder DATE_ORDER_ACCRINT;
// PRICEMAT: maturity (3) not after settlement (2) flags 3, before the issue date is read; then
// issue (4) after maturity flags 4, issue equal to maturity gives 0.0.
extern const DateOrder DATE_ORDER_PRICEMAT;
// YIELDMAT, once the issue date (4) is read: maturity (3) before settlement (2) flags 3, equal
// gives 0.0; then issue after maturity flags 4, equal gives 0.0.
extern const DateOrder DATE_ORDER_YIELDMAT;
// ODDFPRICE, ODDFYIELD, once the first coupon (5) is read: settlement (2) before issue (4)
// flags 4; first coupon before settlement flags 5; maturity (3) before first coupon flags 5;
// each equal pair gives 0.0.
extern const DateOrder DATE_ORDER_ODD_FIRST;
// ODDLPRICE, ODDLYIELD, once the last interest date (4) is read: maturity (3) before settlement
// (2) flags 3; settlement before last interest flags 4; each equal pair gives 0.0.
extern const DateOrder DATE_ORDER_ODD_LAST;

// Julian day number of a host day number (day 0 = 1 January 1960).
inline int64_t jdn_of_host_day(int32_t host_day) { return int64_t{host_day} + JDN_HOST_DAY_ZERO; }

// The readers and set-ups of one call; a small value on the handler's stack.
struct SecurityFrame {
    static constexpr int32_t MAX_POSITION = 10;

    FinanceArgs in;                          // call, result, argument count
    const DateOrder* order;                  // the keyword's date-order rules
    const DateRec* dates[MAX_POSITION + 1];  // the dates read so far, by position
    int status;                              // the handler's status once a reader ends the call

    // A date: a null value is invalid, a missing one (every NaN, both infinities) missing;
    // above 2147483647, or further than 1e-12 of its magnitude from its truncation toward zero
    // to 32 bits (so below -2147483648 too), invalid. The truncation t gives date->jdn =
    // t + 2436935. Then runs the rules of `order` that wait for this position.
    bool date(int32_t position, DateRec* date);

    // A positive amount: null invalid, missing missing, 0 or below invalid.
    bool positive(int32_t position, double* x);

    // An amount with no domain test: null invalid, missing missing.
    bool amount(int32_t position, double* x);

    // The coupon frequency, as a date is read and then at least 1; only the frequencies the
    // coupon schedule knows (1, 2, 4, 6, 12) are accepted, every other one is invalid. Stored
    // as basis->frequency.
    bool frequency(int32_t position, BasisRec* basis);

    // Coupon set-up, right after the frequency: plus_one_day 0, step by months, months per
    // period from the frequency, the basis at `basis_position` (absent: 30/360; refused: that
    // argument flagged, invalid), then the nominal period days.
    bool coupon_setup(int32_t basis_position, BasisRec* basis);

    // Annual set-up, after the last value argument: `plus_one_day` as given, frequency 1, step
    // by years, 12 months per period, the basis at `basis_position`, the nominal period days.
    // With `only_when_given` (ACCRINTM) the basis is read and the period days set only when
    // the call reaches `basis_position`; otherwise basis_code and nominal_days stay 0.
    bool annual_setup(int32_t basis_position, int32_t plus_one_day, BasisRec* basis,
                      bool only_when_given = false);

    // The calculation's status onto the call: 0 stores *value (a value that is not finite is
    // a failed computation) and returns 0; FIRST_COUPON_OFF_SCHEDULE flags the first coupon
    // date (argument 5); any other status is a failed computation (MISSING_VALUE,
    // STATUS_INVALID_ARG, nothing flagged).
    int finish(int calc_status, const double* value);

    // Ends the call with `s` when s is nonzero (a reader's status); false otherwise.
    bool stop(int s);
};
