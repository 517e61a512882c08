/*
 * Each keyword handler builds a DiscountSecurity on the stack, points its SecurityCalc at the
 * sibling records, and reads its arguments through a SecurityFrame whose date-order rule is chosen
 * per keyword. It then passes the calc to the matching calc_ routine and lets frame.finish deliver
 * that routine's result field. The calc_ routines first complete each date from its jdn, then take
 * year fractions and apply a closed formula. Where an intermediate product or quotient can
 * overflow while the result cannot, they retry with the arithmetic reordered.
 */
#include "finance/discount_keywords.hpp"

#include <cmath>

#include "finance/calendar.hpp"
#include "frame/elementary_math.hpp"

namespace {

// The records of one call: up to three dates and the annual day-count record.
struct DiscountSecurity {
    // calc holds pointers into the four members below once point_records has run, so a copy of a
    // DiscountSecurity would still point into the original.
    SecurityCalc calc;
    DateRec settlement;
    DateRec maturity;
    DateRec issue;
    BasisRec basis;
};

void point_records(DiscountSecurity* r) {
    r->calc.settlement = &r->settlement;
    r->calc.maturity = &r->maturity;
    r->calc.issue = &r->issue;
    r->calc.basis = &r->basis;
}

// The five keywords with settlement, maturity and two positive amounts (positions 4 and 5).
bool read_two_amounts(SecurityFrame* frame, DiscountSecurity* r, double* first, double* second) {
    // Each reader returns true on failure, so the first rejected argument stops the chain and
    // leaves its status in frame.status; the basis is the optional sixth argument.
    return frame->date(2, &r->settlement) || frame->date(3, &r->maturity) ||
           frame->positive(4, first) || frame->positive(5, second) ||
           frame->annual_setup(6, 1, &r->basis);
}

// The year fraction from settlement to maturity.
double settlement_to_maturity(SecurityCalc* calc) {
    // Both dates carry only their jdn until date_from_jdn fills in the rest, which year_fraction
    // needs.
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    return year_fraction(calc->settlement, calc->maturity, calc->basis);
}

}  // namespace

int calc_disc(SecurityCalc* calc) {
    double y = settlement_to_maturity(calc);
    calc->year_frac = y;
    // The redemption test guards the division for any caller other than finance_disc, which
    // already requires a positive redemption.
    if (y <= 0 || calc->redemption == 0) return CALC_FAILED;
    // Price 98, redemption 100, half a year: (100 - 98) / 100 / 0.5 = 0.04.
    calc->discount_price = (calc->redemption - calc->price) / calc->redemption / y;
    return 0;
}

int calc_intrate(SecurityCalc* calc) {
    double y = settlement_to_maturity(calc);
    calc->year_frac = y;
    if (y <= 0) return CALC_FAILED;
    // Investment 95, redemption 100, a quarter year: 5 / 95 / 0.25 ≈ 0.2105.
    calc->rate = (calc->redemption - calc->price) / calc->price / y;
    // An investment near the smallest doubles makes the quotient overflow where the rate, its
    // share per year, does not.
    if (!std::isfinite(calc->rate)) calc->rate = (calc->redemption - calc->price) / y / calc->price;
    return 0;
}

int calc_received(SecurityCalc* calc) {
    // Set before the year fraction is taken, since year_fraction reads it from the basis.
    calc->basis->leap_years_full = 1;
    double y = settlement_to_maturity(calc);
    double d = calc->discount * y;
    double divisor = std::fabs(1 - d);
    // The bound is tested by multiplication so the test itself cannot overflow. For d = 1 the
    // divisor is 0 and any positive investment fails. Discount 0.05 over 2 years gives d = 0.1, a
    // divisor of 0.9 and investment / 0.9.
    if (divisor < 1 && calc->investment > divisor * DBL_MAX_VALUE) return CALC_FAILED;
    // The bound uses |1 - d|, but the quotient keeps its sign, so a d above 1 gives a negative
    // amount.
    calc->received = calc->investment / (1 - d);
    // A discount near the largest doubles makes d overflow and the amount come out as -0:
    // investment/(1 − discount·y) is (investment/discount)/(1/discount − y).
    if (std::isinf(d)) calc->received = (calc->investment / calc->discount) / (1 / calc->discount - y);
    return 0;
}

int calc_pricedisc(SecurityCalc* calc) {
    double y = settlement_to_maturity(calc);
    // No case fails here. Discount 0.05 over half a year with redemption 100 gives (1 - 0.025) *
    // 100 = 97.5.
    calc->discount_price = (1 - calc->discount * y) * calc->redemption;
    // discount·y, or its product with the redemption, can overflow where the price does not.
    if (!std::isfinite(calc->discount_price))
        calc->discount_price = calc->redemption - calc->discount * (y * calc->redemption);
    // The second retry multiplies discount by redemption first.
    if (!std::isfinite(calc->discount_price))
        calc->discount_price = calc->redemption - calc->discount * calc->redemption * y;
    return 0;
}

int calc_yielddisc(SecurityCalc* calc) {
    double y = settlement_to_maturity(calc);
    // Only an exact 0 is refused, where calc_disc and calc_intrate also refuse a negative
    // fraction.
    if (y == 0) return CALC_FAILED;
    calc->discount = (calc->redemption - calc->discount_price) / calc->discount_price / y;
    // A price near the smallest doubles makes the quotient overflow where the yield does not.
    if (!std::isfinite(calc->discount))
        calc->discount = (calc->redemption - calc->discount_price) / y / calc->discount_price;
    return 0;
}

int calc_pricemat(SecurityCalc* calc) {
    date_from_jdn(calc->issue);
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    // b runs from issue to maturity, s from settlement to maturity, and a from issue to
    // settlement. With rate 0.06, yield 0.05, b = 1 and s = a = 0.5, the price is 106 / 1.025 - 3
    // ≈ 100.41.
    double b = year_fraction(calc->issue, calc->maturity, calc->basis);
    double s = year_fraction(calc->settlement, calc->maturity, calc->basis);
    double a = year_fraction(calc->issue, calc->settlement, calc->basis);
    double q = s * calc->yield + 1;
    // The yield is read as a plain amount of any sign, so yield = -1/s makes the divisor 0.
    if (q == 0) return CALC_FAILED;
    calc->maturity_price = (b * calc->rate * 100 + 100) / q - a * calc->rate * 100;
    return 0;
}

int calc_yieldmat(SecurityCalc* calc) {
    date_from_jdn(calc->issue);
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    double b = year_fraction(calc->issue, calc->maturity, calc->basis);
    double s = year_fraction(calc->settlement, calc->maturity, calc->basis);
    double a = year_fraction(calc->issue, calc->settlement, calc->basis);
    // The rate is divided by the basis's frequency before the interest for the spans a and b is
    // added.
    double r = calc->rate / calc->basis->frequency;
    double d = a * r * 100 + calc->maturity_price;
    if (d == 0 || s == 0) return CALC_FAILED;
    calc->yield = ((100 + r * b * 100) / d - 1) / s;
    return 0;
}

int finance_disc(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (read_two_amounts(&frame, &r, &r.calc.price, &r.calc.redemption)) return frame.status;
    // A maturity on the 31st adds no day under 30/360.
    r.basis.no_plus_one = 1;
    return frame.finish(calc_disc(&r.calc), &r.calc.discount_price);
}

int finance_intrate(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (read_two_amounts(&frame, &r, &r.calc.price, &r.calc.redemption)) return frame.status;
    return frame.finish(calc_intrate(&r.calc), &r.calc.rate);
}

int finance_received(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    // RECEIVED takes the investment at position 4 and the discount at position 5.
    if (read_two_amounts(&frame, &r, &r.calc.investment, &r.calc.discount)) return frame.status;
    return frame.finish(calc_received(&r.calc), &r.calc.received);
}

int finance_pricedisc(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    // Here position 4 is the discount and position 5 the redemption.
    if (read_two_amounts(&frame, &r, &r.calc.discount, &r.calc.redemption)) return frame.status;
    return frame.finish(calc_pricedisc(&r.calc), &r.calc.discount_price);
}

int finance_yielddisc(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    // The price is read into discount_price, and calc_yielddisc writes the yield into discount.
    if (read_two_amounts(&frame, &r, &r.calc.discount_price, &r.calc.redemption))
        return frame.status;
    return frame.finish(calc_yielddisc(&r.calc), &r.calc.discount);
}

int finance_pricemat(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_PRICEMAT, {}, 0};
    // Three dates come first (settlement, maturity, issue), then the rate, then the yield, which
    // is not required to be positive.
    if (frame.date(2, &r.settlement) || frame.date(3, &r.maturity) || frame.date(4, &r.issue) ||
        frame.positive(5, &r.calc.rate) || frame.amount(6, &r.calc.yield) ||
        frame.annual_setup(7, 1, &r.basis))
        return frame.status;
    return frame.finish(calc_pricemat(&r.calc), &r.calc.maturity_price);
}

int finance_yieldmat(CallRecord* call, double* result, int32_t argc) {
    DiscountSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_YIELDMAT, {}, 0};
    if (frame.date(2, &r.settlement) || frame.date(3, &r.maturity) || frame.date(4, &r.issue) ||
        frame.positive(5, &r.calc.rate) || frame.positive(6, &r.calc.maturity_price) ||
        frame.annual_setup(7, 1, &r.basis))
        return frame.status;
    return frame.finish(calc_yieldmat(&r.calc), &r.calc.yield);
}
