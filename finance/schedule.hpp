#pragma once
// Coupon schedules: the anchor date and every date a whole number of coupon periods before or
// after it, a period being months_per_period months (years with STEP_UNIT_YEARS).
//
// The schedule rule, from a base date (month m0, year y0, anchor day a0, month-end flag e0),
// for the date k periods away: month and year m0 + k * months_per_period carried over years;
// the day is the month's last when e0 is set or a0 exceeds the month's length, else a0. So a
// schedule anchored on the 31st falls on the 30th in 30-day months and on the last day of
// February, and one anchored on a month end stays on month ends.
//
// The schedule knows the frequencies 1, 2, 4, 6 and 12 only. For any other (months_per_period
// then holds MONTHS_PER_PERIOD_UNKNOWN), or a step unit other than months or years, every
// routine here refuses: it computes nothing and says so through its result (a status, a null
// pointer or MISSING_VALUE), so no loop runs on a meaningless step. The handlers reject such
// frequencies first (schedule_supported).
//
// Every routine expects date_from_jdn to have run on the dates it is given and the start not
// to be later than the end. Day counts go through span_day_count and coupon_day_count, so the
// BasisRec's count fields are written as those routines say.
#include <cstdint>

#include "finance/calendar.hpp"

// Nonzero when the record's frequency, months_per_period and step_unit make a schedule.
int schedule_supported(const BasisRec* basis);

// Request bits of CouponLoc.
constexpr uint32_t COUPON_REQUEST_DAYS_FROM_PREV = 1;  // A
constexpr uint32_t COUPON_REQUEST_DAYS_TO_NEXT = 2;    // DSC
constexpr uint32_t COUPON_REQUEST_DAYS_OF_PERIOD = 4;  // E; also moves prev back on a coupon date

// The record of locate_coupon; zero-filled by its caller.
struct CouponLoc {
    const DateRec* date;      // in: the date to locate
    const DateRec* maturity;  // in: the schedule's anchor
    DateRec* prev;            // out: schedule date on or before `date`
    DateRec* on_date;         // out: null unless `date` is a schedule date
    DateRec* next;            // out: schedule date after `date`
    BasisRec* basis;          // in
    double days_from_prev;    // out: A (request 1)
    double days_to_next;      // out: DSC (request 2)
    double days_of_period;    // out: E (request 4)
    uint32_t request;         // in: COUPON_REQUEST_* bits
    DateRec prev_store;
    DateRec on_store;
    DateRec next_store;
};

// One coupon period; `length` is its actual days under ACTUAL, nominal_days otherwise.
struct PeriodRec {
    DateRec start;
    DateRec end;
    double length;
};

constexpr uint32_t WALK_FROM_ON_SCHEDULE = 1;  // `from` is a schedule date
constexpr uint32_t WALK_TO_REACHED = 2;        // the walk reached `to` on a schedule date

// The record of walk_periods; zero-filled by its caller.
struct PeriodWalk {
    const DateRec* from;    // in
    const DateRec* to;      // in
    const DateRec* anchor;  // in
    BasisRec* basis;        // in
    int32_t partial_count;  // out: periods the span covers only in part
    int32_t full_count;     // out: periods counted as full
    int32_t recorded;       // periods recorded so far
    uint32_t flags;         // out: WALK_* bits
    PeriodRec first;        // out: the period that contains or starts at `from`
    PeriodRec latest;       // out: the latest period recorded after the first
    PeriodRec* to_period;   // out: the period ending on `to` when not the first, else null
    PeriodRec* last;        // out: the period recorded last
};

// Finds the schedule dates (anchored on `maturity`) around `date`: prev on or before it, next
// after it, on_date when `date` is a schedule date, and the requested counts. On a schedule
// date prev is `date` itself, unless the E request is set: then prev is one period earlier and
// E is the period that starts at `date` (when `date` is the anchor month's date of its
// reference year, prev is `date` whatever the request). Steps at most `frequency` times.
// Returns 0; nonzero when the schedule is refused (prev and next then point at zeroed stores
// and the requested counts are MISSING_VALUE). A null maturity leaves prev and next unset.
int locate_coupon(CouponLoc* loc);

// The number of schedule dates (anchored on maturity) after settlement, up to and including
// maturity; MISSING_VALUE when the schedule is refused.
double count_coupons(const DateRec* settlement, const DateRec* maturity, const BasisRec* basis);

// The number of schedule dates (anchored on `anchor`) from start inclusive up to `anchor`
// exclusive; MISSING_VALUE when the schedule is refused.
double count_quasi_coupons(const DateRec* start, const DateRec* anchor, const BasisRec* basis);

// Writes the schedule date k periods after `base` (anchor day base->anchor_day, else its day;
// month-end flag base->month_end) into `out` and returns `out`; null when the schedule is
// refused or the year would leave 32 bits.
DateRec* step_periods(DateRec* out, const DateRec* base, int k, const BasisRec* basis);

// The least k >= 1 whose schedule date k periods after `base` is on or after `to` (after it,
// when `strictly` is set), with that date in *at; `base` lies before `to`. Found by bisection
// on k, as a long span would take one step per period. Returns 1 when the schedule leaves the
// calendar.
int schedule_first_reaching(const DateRec* base, const DateRec* to, const BasisRec* basis,
                            bool strictly, int64_t* k, DateRec* at);

// The sum over k = 1 .. count of term(E(k - 1), E(k)), E(k) the schedule date k periods after
// `base` (E(0) = base), with E(count) in *last. Up to `SCHEDULE_WALK_MAX` periods it adds them
// in order; beyond, the terms repeat with the calendar every 400 years, so it adds one cycle
// and multiplies. Returns 1 when the schedule leaves the calendar.
constexpr int64_t SCHEDULE_WALK_MAX = 4096;
int schedule_sum_periods(const DateRec* base, int64_t count, BasisRec* basis,
                         double (*term)(const DateRec*, const DateRec*, BasisRec*), double* sum,
                         DateRec* last);

// Records the periods that cover from..to on the schedule anchored on `anchor`: the first one
// (containing or starting at `from`) and the latest; counts partial and full periods. Steps
// once per period of the span. Returns 0; nonzero when the schedule is refused.
int walk_periods(PeriodWalk* walk);

// The span start..end in quasi-coupon periods of the schedule anchored on `anchor`: each
// period counts the share of its length that the span covers. MISSING_VALUE when refused.
double quasi_period_fraction(const DateRec* start, const DateRec* end, const DateRec* anchor,
                             BasisRec* basis);

// The span start..end in periods of the schedule anchored on `anchor`, period by period.
// MISSING_VALUE when refused.
double period_fraction_between(const DateRec* start, const DateRec* end, const DateRec* anchor,
                               BasisRec* basis);

// DSC/E of `date` on the schedule anchored on `anchor`; 0 on a schedule date. MISSING_VALUE
// when refused.
double fraction_to_next_coupon(const DateRec* date, const DateRec* anchor, BasisRec* basis);
