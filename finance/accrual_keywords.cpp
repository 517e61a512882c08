/*
 * Handlers for ACCRINT, ACCRINTM and YEARFRAC read their arguments through a SecurityFrame, each
 * pointing a SecurityCalc at its own stack DateRecs and BasisRec. Each then runs the matching
 * calc_ routine and passes its status and value to frame.finish. The calc_ routines complete each
 * date from its day number before the day-count routines read it. calc_accrint is the only one
 * that changes the basis's span rule: it sets the rule for its quasi-period fraction and clears it
 * afterwards.
 */
#include "finance/accrual_keywords.hpp"

#include "finance/calendar.hpp"
#include "finance/schedule.hpp"

int calc_accrint(SecurityCalc* calc) {
    // 1.
    date_from_jdn(calc->issue);
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->first_interest);
    BasisRec* basis = calc->basis;

    // 2. 30/360 counts the parts of periods by the span rule, uncapped, for this calculation.
    basis->span_rule = 1;

    // 3.
    double fraction =
        quasi_period_fraction(calc->issue, calc->settlement, calc->first_interest, basis);

    // 4.
    calc->accrued = calc->price * calc->rate / basis->frequency * fraction;

    // 5.
    basis->span_rule = 0;
    // The accrued value is written whatever the fraction is; only the returned status marks a
    // missing fraction as a failure.
    return is_missing(fraction) ? CALC_FAILED : 0;
}

int calc_accrintm(SecurityCalc* calc) {
    date_from_jdn(calc->issue);
    date_from_jdn(calc->maturity);
    calc->year_frac = year_fraction(calc->issue, calc->maturity, calc->basis);
    return calc->year_frac < 0 ? CALC_FAILED : 0;
}

int calc_yearfrac(SecurityCalc* calc) {
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    calc->year_frac = year_fraction(calc->settlement, calc->maturity, calc->basis);
    return calc->year_frac < 0 ? CALC_FAILED : 0;
}

int finance_accrint(CallRecord* call, double* result, int32_t argc) {
    SecurityCalc calc{};
    DateRec issue{}, first_interest{}, settlement{};
    BasisRec basis{};
    calc.issue = &issue;
    calc.first_interest = &first_interest;
    calc.settlement = &settlement;
    calc.basis = &basis;

    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_ACCRINT, {}, 0};
    // The arguments are read in order, and || stops at the first one that fails, so its status is
    // returned and no later argument is read.
    if (frame.date(2, &issue) || frame.date(3, &first_interest) || frame.date(4, &settlement) ||
        frame.positive(5, &calc.rate) || frame.positive(6, &calc.price) ||
        frame.frequency(7, &basis) || frame.coupon_setup(8, &basis))
        return frame.status;

    *result = MISSING_VALUE;
    return frame.finish(calc_accrint(&calc), &calc.accrued);
}

int finance_accrintm(CallRecord* call, double* result, int32_t argc) {
    SecurityCalc calc{};
    DateRec issue{}, settlement{};
    BasisRec basis{};
    calc.issue = &issue;
    // The second date goes into the maturity slot, because calc_accrintm measures issue..maturity.
    calc.maturity = &settlement;
    calc.basis = &basis;

    double par = 0;
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (frame.date(2, &issue) || frame.date(3, &settlement) || frame.positive(4, &calc.rate) ||
        frame.positive(5, &par) || frame.annual_setup(6, 0, &basis, true))
        return frame.status;

    int status = calc_accrintm(&calc);
    // This is computed before the status is looked at; frame.finish receives both the status and
    // the amount.
    double accrued = par * calc.rate * calc.year_frac;
    return frame.finish(status, &accrued);
}

int finance_yearfrac(CallRecord* call, double* result, int32_t argc) {
    SecurityCalc calc{};
    DateRec start{}, end{};
    BasisRec basis{};
    // Start and end fill the settlement and maturity slots that calc_yearfrac reads.
    calc.settlement = &start;
    calc.maturity = &end;
    calc.basis = &basis;

    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (frame.date(2, &start) || frame.date(3, &end) || frame.annual_setup(4, 1, &basis))
        return frame.status;

    *result = MISSING_VALUE;
    return frame.finish(calc_yearfrac(&calc), &calc.year_frac);
}
