#include "finance/calendar.hpp"

#include <cfloat>
#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "finance/test_dates.hpp"

namespace {

constexpr int64_t JDN_UNIX_EPOCH = 2440588;  // 1 January 1970

// Independent civil calendar for years beyond std::chrono's: H. Hinnant's days_from_civil and
// civil_from_days (proleptic Gregorian, astronomical years), in 64 bits.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t y, m, d;
};

Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{m <= 2 ? yoe + era * 400 + 1 : yoe + era * 400, m, d};
}

// Stored years have no year 0: astronomical 0 is stored -1.
int64_t stored_from_astronomical(int64_t y) { return y <= 0 ? y - 1 : y; }

using finance_test::from_jdn;
using finance_test::host_day;
using finance_test::ymd;

TEST(CalendarDates, RoundTripAgreesWithChronoOverItsWholeRange) {
    using namespace std::chrono;
    const sys_days first = year_month_day{year::min(), January, day{1}};
    const sys_days last = year_month_day{year::max(), December, day{31}};
    for (sys_days t = first; t <= last; t += days{1}) {
        const year_month_day c{t};
        const int64_t jdn = t.time_since_epoch().count() + JDN_UNIX_EPOCH;
        const DateRec date = from_jdn(jdn);
        const int64_t y = stored_from_astronomical(int{c.year()});
        const bool last_day = year_month_day_last{c.year(), month_day_last{c.month()}}.day() == c.day();
        if (date.year != y || date.month != int(unsigned{c.month()}) ||
            date.day != int(unsigned{c.day()}) || date.jdn != jdn ||
            date.month_end != int{last_day} || date.anchor_day != date.day ||
            jdn_from_date(date.day, date.month, date.year) != jdn) {
            ADD_FAILURE() << "jdn " << jdn << ": got " << date.year << "-" << date.month << "-"
                          << date.day << " month_end " << date.month_end << ", expected "
                          << y << "-" << unsigned{c.month()} << "-" << unsigned{c.day()};
            return;
        }
    }
}

TEST(CalendarDates, ExactAcrossEveryHostDayNumber) {
    // Both ends of the 32-bit host day range and stretches in between, against the
    // independent civil calendar; consecutive days must stay consecutive.
    const int64_t starts[] = {-2147483648LL, -1000000000LL, -3000000LL, 2000000000LL,
                              2147483647LL - 5000};
    for (int64_t t0 : starts) {
        for (int64_t t = t0; t < t0 + 5000; ++t) {
            const int64_t jdn = t + JDN_HOST_DAY_ZERO;
            const DateRec date = from_jdn(jdn);
            const Civil c = civil_from_days(jdn - JDN_UNIX_EPOCH);
            ASSERT_EQ(date.year, stored_from_astronomical(c.y)) << "host day " << t;
            ASSERT_EQ(date.month, c.m) << "host day " << t;
            ASSERT_EQ(date.day, c.d) << "host day " << t;
            ASSERT_EQ(date.jdn, jdn) << "host day " << t;
            ASSERT_EQ(days_from_civil(c.y, c.m, c.d) + JDN_UNIX_EPOCH, jdn);
        }
    }
    // The top host day: its Julian day leaves 32 bits.
    const DateRec top = host_day(2147483647);
    EXPECT_EQ(top.jdn, 2147483647LL + 2436935);
    EXPECT_GT(top.year, 5000000);
}

TEST(CalendarDates, WorkedDates) {
    struct Case { int64_t jdn; int day, month, year, month_end; };
    const Case cases[] = {
        {JDN_HOST_DAY_ZERO + 0, 1, 1, 1960, 0},
        {JDN_HOST_DAY_ZERO + 59, 29, 2, 1960, 1},
        {JDN_HOST_DAY_ZERO - 3, 29, 12, 1959, 0},
        {0, 24, 11, -4714, 0},              // 24 November 4714 BC
        {1721426, 1, 1, 1, 0},              // 1 January of year 1
        {1721425, 31, 12, -1, 1},           // the day before, in 1 BC
        {1721425 - 306, 29, 2, -1, 1},      // 1 BC is a leap year
        {2299161, 15, 10, 1582, 0},
        {2415079, 28, 2, 1900, 1},          // 1900 is a common year
        {2451604, 29, 2, 2000, 1},
    };
    for (const Case& c : cases) {
        const DateRec d = from_jdn(c.jdn);
        EXPECT_EQ(d.day, c.day) << c.jdn;
        EXPECT_EQ(d.month, c.month) << c.jdn;
        EXPECT_EQ(d.year, c.year) << c.jdn;
        EXPECT_EQ(d.month_end, c.month_end) << c.jdn;
        EXPECT_EQ(d.jdn, c.jdn);
    }
    EXPECT_EQ(jdn_from_date(32, 1, 2024), jdn_from_date(1, 2, 2024));  // day runs over
    EXPECT_EQ(days_in_month(2, 2100), 28);
    EXPECT_EQ(days_in_month(2, 2400), 29);
    EXPECT_EQ(days_in_month(2, -1), 29);
    EXPECT_EQ(days_in_month(2, -4), 28);
    EXPECT_EQ(days_in_month(2, -5), 29);
    EXPECT_EQ(days_in_month(13, 2024), 31);
}

TEST(CalendarDates, CompareBySign) {
    const DateRec a = ymd(2024, 2, 29), b = ymd(2024, 3, 1);
    const DateRec top = host_day(2147483647), bottom = host_day(-2147483648LL);
    EXPECT_EQ(date_compare(&a, &b), 1);
    EXPECT_EQ(date_compare(&a, &a), 2);
    EXPECT_EQ(date_compare(&b, &a), 3);
    EXPECT_EQ(date_compare(&bottom, &top), 1);
    EXPECT_EQ(date_compare(&top, &bottom), 3);
}

TEST(CalendarPeriods, MonthsAndNominalDays) {
    struct Case { int frequency, months; };
    const Case cases[] = {{1, 12}, {2, 6}, {4, 3}, {6, 2}, {12, 1},
                          {3, MONTHS_PER_PERIOD_UNKNOWN}, {5, MONTHS_PER_PERIOD_UNKNOWN},
                          {24, MONTHS_PER_PERIOD_UNKNOWN}, {0, MONTHS_PER_PERIOD_UNKNOWN}};
    for (const Case& c : cases) {
        BasisRec b{};
        b.frequency = c.frequency;
        set_months_per_period(&b);
        EXPECT_EQ(b.months_per_period, c.months) << c.frequency;
    }
    EXPECT_EQ(MONTHS_PER_PERIOD_UNKNOWN, -2147483647);

    struct Days { int basis, frequency; double nominal; };
    const Days days[] = {{0, 2, 180.0}, {2, 4, 90.0}, {4, 12, 30.0}, {3, 4, 91.25},
                         {3, 2, 182.5}, {1, 2, DBL_MAX}, {7, 2, DBL_MAX}, {0, 0, DBL_MAX}};
    for (const Days& d : days) {
        BasisRec b{};
        b.basis_code = d.basis;
        b.frequency = d.frequency;
        set_period_days(&b);
        EXPECT_EQ(b.nominal_days, d.nominal) << d.basis << " " << d.frequency;
    }
}

// A counting fixture: a BasisRec with the given code, frequency 2 and its nominal days.
BasisRec basis_of(int code, int frequency = 2) { return finance_test::coupon_basis(frequency, code); }

TEST(DayCounts, SpanRuleCounts) {
    // Worked by the span rule. A spreadsheet's US 30/360 differs where marked: it keeps a
    // start on the 31st as the 30th (31 Jan to 28 Feb is 28 there) and adds no day for an end
    // on the 31st (31 Jan to 31 Mar is 60 there).
    struct Case { DateRec s, e; int plus_one; double count; };
    const Case cases[] = {
        {ymd(2023, 1, 31), ymd(2023, 2, 28), 0, 29},   // spreadsheet 28
        {ymd(2023, 1, 15), ymd(2023, 3, 31), 1, 76},
        {ymd(2023, 1, 31), ymd(2023, 3, 31), 1, 61},   // spreadsheet 60
        {ymd(2023, 1, 30), ymd(2023, 3, 31), 1, 61},   // spreadsheet 60
        {ymd(2023, 1, 30), ymd(2023, 3, 31), 0, 60},
        {ymd(2024, 1, 15), ymd(2024, 7, 15), 0, 180},
        {ymd(2024, 2, 29), ymd(2024, 8, 31), 0, 181},
        {ymd(2023, 2, 28), ymd(2024, 2, 29), 0, 362},  // the end's last February day is the 30th
        {ymd(2023, 3, 31), ymd(2023, 3, 31), 1, 1},    // equal dates: 0, then the plus-one day
        {ymd(2024, 5, 31), ymd(2024, 3, 15), 0, -76},  // reversed: negative by the same steps
    };
    for (const Case& c : cases) {
        BasisRec b = basis_of(0);
        b.plus_one_day = c.plus_one;
        span_day_count(&c.s, &c.e, &b);
        EXPECT_EQ(b.day_count, c.count) << c.s.jdn << " " << c.e.jdn;
        EXPECT_EQ(b.capped_count, 0.0);
    }
}

TEST(DayCounts, PerBasis) {
    const DateRec jan31 = ymd(2023, 1, 31), feb28 = ymd(2023, 2, 28), aug31 = ymd(2023, 8, 31);
    const DateRec feb29 = ymd(2024, 2, 29);

    // A and DSC: actual days for the actual bases, EU rule for EU30/360.
    struct Span { int code; double count; };
    for (const Span& s : {Span{1, 28}, Span{2, 28}, Span{3, 28}, Span{4, 28}}) {
        BasisRec b = basis_of(s.code);
        span_day_count(&jan31, &feb28, &b);
        EXPECT_EQ(b.day_count, s.count) << s.code;
    }
    BasisRec unknown = basis_of(5);
    unknown.day_count = -7;
    span_day_count(&jan31, &feb28, &unknown);
    EXPECT_EQ(unknown.day_count, -7);

    // Period rule of 30/360, capped at the nominal period.
    struct Period { DateRec s, e; int frequency; double count; };
    const Period periods[] = {
        {jan31, feb28, 2, 30},    // start and end both move to the next month's first
        {feb28, aug31, 2, 180},   // 150 + 2 + 30 = 182, capped
        {feb28, aug31, 1, 182},
        {feb28, feb28, 2, 2},     // last day of February to itself
        {feb29, feb29, 2, 1},
        {ymd(2023, 4, 30), ymd(2023, 10, 31), 2, 180},
        {ymd(2023, 4, 30), ymd(2023, 10, 30), 2, 180},
        {ymd(2023, 3, 15), ymd(2023, 4, 30), 2, 45},
    };
    for (const Period& p : periods) {
        BasisRec b = basis_of(0, p.frequency);
        EXPECT_EQ(coupon_day_count(&p.s, &p.e, &b), p.count) << p.s.jdn << " " << p.e.jdn;
        EXPECT_EQ(b.day_count, p.count);
        EXPECT_EQ(b.capped_count, p.count);
        EXPECT_EQ(b.year_days, 360.0);
    }

    // 30/360 under the span rule: uncapped, writes the count only.
    BasisRec span = basis_of(0);
    span.span_rule = 1;
    span.capped_count = span.year_days = -1;
    EXPECT_EQ(coupon_day_count(&jan31, &feb28, &span), 29);
    EXPECT_EQ(coupon_day_count(&feb28, &feb29, &span), 362);
    EXPECT_EQ(span.capped_count, -1);
    EXPECT_EQ(span.year_days, -1);

    // Actual bases and EU30/360: the uncapped count is returned, the capped one kept aside.
    struct Coupon { int code, frequency; DateRec s, e; double count, capped, year_days; };
    const Coupon coupons[] = {
        {1, 2, feb28, aug31, 184, 184, 1.0},
        {2, 2, feb28, aug31, 184, 180, 360.0},
        {3, 2, feb28, aug31, 184, 182.5, 365.0},
        {3, 4, jan31, feb28, 28, 28, 365.0},
        {4, 2, jan31, feb28, 28, 28, 360.0},
        {4, 2, ymd(2023, 1, 31), ymd(2023, 8, 31), 210, 180, 360.0},
    };
    for (const Coupon& c : coupons) {
        BasisRec b = basis_of(c.code, c.frequency);
        EXPECT_EQ(coupon_day_count(&c.s, &c.e, &b), c.count) << c.code;
        EXPECT_EQ(b.day_count, c.count) << c.code;
        EXPECT_EQ(b.capped_count, c.capped) << c.code;
        EXPECT_EQ(b.year_days, c.year_days) << c.code;
    }
    unknown.day_count = 12.5;
    EXPECT_EQ(coupon_day_count(&jan31, &feb28, &unknown), 12.5);
}

TEST(DayCounts, RatioOfCounts) {
    const DateRec a1 = ymd(2024, 1, 15), a2 = ymd(2024, 3, 1), b2 = ymd(2024, 7, 15);
    BasisRec actual = basis_of(1);
    EXPECT_EQ(day_count_ratio(&a1, &a2, &a1, &b2, &actual), 46.0 / 182.0);
    BasisRec thirty = basis_of(0);
    EXPECT_EQ(day_count_ratio(&a1, &a2, &a1, &b2, &thirty), 46.0 / 180.0);
    BasisRec act365 = basis_of(3);
    EXPECT_EQ(day_count_ratio(&a1, &a2, &a1, &b2, &act365), 46.0 / 182.5);
}

TEST(DayCounts, CountsAcrossTheWholeHostRange) {
    // 360 * (Y2 - Y1) and J2 - J1 leave 32 bits here.
    const DateRec lo = host_day(-2147483648LL), hi = host_day(2147483647);
    const Civil a = civil_from_days(lo.jdn - JDN_UNIX_EPOCH);
    const Civil b = civil_from_days(hi.jdn - JDN_UNIX_EPOCH);
    BasisRec eu = basis_of(4);
    span_day_count(&lo, &hi, &eu);
    const int64_t d1 = a.d < 30 ? a.d : 30, d2 = b.d < 30 ? b.d : 30;
    EXPECT_EQ(eu.day_count, static_cast<double>(360 * (b.y - a.y) + 30 * (b.m - a.m) + d2 - d1));
    BasisRec act = basis_of(2);
    EXPECT_EQ(coupon_day_count(&lo, &hi, &act), 4294967295.0);
}

TEST(YearFraction, WorkedValues) {
    // Worked by the year-fraction rules; a spreadsheet's YEARFRAC agrees except where marked.
    struct Case { DateRec s, e; int code; uint8_t no_plus_one, leap_full, start_year; double expected; };
    const Case cases[] = {
        {ymd(2023, 1, 15), ymd(2023, 3, 31), 0, 0, 0, 0, 76.0 / 360},
        {ymd(2023, 1, 31), ymd(2023, 2, 28), 0, 0, 0, 0, 29.0 / 360},  // spreadsheet 28/360
        {ymd(2023, 1, 31), ymd(2023, 3, 31), 0, 0, 0, 0, 61.0 / 360},  // spreadsheet 60/360
        {ymd(2023, 1, 31), ymd(2023, 3, 31), 0, 1, 0, 0, 60.0 / 360},
        {ymd(2023, 1, 31), ymd(2023, 2, 28), 3, 0, 0, 0, 28.0 / 365},
        {ymd(2023, 1, 31), ymd(2023, 2, 28), 4, 0, 0, 0, 28.0 / 360},
        {ymd(2024, 1, 31), ymd(2024, 7, 31), 2, 0, 0, 0, 182.0 / 360},
        {ymd(2024, 2, 29), ymd(2024, 8, 31), 4, 0, 0, 0, 181.0 / 360},
        {ymd(2024, 2, 1), ymd(2024, 3, 1), 1, 0, 0, 0, 29.0 / 366},
        {ymd(2024, 3, 15), ymd(2025, 3, 15), 1, 0, 0, 0, 1.0},
        // Part rule: 2024 ends the span in February, so it counts 365; a spreadsheet averages
        // 365 and 366 (396/365.5), which is what leap_years_full asks for.
        {ymd(2023, 1, 1), ymd(2024, 2, 1), 1, 0, 0, 0, 396.0 / 365},
        {ymd(2023, 1, 1), ymd(2024, 2, 1), 1, 0, 1, 0, 396.0 / 365.5},
        {ymd(2022, 12, 31), ymd(2025, 3, 1), 1, 0, 0, 0, 791.0 / 365.25},
        {ymd(2024, 3, 1), ymd(2024, 4, 1), 1, 0, 0, 0, 31.0 / 366},  // within 2024, ends after February
        {ymd(2024, 3, 1), ymd(2025, 2, 1), 1, 0, 0, 0, 337.0 / 365}, // 2024 entered after February
        {ymd(2024, 3, 1), ymd(2025, 2, 1), 1, 0, 0, 1, 337.0 / 366}, // start year's length
        {ymd(2023, 12, 1), ymd(2024, 12, 1), 1, 0, 0, 1, 366.0 / 365},
        // Start in a later year than the end: negative, the reverse span's size.
        {ymd(2024, 3, 1), ymd(2023, 1, 1), 1, 0, 0, 0, -425.0 / 365.5},
        // Within one year the rule reads the months as given: 2024 counts 365 here.
        {ymd(2024, 3, 1), ymd(2024, 2, 1), 1, 0, 0, 0, -29.0 / 365},
    };
    for (const Case& c : cases) {
        BasisRec b = basis_of(c.code, 1);
        b.plus_one_day = 1;
        b.no_plus_one = c.no_plus_one;
        b.leap_years_full = c.leap_full;
        b.start_year_basis = c.start_year;
        EXPECT_DOUBLE_EQ(year_fraction(&c.s, &c.e, &b), c.expected)
            << c.s.year << "-" << c.s.month << "-" << c.s.day << " " << c.code;
        EXPECT_EQ(b.day_count / b.nominal_days, year_fraction(&c.s, &c.e, &b));
    }

    // leap_years_full means exactly 1; unknown codes give the largest double.
    BasisRec two = basis_of(1, 1);
    two.leap_years_full = 2;
    const DateRec s = ymd(2023, 1, 1), e = ymd(2024, 2, 1);
    EXPECT_EQ(year_fraction(&s, &e, &two), 396.0 / 365);
    BasisRec bad = basis_of(5, 1);
    bad.day_count = 3;
    EXPECT_EQ(year_fraction(&s, &e, &bad), DBL_MAX);
    EXPECT_EQ(bad.day_count, 3);
}

TEST(YearFraction, ActualBasisCountsYearsAsTheWalkDoes) {
    // ACTUAL's year basis walked year by year by its rule (astronomical years), against the
    // counted one, over spans that end in and out of leap years, cross years 0 and -1, and
    // run to millions of years.
    auto walked = [](const DateRec& s, const DateRec& e, bool full) {
        auto astro = [](int64_t y) { return y < 0 ? y + 1 : y; };
        int64_t y1 = astro(s.year), y2 = astro(e.year), m1 = s.month, m2 = e.month;
        int64_t common = 0, leap = 0;
        for (int64_t y = y1; y <= y2; ++y) {
            bool is_leap = y % 4 == 0 && (y % 400 == 0 || y % 100 != 0);
            bool counts_366 = is_leap && (full || (y1 < y && y < y2) || (y == y1 && m1 <= 2) ||
                                          (y == y2 && m2 >= 3));
            (counts_366 ? leap : common) += 1;
        }
        return static_cast<double>(365 * common + 366 * leap) / static_cast<double>(common + leap);
    };
    uint64_t state = 12345;
    auto next = [&state](int64_t range) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int64_t>((state >> 16) % static_cast<uint64_t>(range));
    };
    for (int i = 0; i < 4000; ++i) {
        const int64_t spans[] = {400, 3000, 800000};
        const int64_t start = 1721060 - 1500 + next(3000) + (i % 5 == 0 ? 0 : 2440000);
        const int64_t span = i % 500 == 7 ? 2000000000 - next(400) : next(spans[i % 3]);
        const DateRec s = from_jdn(start), e = from_jdn(start + span);
        for (uint8_t full : {0, 1}) {
            BasisRec b = basis_of(1, 1);
            b.leap_years_full = full;
            (void)year_fraction(&s, &e, &b);
            ASSERT_EQ(b.nominal_days, walked(s, e, full == 1))
                << s.year << "-" << s.month << "-" << s.day << " to " << e.year << "-" << e.month
                << "-" << e.day << " full " << int{full};
        }
    }
}

}  // namespace
