#include "finance/schedule.hpp"

#include <cstdint>
#include <cstring>

#include "finance/arguments.hpp"
#include "frame/host_records.hpp"

// Month, year and period counters are 64-bit: k * months_per_period and the years they carry
// into must not wrap, whatever the span. Years are stepped as astronomical years (1 BC is 0)
// so that a schedule crossing into year 1 does not meet a year 0.

namespace {

int64_t astronomical_year(int64_t stored) { return stored < 0 ? stored + 1 : stored; }
int64_t stored_year(int64_t astronomical) { return astronomical <= 0 ? astronomical - 1 : astronomical; }

int32_t anchor_day_of(const DateRec* date) {
    return date->anchor_day > 0 ? date->anchor_day : date->day;
}

// The schedule rule: the date k periods from the base (month m0 of stored year y0) with anchor
// day a0 and month-end flag e0. Returns 1 (out untouched) when the year leaves 32 bits.
int schedule_date(DateRec* out, int32_t m0, int32_t y0, int32_t a0, int32_t e0, int64_t k,
                  const BasisRec* basis) {
    int64_t month, year;
    if (basis->step_unit == STEP_UNIT_MONTHS) {
        int64_t t = m0 + k * basis->months_per_period;
        int64_t q = t / 12;
        month = t - 12 * q;
        if (month < 1) {
            month += 12;
            q -= 1;
        }
        year = astronomical_year(y0) + q;
    } else {
        year = astronomical_year(y0) + k * basis->months_per_period;
        month = m0;
    }
    year = stored_year(year);
    if (year < INT32_MIN + 1 || year > INT32_MAX) return 1;

    int32_t m = static_cast<int32_t>(month), y = static_cast<int32_t>(year);
    int32_t length = days_in_month(m, y);
    out->day = (e0 != 0 || a0 > length) ? length : a0;
    out->month = m;
    out->year = y;
    out->jdn = jdn_from_date(out->day, m, y);
    out->anchor_day = a0;
    out->month_end = e0;
    return 0;
}

// The date k periods from a schedule date, with its anchor day and month-end flag.
int step_from(DateRec* out, const DateRec* base, int64_t k, const BasisRec* basis) {
    return schedule_date(out, base->month, base->year, anchor_day_of(base), base->month_end, k,
                         basis);
}

void recompute_jdn(DateRec* date) { date->jdn = jdn_from_date(date->day, date->month, date->year); }

int refuse_location(CouponLoc* loc) {
    std::memset(&loc->prev_store, 0, sizeof loc->prev_store);
    std::memset(&loc->next_store, 0, sizeof loc->next_store);
    loc->on_date = nullptr;
    if (loc->request & COUPON_REQUEST_DAYS_FROM_PREV) loc->days_from_prev = MISSING_VALUE;
    if (loc->request & COUPON_REQUEST_DAYS_TO_NEXT) loc->days_to_next = MISSING_VALUE;
    if (loc->request & COUPON_REQUEST_DAYS_OF_PERIOD) loc->days_of_period = MISSING_VALUE;
    return 1;
}

// Period length for the walk: the actual days (through coupon_day_count's ACTUAL row) or the
// nominal days.
double period_length(const DateRec* start, const DateRec* end, BasisRec* basis) {
    if (basis->basis_code != BASIS_ACTUAL) return basis->nominal_days;
    return coupon_day_count(start, end, basis);
}

// One whole period's share in period_fraction_between: its count over itself under ACTUAL,
// over the nominal days otherwise.
double whole_period_share(const DateRec* q, const DateRec* c, BasisRec* basis) {
    double part = coupon_day_count(q, c, basis);
    return part / (basis->basis_code == BASIS_ACTUAL ? coupon_day_count(q, c, basis)
                                                     : basis->nominal_days);
}

}  // namespace

int schedule_supported(const BasisRec* basis) {
    switch (basis->frequency) {
    case 1: case 2: case 4: case 6: case 12:
        break;
    default:
        return 0;
    }
    if (basis->months_per_period < 1 || basis->months_per_period > 12) return 0;
    return basis->step_unit == STEP_UNIT_MONTHS || basis->step_unit == STEP_UNIT_YEARS;
}

int locate_coupon(CouponLoc* loc) {
    // 1.
    loc->on_date = nullptr;
    loc->prev = &loc->prev_store;
    loc->next = &loc->next_store;
    const DateRec* maturity = loc->maturity;
    if (maturity == nullptr) return 0;
    const BasisRec* basis = loc->basis;
    if (!schedule_supported(basis)) return refuse_location(loc);
    const DateRec* date = loc->date;
    const int64_t frequency = basis->frequency;

    // 2. Reference year: the maturity's month and day fall on or before the date within it.
    bool maturity_later_in_year =
        maturity->month > date->month ||
        (maturity->month == date->month && maturity->day > date->day);
    int64_t y0 = stored_year(astronomical_year(date->year) - (maturity_later_in_year ? 1 : 0));
    if (y0 < INT32_MIN + 1 || y0 > INT32_MAX) return refuse_location(loc);

    // 3. Base date C0 and the rule for C_k.
    const int32_t m0 = maturity->month;
    const int32_t a0 = maturity->day;
    int32_t length = days_in_month(m0, static_cast<int32_t>(y0));
    const int32_t e = (maturity->day > length || maturity->month_end == 1) ? 1 : 0;
    auto coupon = [&](DateRec* out, int64_t k) {
        return schedule_date(out, m0, static_cast<int32_t>(y0), a0, e, k, basis);
    };
    DateRec c0;
    if (coupon(&c0, 0)) return refuse_location(loc);

    // Equality rule for date == C_k.
    auto on_schedule = [&](int64_t k) {
        loc->on_date = &loc->on_store;
        if ((loc->request & COUPON_REQUEST_DAYS_OF_PERIOD) == 0) {
            loc->prev_store = *date;
            loc->on_store = loc->prev_store;
        } else {
            loc->on_store = *date;
            if (coupon(&loc->prev_store, k - 1)) return 1;
        }
        return coupon(&loc->next_store, k + 1);
    };

    // 4.
    int failed = 0;
    int order = date_compare(&c0, date);
    if (order == 1) {
        loc->next_store = c0;
        for (int64_t k = 1; k <= frequency; ++k) {
            loc->prev_store = loc->next_store;
            if ((failed = coupon(&loc->next_store, k))) break;
            int c = date_compare(&loc->next_store, date);
            if (c == 3) break;
            if (c == 2) {
                failed = on_schedule(k);
                break;
            }
        }
    } else if (order == 2) {
        loc->prev_store = c0;
        loc->on_store = loc->prev_store;
        loc->on_date = &loc->on_store;
        failed = coupon(&loc->next_store, 1);
    } else {
        loc->prev_store = c0;
        for (int64_t j = 1; j <= frequency; ++j) {
            int64_t k = -j;
            loc->next_store = loc->prev_store;
            if ((failed = coupon(&loc->prev_store, k))) break;
            int c = date_compare(&loc->prev_store, date);
            if (c == 1) break;
            if (c == 2) {
                failed = on_schedule(k);
                break;
            }
        }
    }
    if (failed) return refuse_location(loc);

    // 5.
    recompute_jdn(loc->prev);
    recompute_jdn(loc->next);
    if (loc->on_date != nullptr) recompute_jdn(loc->on_date);

    // 6.
    BasisRec* counts = loc->basis;
    if (loc->request & COUPON_REQUEST_DAYS_FROM_PREV) {
        span_day_count(loc->prev, date, counts);
        loc->days_from_prev = counts->day_count;
    }
    if (loc->request & COUPON_REQUEST_DAYS_TO_NEXT) {
        span_day_count(date, loc->next, counts);
        loc->days_to_next = counts->day_count;
    }
    if (loc->request & COUPON_REQUEST_DAYS_OF_PERIOD) {
        if (counts->basis_code == BASIS_ACTUAL)
            loc->days_of_period = coupon_day_count(
                loc->on_date != nullptr ? loc->on_date : loc->prev, loc->next, counts);
        else
            loc->days_of_period = counts->nominal_days;
    }
    return 0;
}

double count_coupons(const DateRec* settlement, const DateRec* maturity, const BasisRec* basis) {
    if (!schedule_supported(basis)) return MISSING_VALUE;
    const int64_t frequency = basis->frequency;

    // 1. Whole years by multiplication.
    int64_t years = astronomical_year(maturity->year) - astronomical_year(settlement->year);
    int64_t n = (years > 0 ? years : 0) * frequency;

    // 2. T is the schedule date in the maturity's month of the settlement's year, with the
    // month-length rule applied like every other schedule date (29 February in a common year is
    // the 28th), so that the count agrees with locate_coupon.
    const int32_t m0 = maturity->month, y0 = settlement->year;
    const int32_t a0 = anchor_day_of(maturity), e0 = maturity->month_end;
    DateRec t, c;
    if (schedule_date(&t, m0, y0, a0, e0, 0, basis)) return MISSING_VALUE;
    int order = date_compare(&t, settlement);

    if (order == 1) {  // 3.
        for (int64_t k = 1; k <= frequency; ++k) {
            if (schedule_date(&c, m0, y0, a0, e0, k, basis)) return MISSING_VALUE;
            int cs = date_compare(&c, settlement);
            if (cs != 1) return static_cast<double>(cs == 2 ? n - 1 : n);
            n -= 1;
        }
        return static_cast<double>(n);
    }
    if (order == 2) return static_cast<double>(n);  // 4.

    for (int64_t k = 1;; ++k) {  // 5.
        n += 1;
        if (schedule_date(&c, m0, y0, a0, e0, -k, basis)) return MISSING_VALUE;
        if (date_compare(&c, settlement) != 3 || k + 1 > frequency) break;
    }
    return static_cast<double>(n);
}

double count_quasi_coupons(const DateRec* start, const DateRec* anchor, const BasisRec* basis) {
    if (!schedule_supported(basis)) return MISSING_VALUE;
    const int64_t frequency = basis->frequency;

    // 1.
    int64_t years = astronomical_year(anchor->year) - astronomical_year(start->year);
    int64_t n = (years > 0 ? years : 0) * frequency;
    int64_t b = start->year;

    // 2. T with the month-length rule applied, as in count_coupons.
    const int32_t m0 = anchor->month;
    const int32_t a0 = anchor_day_of(anchor), e0 = anchor->month_end;
    DateRec t, c;
    if (schedule_date(&t, m0, start->year, a0, e0, 0, basis)) return MISSING_VALUE;
    int order = date_compare(&t, start);
    if (order == 1) {
        n -= frequency;
        b = stored_year(astronomical_year(b) + 1);
        if (b > INT32_MAX) return MISSING_VALUE;
    } else if (order == 2) {
        return static_cast<double>(n);
    }

    // 3.
    for (int64_t k = 1;; ++k) {
        if (schedule_date(&c, m0, static_cast<int32_t>(b), a0, e0, -k, basis)) return MISSING_VALUE;
        int cs = date_compare(&c, start);
        if (cs == 1) break;
        n += 1;
        if (cs == 2 || k + 1 > frequency) break;
    }
    return static_cast<double>(n);
}

DateRec* step_periods(DateRec* out, const DateRec* base, int k, const BasisRec* basis) {
    if (!schedule_supported(basis)) return nullptr;
    if (step_from(out, base, k, basis)) return nullptr;
    return out;
}

int schedule_first_reaching(const DateRec* base, const DateRec* to, const BasisRec* basis,
                            bool strictly, int64_t* k, DateRec* at) {
    auto reached = [&](const DateRec* d) {
        int c = date_compare(d, to);
        return strictly ? c == 3 : c != 1;
    };
    // Each period is at least a month: k up to the months between the two, plus a year.
    int64_t months = (astronomical_year(to->year) - astronomical_year(base->year)) * 12 +
                     (to->month - base->month);
    int64_t lo = 1, hi = (months > 0 ? months : 0) + 13;
    DateRec d;
    if (step_from(&d, base, hi, basis)) return 1;
    if (!reached(&d)) return 1;  // cannot happen: hi periods span more than to is away
    *at = d;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (step_from(&d, base, mid, basis)) return 1;
        if (reached(&d)) {
            hi = mid;
            *at = d;
        } else {
            lo = mid + 1;
        }
    }
    *k = lo;
    return step_from(at, base, lo, basis);
}

int schedule_sum_periods(const DateRec* base, int64_t count, BasisRec* basis,
                         double (*term)(const DateRec*, const DateRec*, BasisRec*), double* sum,
                         DateRec* last) {
    // Periods per 400 years: the Gregorian calendar repeats its months and leap days.
    const int64_t months_per_step = basis->step_unit == STEP_UNIT_MONTHS
                                        ? basis->months_per_period
                                        : 12 * int64_t{basis->months_per_period};
    const int64_t cycle = 4800 / months_per_step;
    double total = 0;
    DateRec q = *base, c;
    if (count <= SCHEDULE_WALK_MAX) {
        for (int64_t k = 1; k <= count; ++k) {
            if (step_from(&c, base, k, basis)) return 1;
            total += term(&q, &c, basis);
            q = c;
        }
    } else {
        double one_cycle = 0, rest = 0;
        const int64_t remainder = count % cycle;
        for (int64_t k = 1; k <= cycle; ++k) {
            if (step_from(&c, base, k, basis)) return 1;
            const double t = term(&q, &c, basis);
            one_cycle += t;
            if (k <= remainder) rest += t;
            q = c;
        }
        total = static_cast<double>(count / cycle) * one_cycle + rest;
        if (step_from(&q, base, count, basis)) return 1;
    }
    *sum = total;
    *last = q;
    return 0;
}

int walk_periods(PeriodWalk* walk) {
    BasisRec* basis = walk->basis;
    if (!schedule_supported(basis)) return 1;

    // 1.
    walk->flags = 0;
    CouponLoc loc;
    std::memset(&loc, 0, sizeof loc);
    loc.date = walk->from;
    loc.maturity = walk->anchor;
    loc.basis = basis;
    if (locate_coupon(&loc)) return 1;
    const DateRec n0 = *loc.next;
    int c = date_compare(&n0, walk->to);

    // 2. The first period.
    PeriodRec* period = walk->recorded == 0 ? &walk->first : &walk->latest;
    if (loc.on_date != nullptr) {
        walk->flags |= WALK_FROM_ON_SCHEDULE;
        walk->full_count = 1;
        period->start = *loc.on_date;
    } else {
        walk->partial_count = 1;
        period->start = *loc.prev;
    }
    period->end = n0;
    period->length = period_length(&period->start, &period->end, basis);
    walk->last = period;
    walk->recorded += 1;

    // 3.
    if (c == 2) {
        walk->flags |= WALK_TO_REACHED;
        return 0;
    }
    if (c == 3) return 0;

    // 4. Whole periods until one ends on or after `to`. Only the count of those before it and
    // the last one are kept, so the period that reaches `to` is found directly rather than by
    // stepping once per period.
    int64_t k = 0;
    DateRec end;
    if (schedule_first_reaching(&n0, walk->to, basis, false, &k, &end)) return 1;
    if (k == 1) {
        walk->latest.start = walk->last->end;
    } else if (step_from(&walk->latest.start, &n0, k - 1, basis)) {
        return 1;
    }
    walk->latest.end = end;
    walk->latest.length = period_length(&walk->latest.start, &walk->latest.end, basis);
    walk->last = &walk->latest;
    walk->recorded += static_cast<int32_t>(k);
    walk->full_count += static_cast<int32_t>(k - 1);
    if (date_compare(&end, walk->to) == 2) {
        walk->flags |= WALK_TO_REACHED;
        walk->full_count += 1;
        walk->to_period = walk->last;
    } else {
        walk->partial_count += 1;
    }
    return 0;
}

double quasi_period_fraction(const DateRec* start, const DateRec* end, const DateRec* anchor,
                             BasisRec* basis) {
    // 1.
    PeriodWalk walk;
    std::memset(&walk, 0, sizeof walk);
    walk.from = start;
    walk.to = end;
    walk.anchor = anchor;
    walk.basis = basis;
    if (walk_periods(&walk)) return MISSING_VALUE;

    // 2. Within the first period.
    if (date_compare(end, &walk.first.end) != 3)
        return coupon_day_count(start, end, basis) / walk.last->length;

    // 3. The first period cut by start, whole periods, the last period cut by end.
    int64_t n = walk.full_count;
    if (walk.flags & WALK_TO_REACHED) n -= 1;
    double f1 = 0.0;
    if ((walk.flags & WALK_FROM_ON_SCHEDULE) == 0)
        f1 = coupon_day_count(start, &walk.first.end, basis) / walk.first.length;
    double f2 = coupon_day_count(&walk.last->start, end, basis) / walk.last->length;
    return static_cast<double>(n > 0 ? n : 0) + f1 + f2;
}

double period_fraction_between(const DateRec* start, const DateRec* end, const DateRec* anchor,
                               BasisRec* basis) {
    // 1.
    CouponLoc loc;
    std::memset(&loc, 0, sizeof loc);
    loc.date = start;
    loc.maturity = anchor;
    loc.basis = basis;
    if (locate_coupon(&loc)) return MISSING_VALUE;
    const DateRec n = *loc.next;
    const bool actual = basis->basis_code == BASIS_ACTUAL;

    // 3. `end` within the period that contains `start`.
    if (date_compare(&n, end) != 1) {
        double part = coupon_day_count(start, end, basis);
        if (!actual) return part / basis->nominal_days;
        const DateRec* period_start = loc.on_date != nullptr ? loc.on_date : loc.prev;
        return part / coupon_day_count(period_start, &n, basis);
    }

    // 2. The rest of the first period, whole periods, then the part of the last.
    double part = coupon_day_count(start, &n, basis);
    double r = part / (actual ? coupon_day_count(loc.prev, &n, basis) : basis->nominal_days);
    DateRec q = n, c;
    int64_t reach = 0;
    if (schedule_first_reaching(&n, end, basis, false, &reach, &c)) return MISSING_VALUE;
    if (reach - 1 <= SCHEDULE_WALK_MAX) {
        for (int64_t k = 1; k < reach; ++k) {
            if (step_from(&c, &n, k, basis)) return MISSING_VALUE;
            part = coupon_day_count(&q, &c, basis);
            r = r + part / (actual ? coupon_day_count(&q, &c, basis) : basis->nominal_days);
            q = c;
        }
        if (step_from(&c, &n, reach, basis)) return MISSING_VALUE;
    } else {
        // Millions of whole periods: each is 1 under ACTUAL, else its share of the nominal days.
        double whole = 0;
        if (schedule_sum_periods(&n, reach - 1, basis, whole_period_share, &whole, &q))
            return MISSING_VALUE;
        r = r + whole;
        if (step_from(&c, &n, reach, basis)) return MISSING_VALUE;
    }
    part = coupon_day_count(&q, end, basis);
    return r + part / (actual ? coupon_day_count(&q, &c, basis) : basis->nominal_days);
}

double fraction_to_next_coupon(const DateRec* date, const DateRec* anchor, BasisRec* basis) {
    CouponLoc loc;
    std::memset(&loc, 0, sizeof loc);
    loc.date = date;
    loc.maturity = anchor;
    loc.basis = basis;
    if (locate_coupon(&loc)) return MISSING_VALUE;
    if (loc.on_date != nullptr) return 0.0;
    double part = coupon_day_count(date, loc.next, basis);
    if (basis->basis_code == BASIS_ACTUAL) return part / coupon_day_count(loc.prev, loc.next, basis);
    return part / basis->nominal_days;
}
