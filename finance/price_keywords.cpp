/*
 * Reads the arguments of PRICE, YIELD, DURATION and MDURATION into a per-call CouponSecurity and
 * hands its SecurityCalc to the matching calculation routine. Each handler first points the calc
 * at the record's own dates and basis. It then reads the arguments in order through a
 * SecurityFrame, and the first read that returns true ends the chain, so the handler returns the
 * frame's status. frame.finish passes the routine's status and its result field back to the call.
 * MDURATION is derived from DURATION's result by dividing it by the growth factor.
 */
#include "finance/price_keywords.hpp"

#include "finance/calendar.hpp"
#include "finance/price_yield.hpp"
#include "finance/security_frame.hpp"

namespace {

// The records of one call: settlement and maturity dates, the coupon day-count record.
struct CouponSecurity {
    SecurityCalc calc;
    DateRec settlement;
    DateRec maturity;
    BasisRec basis;
};

// The calc routines reach the records only through these pointers, so this must run before any of
// them is called.
void point_records(CouponSecurity* r) {
    r->calc.settlement = &r->settlement;
    r->calc.maturity = &r->maturity;
    r->calc.basis = &r->basis;
}

// DURATION and MDURATION: the same arguments, up to the basis set-up.
bool read_duration(SecurityFrame* frame, CouponSecurity* r) {
    return frame->date(2, &r->settlement) || frame->date(3, &r->maturity) ||
           frame->positive(4, &r->calc.rate) || frame->amount(5, &r->calc.yield) ||
           frame->frequency(6, &r->basis) || frame->coupon_setup(7, &r->basis);
}

}  // namespace

int finance_price(CallRecord* call, double* result, int32_t argc) {
    CouponSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (frame.date(2, &r.settlement) || frame.date(3, &r.maturity) ||
        frame.positive(4, &r.calc.rate) || frame.amount(5, &r.calc.yield) ||
        frame.positive(6, &r.calc.redemption) || frame.frequency(7, &r.basis) ||
        frame.coupon_setup(8, &r.basis))
        return frame.status;
    return frame.finish(calc_price(&r.calc), &r.calc.price);
}

int finance_yield(CallRecord* call, double* result, int32_t argc) {
    CouponSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (frame.date(2, &r.settlement) || frame.date(3, &r.maturity) ||
        frame.positive(4, &r.calc.rate) || frame.positive(5, &r.calc.price) ||
        frame.positive(6, &r.calc.redemption) || frame.frequency(7, &r.basis) ||
        frame.coupon_setup(8, &r.basis))
        return frame.status;
    return frame.finish(calc_yield(&r.calc), &r.calc.yield);
}

int finance_duration(CallRecord* call, double* result, int32_t argc) {
    CouponSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (read_duration(&frame, &r)) return frame.status;
    return frame.finish(calc_duration(&r.calc), &r.calc.duration);
}

int finance_mduration(CallRecord* call, double* result, int32_t argc) {
    CouponSecurity r{};
    point_records(&r);
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_IN_ORDER_OR_ZERO, {}, 0};
    if (read_duration(&frame, &r)) return frame.status;

    // With the frequency as given: a growth factor at or near 0 has no modified duration.
    const double q = r.calc.yield / r.basis.frequency + 1;
    // The raw frequency is used here, not the one clamped to at least 1 that the calc routines
    // use. For example, a yield of -2 with frequency 2 gives q = 0, which is refused before
    // calc_duration runs.
    if (q < DEGENERATE_GROWTH) return frame.in.failed();

    int status = calc_duration(&r.calc);
    // This is computed before the status is looked at, and finish receives both.
    double modified = r.calc.duration / q;
    return frame.finish(status, &modified);
}
