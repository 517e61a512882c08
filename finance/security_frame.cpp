/*
 * Reads and checks a security keyword's arguments for its handler, and holds each keyword kind's
 * date-order table. A date reader records the date's pointer in `dates` by position. It then runs
 * only the rules whose `after` is that position, skipping any rule whose other date is not yet
 * recorded. A reader or rule that ends the call leaves its status in `status` through stop.
 */
#include "finance/security_frame.hpp"

#include <cstdint>

#include "finance/schedule.hpp"

// Fields in order are after, earlier, later, flagged and equal: {3, 2, 3, 3, ...} runs once
// position 3 is read, compares it with 2 and flags 3.
const DateOrder DATE_ORDER_IN_ORDER_OR_ZERO = {1, {{3, 2, 3, 3, DATES_EQUAL_GIVE_ZERO}}};
const DateOrder DATE_ORDER_STRICTLY_AFTER = {1, {{3, 2, 3, 3, DATES_EQUAL_ARE_BROKEN}}};
const DateOrder DATE_ORDER_ACCRINT = {1, {{4, 2, 4, 4, DATES_EQUAL_GIVE_ZERO}}};
const DateOrder DATE_ORDER_PRICEMAT = {2,
                                       {{3, 2, 3, 3, DATES_EQUAL_ARE_BROKEN},
                                        {4, 4, 3, 4, DATES_EQUAL_GIVE_ZERO}}};
const DateOrder DATE_ORDER_YIELDMAT = {2,
                                       {{4, 2, 3, 3, DATES_EQUAL_GIVE_ZERO},
                                        {4, 4, 3, 4, DATES_EQUAL_GIVE_ZERO}}};
const DateOrder DATE_ORDER_ODD_FIRST = {3,
                                        {{5, 4, 2, 4, DATES_EQUAL_GIVE_ZERO},
                                         {5, 2, 5, 5, DATES_EQUAL_GIVE_ZERO},
                                         {5, 5, 3, 5, DATES_EQUAL_GIVE_ZERO}}};
const DateOrder DATE_ORDER_ODD_LAST = {2,
                                       {{4, 2, 3, 3, DATES_EQUAL_GIVE_ZERO},
                                        {4, 4, 2, 4, DATES_EQUAL_GIVE_ZERO}}};

bool SecurityFrame::stop(int s) {
    // Zero is a reader's success, so the call goes on and `status` keeps its value.
    if (s == 0) return false;
    status = s;
    return true;
}

bool SecurityFrame::date(int32_t position, DateRec* date) {
    // Null, missing, above 2147483647 and the fraction test are those of a whole number; there
    // is no lower bound (a value below the 32-bit range fails the fraction test).
    int32_t host_day = 0;
    if (stop(in.whole(position, INT32_MIN, &host_day))) return true;
    date->jdn = jdn_of_host_day(host_day);
    // The handler's DateRec itself is kept, so it must outlive the frame. A position outside
    // 0..MAX_POSITION is read but never compared.
    if (position >= 0 && position <= MAX_POSITION) dates[position] = date;

    for (int32_t r = 0; order != nullptr && r < order->count; ++r) {
        const DateOrderRule& rule = order->rules[r];
        // Rules run in table order, and the first one broken or giving equal dates ends the call.
        // With PRICEMAT, the first rule runs as maturity (3) is read, the second only once issue
        // (4) is.
        if (rule.after != position) continue;
        const DateRec* earlier = dates[rule.earlier];
        const DateRec* later = dates[rule.later];
        if (earlier == nullptr || later == nullptr) continue;  // a rule waits for both dates
        if (later->jdn < earlier->jdn ||
            (later->jdn == earlier->jdn && rule.equal == DATES_EQUAL_ARE_BROKEN))
            return stop(in.reject(rule.flagged));
        // Equal dates under DATES_EQUAL_GIVE_ZERO end the call as a success, so the handler
        // returns 0.0 at once.
        if (later->jdn == earlier->jdn) {
            *in.result = 0.0;
            status = 0;
            return true;
        }
    }
    return false;
}

bool SecurityFrame::positive(int32_t position, double* x) {
    if (stop(in.number(position, x))) return true;
    if (*x <= 0) return stop(in.reject(position));
    return false;
}

bool SecurityFrame::amount(int32_t position, double* x) { return stop(in.number(position, x)); }

bool SecurityFrame::frequency(int32_t position, BasisRec* basis) {
    int32_t f = 0;
    if (stop(in.whole(position, 1, &f))) return true;
    // Any other frequency has no month count: the schedule would step by a meaningless marker.
    if (f != 1 && f != 2 && f != 4 && f != 6 && f != 12) return stop(in.reject(position));
    basis->frequency = f;
    return false;
}

bool SecurityFrame::coupon_setup(int32_t basis_position, BasisRec* basis) {
    basis->plus_one_day = 0;
    basis->step_unit = STEP_UNIT_MONTHS;
    // Months per period need only the frequency already stored. The period days also need the
    // basis code, so they are set after the basis is read.
    set_months_per_period(basis);
    if (stop(in.basis(basis_position, &basis->basis_code))) return true;
    set_period_days(basis);
    return false;
}

bool SecurityFrame::annual_setup(int32_t basis_position, int32_t plus_one_day, BasisRec* basis,
                                 bool only_when_given) {
    basis->plus_one_day = plus_one_day;
    basis->frequency = 1;
    basis->step_unit = STEP_UNIT_YEARS;
    basis->months_per_period = 12;
    // The fixed yearly fields are set before this return, so an absent basis still leaves them
    // filled.
    if (only_when_given && !in.present(basis_position)) return false;
    if (stop(in.basis(basis_position, &basis->basis_code))) return true;
    set_period_days(basis);
    return false;
}

int SecurityFrame::finish(int calc_status, const double* value) {
    // *value is read only on success.
    if (calc_status == 0) return in.deliver(*value);
    if (calc_status == FIRST_COUPON_OFF_SCHEDULE) return in.reject(5);
    return in.failed();
}
