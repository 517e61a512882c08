#pragma once
// Calendar dates and the day-count rules of the date-based FINANCE keywords.
//
// Dates are Julian day numbers; the host's day number t (day 0 = 1 January 1960) is Julian day
// t + JDN_HOST_DAY_ZERO. The Julian day is held in 64 bits so that every host day number, up to
// 2147483647, has its date; day, month and year stay 32-bit. Years are proleptic Gregorian and
// stored without a year 0: the year before year 1 is stored as -1.
//
// Three 30/360 rules are told apart: the span rule (year fractions and the counts A and DSC of
// a coupon period), the period rule (the measure of a coupon period, capped at its nominal
// length) and the EU rule (basis EU30/360). Basis codes are DayCountBasis (arguments.hpp).
#include <cstdint>

constexpr int64_t JDN_HOST_DAY_ZERO = 2436935;  // Julian day of 1 January 1960

// The month count of a coupon period for a frequency the schedule does not know.
constexpr int32_t MONTHS_PER_PERIOD_UNKNOWN = -2147483647;

// Step units of a schedule (BasisRec::step_unit).
constexpr int32_t STEP_UNIT_MONTHS = 2;
constexpr int32_t STEP_UNIT_YEARS = 4;

// One calendar date. Every calculation runs date_from_jdn on a date before it reads any field
// but `jdn`.
struct DateRec {
    int32_t day;         // 1 to 31
    int32_t month;       // 1 to 12
    int32_t year;        // proleptic Gregorian, no year 0 (1 BC is -1)
    int64_t jdn;         // Julian day number
    int32_t anchor_day;  // the day of the month a schedule steps from (date_from_jdn: `day`)
    int32_t month_end;   // 1 when `day` is the last day of its month
};

// The day-count record of one call: zero-filled by the handler, then set up for coupons or for
// whole years. The routines below write the counts they compute into it.
struct BasisRec {
    int32_t plus_one_day;       // span rule adds a day when the end is the 31st
    int32_t frequency;          // coupons per year
    int32_t step_unit;          // STEP_UNIT_MONTHS or STEP_UNIT_YEARS
    int32_t months_per_period;  // set_months_per_period, or 12 in the annual set-up
    double nominal_days;        // nominal days of a period; year_fraction leaves its year basis
    int32_t basis_code;         // DayCountBasis 0 to 4
    int32_t span_rule;          // coupon_day_count counts 30/360 by the span rule, uncapped
    double day_count;           // last count written
    double capped_count;        // last count of coupon_day_count after its cap
    double year_days;           // year basis written by coupon_day_count
    uint8_t start_year_basis;   // ACTUAL year_fraction: the start year's length is the basis
    uint8_t no_plus_one;        // year_fraction never adds the plus-one day
    uint8_t leap_years_full;    // exactly 1: ACTUAL year_fraction counts every leap year as 366
};

// Days in a month: 30 for April, June, September, November; February 28 or 29; 31 for every
// other value. Leap years are those of the proleptic Gregorian calendar, for stored years
// before year 1 as well (stored -1, 1 BC, is a leap year).
int days_in_month(int month, int year);

// Julian day number of day/month/year (stored year); a day past the month's end runs into the
// next month. Exact for every year of 32 bits.
int64_t jdn_from_date(int day, int month, int year);

// Fills day, month, year, anchor_day (= day) and month_end from `jdn`, then recomputes `jdn`
// from the date, which gives it back. Exact for every Julian day of a 32-bit host day number
// and far beyond (|jdn| below 2^40).
void date_from_jdn(DateRec* date);

// 1 when a is the earlier date, 2 when the same, 3 when a is later (by jdn).
int date_compare(const DateRec* a, const DateRec* b);

// months_per_period from frequency: 1, 2, 4, 6, 12 give 12, 6, 3, 2, 1; any other frequency
// gives MONTHS_PER_PERIOD_UNKNOWN, which the schedule routines refuse.
void set_months_per_period(BasisRec* basis);

// nominal_days from basis_code and frequency: 360/frequency for 30/360, ACT/360 and EU30/360,
// 365/frequency for ACT/365, the largest double for ACTUAL (the cap never bites) and for a
// frequency below 1.
void set_period_days(BasisRec* basis);

// The count A or DSC of a coupon period: 30/360 by the span rule (plus one day when
// plus_one_day is set and the end is the 31st), actual days for ACTUAL, ACT/360 and ACT/365,
// the EU rule for EU30/360. Writes day_count only; an unknown code writes nothing.
void span_day_count(const DateRec* start, const DateRec* end, BasisRec* basis);

// The day count of a coupon period or a part of one: 30/360 by the period rule capped at
// nominal_days (by the span rule, uncapped, while span_rule is set), actual days otherwise,
// the EU rule for EU30/360. Writes day_count and, except for 30/360 under the span rule,
// capped_count and year_days. Returns the count (for 30/360 the capped one); an unknown code
// writes nothing and returns the current day_count.
double coupon_day_count(const DateRec* start, const DateRec* end, BasisRec* basis);

// The count a1..a2 as a share of a period: over the count b1..b2 for ACTUAL, over
// nominal_days for every other basis. The count a1..a2 is taken first.
double day_count_ratio(const DateRec* a1, const DateRec* a2, const DateRec* b1,
                       const DateRec* b2, BasisRec* basis);

// The span start..end in years. 30/360: span rule, plus one day when plus_one_day is set, the
// end is the 31st and no_plus_one is clear; EU30/360: EU rule; otherwise actual days. Year
// basis 360, 365 for ACT/365, and for ACTUAL the average length of the calendar years the span
// touches, a leap year counting 366 when the span runs through it whole, starts in it in
// January or February or ends in it in March or later (else 365); or the start year's length
// when start_year_basis is set. A start later than the end gives a
// negative count by the same formulas; when its year is later than the end's, ACTUAL takes the
// year basis of the reverse span. Writes day_count and nominal_days (the basis). An unknown code returns the largest
// double and writes nothing.
double year_fraction(const DateRec* start, const DateRec* end, BasisRec* basis);
