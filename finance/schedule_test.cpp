/*
 * Checks the coupon-schedule routines against hand-worked dates and a brute-force oracle. Most
 * tests build a BasisRec with coupon_setup, make dates with ymd, from_jdn or host_day, and compare
 * the outputs of locate_coupon (through the locate helper), count_coupons, count_quasi_coupons,
 * step_periods, walk_periods and the period fractions. The largest test steps the schedule back
 * from maturity, one call per date, and replays every settlement day against it. Basis codes 0 to
 * 4 are used as 30/360, actual, ACT/360, ACT/365 and EU 30/360, as the expected day counts show.
 */
#include "finance/schedule.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "finance/calendar.hpp"
#include "finance/test_dates.hpp"
#include "frame/host_records.hpp"

namespace {

using finance_test::from_jdn;
using finance_test::host_day;
using finance_test::locate;
using finance_test::ymd;

// The default code 1 is the actual-day basis. For example, code 3 gives E = 365 / 2 = 182.5 in the
// semiannual test.
BasisRec coupon_setup(int frequency, int basis_code = 1) {
    return finance_test::coupon_basis(frequency, basis_code);
}

// Binds rec to r_ once, so an argument such as *step_periods(...) runs once. Besides the fields,
// it checks that jdn agrees with jdn_from_date. The do/while(0) makes the macro a single
// statement.
#define EXPECT_DATE(rec, y, m, d)                   \
    do {                                            \
        const DateRec& r_ = (rec);                  \
        EXPECT_EQ(r_.year, y);                      \
        EXPECT_EQ(r_.month, m);                     \
        EXPECT_EQ(r_.day, d);                       \
        EXPECT_EQ(r_.jdn, jdn_from_date(d, m, y));  \
    } while (0)

// Schedule dates are 15 January and 15 July. From 15 March 2024 (leap year): A = 16 + 29 + 15 =
// 60, DSC = 16 + 30 + 31 + 30 + 15 = 122, and E = 182.
TEST(LocateCoupon, SemiannualMidMonthSchedule) {
    const DateRec m = ymd(2026, 7, 15);
    BasisRec actual = coupon_setup(2, 1), thirty = coupon_setup(2, 0), act365 = coupon_setup(2, 3);

    const DateRec s = ymd(2024, 3, 15);
    CouponLoc loc;
    locate(&loc, &s, &m, &actual, 7);
    EXPECT_DATE(*loc.prev, 2024, 1, 15);
    EXPECT_DATE(*loc.next, 2024, 7, 15);
    EXPECT_EQ(loc.on_date, nullptr);
    EXPECT_EQ(loc.days_from_prev, 60);
    EXPECT_EQ(loc.days_to_next, 122);
    EXPECT_EQ(loc.days_of_period, 182);
    // 30/360 counts whole months: two months back gives 60, four ahead gives 120, and E = 180.
    locate(&loc, &s, &m, &thirty, 7);
    EXPECT_EQ(loc.days_from_prev, 60);
    EXPECT_EQ(loc.days_to_next, 120);
    EXPECT_EQ(loc.days_of_period, 180);
    locate(&loc, &s, &m, &act365, 4);
    EXPECT_EQ(loc.days_of_period, 182.5);

    struct Count { DateRec s; double n; };
    // The dates after settlement up to maturity are July 2024, January 2025, July 2025, January
    // 2026 and July 2026, so the count is 5. From 15 July 2024 that date itself no longer counts,
    // which gives 4, and maturity itself gives 0.
    for (const Count& c : {Count{s, 5}, Count{ymd(2024, 7, 14), 5}, Count{ymd(2024, 7, 15), 4},
                           Count{ymd(2024, 8, 15), 4}, Count{ymd(2025, 1, 15), 3},
                           Count{ymd(2026, 7, 14), 1}, Count{m, 0}})
        EXPECT_EQ(count_coupons(&c.s, &m, &actual), c.n) << c.s.jdn;
}

TEST(LocateCoupon, SettlementOnACouponDate) {
    const DateRec m = ymd(2026, 7, 15);
    BasisRec b = coupon_setup(2, 1);

    // 15 January 2025 is one period after the base date 15 July 2024 of its reference year.
    const DateRec s = ymd(2025, 1, 15);
    CouponLoc plain;
    // With only request 1, prev is the settlement date itself and A is 0.
    locate(&plain, &s, &m, &b, COUPON_REQUEST_DAYS_FROM_PREV);
    ASSERT_NE(plain.on_date, nullptr);
    EXPECT_DATE(*plain.prev, 2025, 1, 15);
    EXPECT_DATE(*plain.on_date, 2025, 1, 15);
    EXPECT_DATE(*plain.next, 2025, 7, 15);
    EXPECT_EQ(plain.days_from_prev, 0);
    CouponLoc period;
    // The E request moves prev back one period. E is then 15 January to 15 July 2025: 16 + 28 + 31
    // + 30 + 31 + 30 + 15 = 181.
    locate(&period, &s, &m, &b, COUPON_REQUEST_DAYS_OF_PERIOD);
    ASSERT_NE(period.on_date, nullptr);
    EXPECT_DATE(*period.prev, 2024, 7, 15);  // one period earlier
    EXPECT_DATE(*period.on_date, 2025, 1, 15);
    EXPECT_DATE(*period.next, 2025, 7, 15);
    EXPECT_EQ(period.days_of_period, 181);   // the period that starts at settlement

    // 15 July 2024 is the base date itself: prev is settlement whatever the request.
    const DateRec base = ymd(2024, 7, 15);
    // Requests 4 and 7 carry the E bit, yet prev stays on settlement. 184 is 15 July 2024 to 15
    // January 2025: 16 + 31 + 30 + 31 + 30 + 31 + 15.
    for (uint32_t request : {0u, 1u, 4u, 7u}) {
        CouponLoc loc;
        locate(&loc, &base, &m, &b, request);
        ASSERT_NE(loc.on_date, nullptr);
        EXPECT_DATE(*loc.prev, 2024, 7, 15);
        EXPECT_DATE(*loc.next, 2025, 1, 15);
        if (request & 1) {
            EXPECT_EQ(loc.days_from_prev, 0);
        }
        if (request & 2) {
            EXPECT_EQ(loc.days_to_next, 184);
        }
        if (request & 4) {
            EXPECT_EQ(loc.days_of_period, 184);
        }
    }
}

TEST(LocateCoupon, MonthEndSchedules) {
    BasisRec b = coupon_setup(2, 1);
    // A maturity on 30 April is a month end: the schedule is 31 October and 30 April.
    const DateRec apr30 = ymd(2026, 4, 30), oct31 = ymd(2025, 10, 31);
    CouponLoc loc;
    locate(&loc, &oct31, &apr30, &b);
    ASSERT_NE(loc.on_date, nullptr);
    EXPECT_DATE(*loc.prev, 2025, 10, 31);
    EXPECT_DATE(*loc.next, 2026, 4, 30);
    const DateRec oct30 = ymd(2025, 10, 30);
    // 30 October is not a month end, so it falls between the 30 April and 31 October coupons.
    locate(&loc, &oct30, &apr30, &b);
    EXPECT_EQ(loc.on_date, nullptr);
    EXPECT_DATE(*loc.prev, 2025, 4, 30);
    EXPECT_DATE(*loc.next, 2025, 10, 31);

    // 31 August: February's coupon is its last day, 29 in leap years.
    const DateRec aug31 = ymd(2027, 8, 31);
    const DateRec s1 = ymd(2024, 1, 10), s2 = ymd(2025, 1, 10);
    CouponLoc leap, common;
    locate(&leap, &s1, &aug31, &b);
    locate(&common, &s2, &aug31, &b);
    EXPECT_DATE(*leap.next, 2024, 2, 29);
    EXPECT_DATE(*common.next, 2025, 2, 28);

    // 28 February 2023 is a month end; located from 28 February 2024 the base date moves to
    // the 29th, past settlement, and the schedule is searched backwards.
    const DateRec feb28 = ymd(2023, 2, 28), s3 = ymd(2024, 2, 28);
    // A = 31 August 2023 to 28 February 2024 = 30 + 31 + 30 + 31 + 31 + 28 = 181. DSC is 1 day to
    // the 29th, and E = 182.
    locate(&loc, &s3, &feb28, &b, 7);
    EXPECT_EQ(loc.on_date, nullptr);
    EXPECT_DATE(*loc.prev, 2023, 8, 31);
    EXPECT_DATE(*loc.next, 2024, 2, 29);
    EXPECT_EQ(loc.days_from_prev, 181);
    EXPECT_EQ(loc.days_to_next, 1);
    EXPECT_EQ(loc.days_of_period, 182);

    // Anchored on the 30th of a 31-day month, not a month end: February falls on its last
    // day and the other months stay on the 30th.
    const DateRec aug30 = ymd(2026, 8, 30), s4 = ymd(2024, 3, 1);
    // Day 30 exceeds February 2024's 29 days, so by the schedule rule prev is the last day. March
    // and later months keep the 30th.
    locate(&loc, &s4, &aug30, &b);
    EXPECT_DATE(*loc.prev, 2024, 2, 29);
    EXPECT_DATE(*loc.next, 2024, 8, 30);
}

// Brute-force oracle: the schedule stepped back period by period from maturity itself.
std::vector<DateRec> schedule_back_from(const DateRec& maturity, int64_t earliest,
                                        const BasisRec* basis) {
    // Each date is stepped from maturity itself rather than from the previous date, so a shortened
    // February day never carries into later dates. EXPECT_NE stands in for ASSERT_NE, which cannot
    // be used in a function returning a value.
    std::vector<DateRec> dates;  // latest first
    for (int k = 0;; --k) {
        DateRec d{};
        EXPECT_NE(step_periods(&d, &maturity, k, basis), nullptr);
        if (d.jdn < earliest) {
            // The one date before earliest is kept, so even the earliest settlement has a prev.
            dates.push_back(d);  // one before the range, for prev
            return dates;
        }
        dates.push_back(d);
    }
}

TEST(CouponSchedule, LocateAndCountsAgreeWithTheScheduleEveryDay) {
    // Maturities on and around month ends and 29 February; every settlement over three years
    // before each; all five frequencies.
    const DateRec maturities[] = {ymd(2028, 2, 29), ymd(2027, 2, 28), ymd(2027, 8, 31),
                                  ymd(2027, 4, 30), ymd(2027, 3, 31), ymd(2027, 8, 30),
                                  ymd(2027, 1, 31), ymd(2027, 7, 15), ymd(2027, 12, 31),
                                  ymd(2027, 5, 29)};
    for (int f : {1, 2, 4, 6, 12}) {
        BasisRec b = coupon_setup(f, 1);
        for (const DateRec& m : maturities) {
            // Three years of 366 days makes the range span at least 36 schedule dates at the
            // monthly frequency.
            const int64_t earliest = m.jdn - 3 * 366;
            const std::vector<DateRec> sched = schedule_back_from(m, earliest, &b);
            for (int64_t j = earliest; j <= m.jdn; ++j) {
                const DateRec s = from_jdn(j);
                SCOPED_TRACE(testing::Message() << "f=" << f << " maturity " << m.year << "-"
                             << m.month << "-" << m.day << " settlement " << s.year << "-"
                             << s.month << "-" << s.day);
                // The schedule is stored latest first, so i also counts the dates strictly after
                // s. Every such date lies in (s, m], since sched[0] is m.
                size_t i = 0;  // first schedule date on or before s
                while (sched[i].jdn > j) ++i;
                ASSERT_LT(i, sched.size());
                const int64_t expected_prev = sched[i].jdn;
                const int64_t expected_next = i > 0 ? sched[i - 1].jdn : -1;
                // Example: if sched[i] equals j with i = 3, there are 3 dates after s, and the
                // quasi count [s, m) is s itself plus 2, giving 3. If sched[i] is before j, the
                // quasi count is i - 1.
                const double after = static_cast<double>(i);  // dates in (s, m]
                // dates in [s, m): those after s, one more when s is on the schedule, less m
                const double quasi = static_cast<double>(sched[i].jdn == j ? i : i - 1);

                // locate is skipped when settlement equals maturity, where next would be -1.
                if (j < m.jdn) {
                    CouponLoc loc;
                    locate(&loc, &s, &m, &b);
                    ASSERT_EQ(loc.prev->jdn, expected_prev);
                    ASSERT_EQ(loc.next->jdn, expected_next);
                    ASSERT_EQ(loc.on_date != nullptr, expected_prev == j);
                    // Compared exactly: the routine under test is expected to give the same
                    // quotient DSC / E in actual days.
                    ASSERT_EQ(fraction_to_next_coupon(&s, &m, &b),
                              expected_prev == j ? 0.0
                                                 : double(expected_next - j) /
                                                       double(expected_next - expected_prev));
                }
                ASSERT_EQ(count_coupons(&s, &m, &b), after);
                ASSERT_EQ(count_quasi_coupons(&s, &m, &b), quasi);
            }
        }
    }
}

TEST(CouponSchedule, CountsAroundFebruaryMonthEnds) {
    // Code 0 is 30/360. The counts depend only on the schedule dates, not on the day count.
    BasisRec b = coupon_setup(2, 0);
    struct Case { int64_t settlement, maturity; double count; };
    const Case cases[] = {
        {23800, 24896, 6},  // 28 Feb 2025 to 29 Feb 2028: 28 Feb 2025 is a coupon date
        {23434, 24530, 7},  // 28 Feb 2024 to 28 Feb 2027: the month-end coupon is 29 Feb 2024
        {23450, 24302, 5},  // 15 Mar 2024 to 15 Jul 2026
    };
    for (const Case& c : cases) {
        const DateRec s = host_day(c.settlement), m = host_day(c.maturity);
        EXPECT_EQ(count_coupons(&s, &m, &b), c.count) << c.settlement;
    }

    BasisRec b2 = coupon_setup(2, 1);
    const DateRec jul2025 = ymd(2025, 7, 15), mar2024 = ymd(2024, 3, 1), jan2024 = ymd(2024, 1, 15);
    // [1 March 2024, 15 July 2025) holds July 2024 and January 2025. Starting on 15 January 2024
    // adds that date, making 3.
    EXPECT_EQ(count_quasi_coupons(&mar2024, &jul2025, &b2), 2);
    EXPECT_EQ(count_quasi_coupons(&jan2024, &jul2025, &b2), 3);
    // 28 Feb 2025 lies before 1 March 2025: [1 Mar 2025, 29 Feb 2028) holds two annual dates.
    BasisRec annual = coupon_setup(1, 1);
    const DateRec mar2025 = ymd(2025, 3, 1), feb2028 = ymd(2028, 2, 29);
    // The anchor 29 February 2028 is a month end, so the earlier dates are 28 February 2027, 2026
    // and 2025. Only 2026 and 2027 fall in the range.
    EXPECT_EQ(count_quasi_coupons(&mar2025, &feb2028, &annual), 2);
}

TEST(CouponSchedule, StepsByTheScheduleRule) {
    BasisRec monthly = coupon_setup(12), semi = coupon_setup(2);
    DateRec out{};
    const DateRec jan31 = ymd(2024, 1, 31);  // a month end: stays on month ends
    EXPECT_DATE(*step_periods(&out, &jan31, 1, &monthly), 2024, 2, 29);
    EXPECT_DATE(*step_periods(&out, &jan31, 2, &monthly), 2024, 3, 31);
    EXPECT_DATE(*step_periods(&out, &jan31, 3, &monthly), 2024, 4, 30);
    EXPECT_DATE(*step_periods(&out, &jan31, -2, &monthly), 2023, 11, 30);
    const DateRec jan30 = ymd(2024, 1, 30);  // not a month end: the 30th where it exists
    // Day 30 is kept while 30 does not exceed the month's length. February 2024 has 29 days, so it
    // gets the 29th.
    EXPECT_DATE(*step_periods(&out, &jan30, 1, &monthly), 2024, 2, 29);
    EXPECT_DATE(*step_periods(&out, &jan30, 2, &monthly), 2024, 3, 30);
    EXPECT_DATE(*step_periods(&out, &jan30, -1, &monthly), 2023, 12, 30);
    EXPECT_DATE(*step_periods(&out, &jan30, 12, &monthly), 2025, 1, 30);
    // -25 semiannual periods is -150 months, twelve and a half years back from January 2024, which
    // lands on July 2011 with the day kept at 30.
    EXPECT_DATE(*step_periods(&out, &jan30, -25, &semi), 2011, 7, 30);
    // A date shortened from its anchor steps from the anchor.
    DateRec apr30 = ymd(2024, 4, 30);
    // anchor_day 31 with month_end clear: the step uses day 31 from the anchor, not the shortened
    // 30, and the output carries anchor_day forward.
    apr30.anchor_day = 31;
    apr30.month_end = 0;
    EXPECT_DATE(*step_periods(&out, &apr30, 1, &monthly), 2024, 5, 31);
    EXPECT_EQ(out.anchor_day, 31);
    // Across the start of the era: 15 November 1 BC to 15 May of year 1.
    const DateRec bc = ymd(-1, 11, 15);
    // The numbering has no year 0, so six months after November of year -1 is May of year 1. 15 +
    // 31 + 31 + 28 + 31 + 30 + 15 = 181 days.
    EXPECT_DATE(*step_periods(&out, &bc, 1, &semi), 1, 5, 15);
    EXPECT_EQ(out.jdn - bc.jdn, 181);
    // A year beyond 32 bits is refused.
    BasisRec annual = coupon_setup(1);
    // About 2147483647 annual steps push the year past INT32_MAX, so the call refuses.
    EXPECT_EQ(step_periods(&out, &jan30, 2147483647, &annual), nullptr);
}

TEST(PeriodFractions, QuasiPeriodsOfAccruedInterest) {
    const DateRec anchor = ymd(2024, 7, 15), issue = ymd(2024, 3, 1);
    BasisRec actual = coupon_setup(2, 1);
    struct Case { DateRec end; double expected; };
    // The periods around issue are 15 January to 15 July 2024 (182 days), then 184 and 181 days. 1
    // March to 1 May is 31 + 30 = 61. 1 March to 15 July is 136. 15 January to 1 March 2025 is 45.
    const Case cases[] = {
        {ymd(2024, 5, 1), 61.0 / 182},
        {ymd(2024, 7, 15), 136.0 / 182},               // the first period counted once
        {ymd(2024, 7, 16), 136.0 / 182 + 1.0 / 184},
        {ymd(2025, 3, 1), 1 + 136.0 / 182 + 45.0 / 181},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(quasi_period_fraction(&issue, &c.end, &anchor, &actual), c.expected);

    BasisRec thirty = coupon_setup(2, 0);
    // With span_rule set to 1 under 30/360, 1 March to 15 July counts 4 × 30 + 14 = 134 over the
    // nominal 180.
    thirty.span_rule = 1;
    EXPECT_DOUBLE_EQ(quasi_period_fraction(&issue, &anchor, &anchor, &thirty), 134.0 / 180);

    // From a schedule date to a later one: whole periods.
    const DateRec jan2024 = ymd(2024, 1, 15), jan2025 = ymd(2025, 1, 15);
    EXPECT_DOUBLE_EQ(quasi_period_fraction(&jan2024, &jan2025, &anchor, &actual), 2.0);
    PeriodWalk walk{};
    walk.from = &jan2024;
    walk.to = &jan2025;
    walk.anchor = &anchor;
    walk.basis = &actual;
    ASSERT_EQ(walk_periods(&walk), 0);
    // Both ends are schedule dates, so both flags are set, with two full periods and no partial
    // ones.
    EXPECT_EQ(walk.flags, WALK_FROM_ON_SCHEDULE | WALK_TO_REACHED);
    EXPECT_EQ(walk.full_count, 2);
    EXPECT_EQ(walk.partial_count, 0);
    EXPECT_EQ(walk.recorded, 2);
    // to_period points at latest because the period ending on `to` is not the first one. That
    // period is also the one recorded last.
    EXPECT_EQ(walk.to_period, &walk.latest);
    EXPECT_EQ(walk.last, &walk.latest);
    EXPECT_DATE(walk.first.start, 2024, 1, 15);
    EXPECT_DATE(walk.first.end, 2024, 7, 15);
    EXPECT_EQ(walk.first.length, 182);
    EXPECT_EQ(walk.latest.length, 184);

    // A long monthly walk steps once per period.
    BasisRec monthly = coupon_setup(12, 0);
    const DateRec from = ymd(1901, 1, 10), to = ymd(2099, 12, 20), monthly_anchor = ymd(2000, 6, 30);
    walk = PeriodWalk{};
    walk.from = &from;
    walk.to = &to;
    walk.anchor = &monthly_anchor;
    walk.basis = &monthly;
    ASSERT_EQ(walk_periods(&walk), 0);
    // The anchor 30 June 2000 is a month end, so the periods end on month ends. The partial
    // periods are the ones holding 10 January 1901 and 20 December 2099.
    EXPECT_EQ(walk.partial_count, 2);
    // From February 1901 to November 2099 inclusive is 198 × 12 + 10 = 2386 months.
    EXPECT_EQ(walk.full_count, 2386);  // periods ending 28 Feb 1901 to 30 Nov 2099
    // The latest period runs to the month end past `to`.
    EXPECT_DATE(walk.latest.end, 2099, 12, 31);
}

TEST(PeriodFractions, PeriodsBetweenAndToNextCoupon) {
    const DateRec m = ymd(2026, 7, 15);
    BasisRec actual = coupon_setup(2, 1), thirty = coupon_setup(2, 0);
    const DateRec jan2024 = ymd(2024, 1, 15), jul2024 = ymd(2024, 7, 15);
    EXPECT_EQ(period_fraction_between(&jan2024, &jul2024, &m, &actual), 1.0);
    const DateRec mar2024 = ymd(2024, 3, 1), mar2025 = ymd(2025, 3, 1), apr2024 = ymd(2024, 4, 1);
    // The actual basis gives the same period-by-period shares as quasi_period_fraction for this
    // span.
    EXPECT_DOUBLE_EQ(period_fraction_between(&mar2024, &mar2025, &m, &actual),
                     136.0 / 182 + 1 + 45.0 / 181);
    // 30/360: period rule, 134 + 180 + 46 days over the nominal 180.
    EXPECT_DOUBLE_EQ(period_fraction_between(&mar2024, &mar2025, &m, &thirty), 2.0);
    // 1 March to 1 April is 31 days within the 182-day period.
    EXPECT_DOUBLE_EQ(period_fraction_between(&mar2024, &apr2024, &m, &actual), 31.0 / 182);

    const DateRec s = ymd(2024, 3, 15);
    EXPECT_DOUBLE_EQ(fraction_to_next_coupon(&s, &m, &actual), 122.0 / 182);
    EXPECT_DOUBLE_EQ(fraction_to_next_coupon(&s, &m, &thirty), 120.0 / 180);
    EXPECT_EQ(fraction_to_next_coupon(&jul2024, &m, &actual), 0.0);

    // ACT/360 and EU30/360 measure against the nominal period.
    BasisRec act360 = coupon_setup(2, 2), eu = coupon_setup(2, 4);
    // ACT/360 divides actual DSC (122) by the nominal 180. EU 30/360 divides 30/360 DSC (120) by
    // the same 180.
    EXPECT_DOUBLE_EQ(fraction_to_next_coupon(&s, &m, &act360), 122.0 / 180);
    EXPECT_DOUBLE_EQ(fraction_to_next_coupon(&s, &m, &eu), 120.0 / 180);
}

TEST(CouponSchedule, UnknownFrequenciesAreRefused) {
    const DateRec s = ymd(2024, 3, 15), m = ymd(2026, 7, 15);
    std::vector<BasisRec> records;
    // None of these frequencies is 1, 2, 4, 6 or 12. 2147483647 is the largest int.
    for (int f : {3, 5, 7, 8, 24, 365, 2147483647}) records.push_back(coupon_setup(f));
    BasisRec forgot_months = coupon_setup(2);
    // A supported frequency is still refused once months_per_period is set to unknown.
    forgot_months.months_per_period = MONTHS_PER_PERIOD_UNKNOWN;
    records.push_back(forgot_months);
    BasisRec no_unit = coupon_setup(2);
    // Setting step_unit to 0 is a unit other than months or years, so the schedule is refused.
    no_unit.step_unit = 0;
    records.push_back(no_unit);
    // A zero-filled record has frequency 0.
    BasisRec zero_frequency{};
    records.push_back(zero_frequency);

    for (BasisRec& b : records) {
        SCOPED_TRACE(b.frequency);
        EXPECT_EQ(schedule_supported(&b), 0);
        CouponLoc loc{};
        loc.date = &s;
        loc.maturity = &m;
        loc.basis = &b;
        // Every request bit is set, so each count must come back as MISSING_VALUE.
        loc.request = 7;
        EXPECT_NE(locate_coupon(&loc), 0);
        EXPECT_TRUE(is_missing(loc.days_from_prev));
        EXPECT_TRUE(is_missing(loc.days_to_next));
        EXPECT_TRUE(is_missing(loc.days_of_period));
        EXPECT_EQ(loc.on_date, nullptr);
        EXPECT_TRUE(is_missing(count_coupons(&s, &m, &b)));
        EXPECT_TRUE(is_missing(count_quasi_coupons(&s, &m, &b)));
        DateRec out{};
        EXPECT_EQ(step_periods(&out, &s, 1, &b), nullptr);
        PeriodWalk walk{};
        walk.from = &s;
        walk.to = &m;
        walk.anchor = &m;
        walk.basis = &b;
        EXPECT_NE(walk_periods(&walk), 0);
        EXPECT_TRUE(is_missing(quasi_period_fraction(&s, &m, &m, &b)));
        EXPECT_TRUE(is_missing(period_fraction_between(&s, &m, &m, &b)));
        EXPECT_TRUE(is_missing(fraction_to_next_coupon(&s, &m, &b)));
    }

    for (int f : {1, 2, 4, 6, 12}) {
        BasisRec b = coupon_setup(f);
        EXPECT_NE(schedule_supported(&b), 0) << f;
    }
    // Built by hand rather than through coupon_setup: years as the step unit with frequency 1 is
    // accepted.
    BasisRec annual{};  // the annual set-up
    annual.frequency = 1;
    annual.step_unit = STEP_UNIT_YEARS;
    annual.months_per_period = 12;
    EXPECT_NE(schedule_supported(&annual), 0);
}

TEST(CouponSchedule, DatesAtTheTopOfTheHostRange) {
    // Host day 2147483647 has a Julian day beyond 32 bits; the schedule still works there.
    const DateRec m = host_day(2147483647);
    for (int f : {1, 2, 12}) {
        BasisRec b = coupon_setup(f, 1);
        const std::vector<DateRec> sched = schedule_back_from(m, m.jdn - 800, &b);
        // Sampled weekly over about 800 days, where each settlement is compared with the oracle's
        // prev and with the count of dates after it.
        for (int64_t j = m.jdn - 800; j < m.jdn; j += 7) {
            const DateRec s = from_jdn(j);
            size_t i = 0;
            while (sched[i].jdn > j) ++i;
            CouponLoc loc;
            locate(&loc, &s, &m, &b);
            ASSERT_EQ(loc.prev->jdn, sched[i].jdn) << f << " " << j;
            ASSERT_EQ(count_coupons(&s, &m, &b), double(i)) << f << " " << j;
        }
        const DateRec s = from_jdn(m.jdn - 800);
        EXPECT_GT(quasi_period_fraction(&s, &m, &m, &b), 0.0);
    }
}

}  // namespace
