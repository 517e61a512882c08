#pragma once
// Fixtures the finance unit tests build dates, bases and coupon locations with.
#include <cstdint>

#include <gtest/gtest.h>

#include "finance/calendar.hpp"
#include "finance/schedule.hpp"

namespace finance_test {

// A date record from its Julian day number, its calendar fields filled in.
inline DateRec from_jdn(int64_t jdn) {
    DateRec date{};
    date.jdn = jdn;
    date_from_jdn(&date);
    return date;
}

inline DateRec ymd(int y, int m, int d) { return from_jdn(jdn_from_date(d, m, y)); }
inline DateRec host_day(int64_t t) { return from_jdn(t + JDN_HOST_DAY_ZERO); }

// A basis that steps by months, as a coupon schedule does: the months per period and the
// nominal days of the frequency and basis code.
inline BasisRec coupon_basis(int frequency, int basis_code) {
    BasisRec basis{};
    basis.frequency = frequency;
    basis.step_unit = STEP_UNIT_MONTHS;
    set_months_per_period(&basis);
    basis.basis_code = basis_code;
    set_period_days(&basis);
    return basis;
}

// Fills *loc in place: the record points into itself and must not be copied.
inline void locate(CouponLoc* loc, const DateRec* date, const DateRec* maturity, BasisRec* basis,
                   uint32_t request = 0) {
    *loc = CouponLoc{};
    loc->date = date;
    loc->maturity = maturity;
    loc->basis = basis;
    loc->request = request;
    EXPECT_EQ(locate_coupon(loc), 0);
}

}  // namespace finance_test
