/*
 * Answers the six coupon keywords through one shared handler, coupon_keyword. It points a zeroed
 * CouponLoc at local settlement, maturity and basis records and fills them through a SecurityFrame
 * under the keyword's date-order rule. It then runs a per-keyword routine and hands the status and
 * value to frame.finish. Each calc_ routine first completes both dates from their day numbers and
 * then asks locate_coupon for the period, except calc_coupnum, which counts coupons directly.
 */
#include "finance/coupon_keywords.hpp"

#include <cstring>

#include "finance/arguments.hpp"
#include "finance/security_frame.hpp"
#include "frame/host_services.hpp"

namespace {

// The routines complete the handler's own dates, which CouponLoc carries as read-only.
void complete_dates(CouponLoc* loc) {
    date_from_jdn(const_cast<DateRec*>(loc->date));
    date_from_jdn(const_cast<DateRec*>(loc->maturity));
}

// Completes the dates and sets the request before locating. `count` points into the same loc, so
// it is read only after locate_coupon has filled it; a nonzero locate status gives MISSING_VALUE
// instead.
double located_count(CouponLoc* loc, uint32_t request, const double* count) {
    complete_dates(loc);
    loc->request = request;
    if (locate_coupon(loc) != 0) return MISSING_VALUE;
    return *count;
}

// A coupon date as the host's day number; the host's missing value (a date it cannot hold)
// is a failed computation.
int coupon_date_value(const DateRec* date, double* value) {
    // A null date is how calc_coupncd and calc_couppcd report a refused schedule, or settlement
    // equal to maturity for COUPPCD.
    if (date == nullptr) return CALC_FAILED;
    *value = host_date_from_mdy(static_cast<double>(date->month), static_cast<double>(date->day),
                                static_cast<double>(date->year));
    return is_missing(*value) ? CALC_FAILED : 0;
}

using CouponValue = int (*)(CouponLoc* loc, double* value);

// The count routines always report status 0, so a MISSING_VALUE count goes to frame.finish as the
// value and not as a failed status.
int value_coupdaybs(CouponLoc* loc, double* value) { *value = calc_coupdaybs(loc); return 0; }
int value_coupdays(CouponLoc* loc, double* value) { *value = calc_coupdays(loc); return 0; }
int value_coupdaysnc(CouponLoc* loc, double* value) { *value = calc_coupdaysnc(loc); return 0; }
int value_coupnum(CouponLoc* loc, double* value) { *value = calc_coupnum(loc); return 0; }
int value_coupncd(CouponLoc* loc, double* value) { return coupon_date_value(calc_coupncd(loc), value); }
int value_couppcd(CouponLoc* loc, double* value) { return coupon_date_value(calc_couppcd(loc), value); }

// The six handlers differ only in their date-order rule and their routine.
int coupon_keyword(CallRecord* call, double* result, int32_t argc, const DateOrder* order,
                   CouponValue routine) {
    CouponLoc loc;
    // Zeroing first means every CouponLoc field not set below, such as request and the located
    // results, starts at 0.
    std::memset(&loc, 0, sizeof loc);
    DateRec settlement{}, maturity{};
    BasisRec basis{};
    loc.date = &settlement;
    loc.maturity = &maturity;
    loc.basis = &basis;

    SecurityFrame frame{{call, result, argc}, order, {}, 0};
    // The reads stop at the first that fails, and its status is returned with no routine run.
    // Frequency is read before coupon_setup, which works on the same basis record.
    if (frame.date(2, &settlement) || frame.date(3, &maturity) || frame.frequency(4, &basis) ||
        frame.coupon_setup(5, &basis))
        return frame.status;

    // A routine that fails without writing its value still leaves MISSING_VALUE for finish.
    double value = MISSING_VALUE;
    int status = routine(&loc, &value);
    return frame.finish(status, &value);
}

}  // namespace

double calc_coupdaybs(CouponLoc* loc) {
    return located_count(loc, COUPON_REQUEST_DAYS_FROM_PREV, &loc->days_from_prev);
}

double calc_coupdays(CouponLoc* loc) {
    const BasisRec* basis = loc->basis;
    // Nominal bases need no located period. For example, a frequency of 2 under 30/360 gives 360 /
    // 2 = 180 days, while ACTUAL counts the located period's days.
    switch (basis->basis_code) {
    case BASIS_30_360:
    case BASIS_ACT_360:
    case BASIS_EU30_360:
        return 360.0 / basis->frequency;
    case BASIS_ACT_365:
        return 365.0 / basis->frequency;
    case BASIS_ACTUAL:
        return located_count(loc, COUPON_REQUEST_DAYS_OF_PERIOD, &loc->days_of_period);
    default:
        return MISSING_VALUE;
    }
}

double calc_coupdaysnc(CouponLoc* loc) {
    return located_count(loc, COUPON_REQUEST_DAYS_TO_NEXT, &loc->days_to_next);
}

double calc_coupnum(CouponLoc* loc) {
    complete_dates(loc);
    return count_coupons(loc->date, loc->maturity, loc->basis);
}

DateRec* calc_coupncd(CouponLoc* loc) {
    complete_dates(loc);
    // The request is set to 0 before locating, so a value left by an earlier request on this loc
    // is not reused.
    loc->request = 0;
    if (locate_coupon(loc) != 0) return nullptr;
    return loc->next;
}

DateRec* calc_couppcd(CouponLoc* loc) {
    complete_dates(loc);
    // With settlement on maturity there is no previous coupon date to return, so COUPPCD refuses
    // equal dates.
    if (loc->date->jdn == loc->maturity->jdn) return nullptr;
    loc->request = 0;
    if (locate_coupon(loc) != 0) return nullptr;
    return loc->prev;
}

int finance_coupdaybs(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_STRICTLY_AFTER, value_coupdaybs);
}

int finance_coupdays(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_IN_ORDER_OR_ZERO, value_coupdays);
}

int finance_coupdaysnc(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_IN_ORDER_OR_ZERO, value_coupdaysnc);
}

int finance_coupncd(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_STRICTLY_AFTER, value_coupncd);
}

int finance_coupnum(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_IN_ORDER_OR_ZERO, value_coupnum);
}

int finance_couppcd(CallRecord* call, double* result, int32_t argc) {
    return coupon_keyword(call, result, argc, &DATE_ORDER_STRICTLY_AFTER, value_couppcd);
}
