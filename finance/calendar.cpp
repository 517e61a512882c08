#include "finance/calendar.hpp"

#include <cfloat>

#include "finance/arguments.hpp"

// Integer arithmetic is 64-bit throughout: the Julian day of the top host day number, the
// products 4 * (jdn + 68569) and 1461 * year, and 360 * (Y2 - Y1) across the whole range of
// years all leave 32 bits. Divisions that may see a negative operand (dates before 4713 BC)
// round down, which for non-negative operands is the truncating division of the published
// formulas; the month offset a = (month - 14) / 12 keeps its truncation, on which the formula
// relies.

namespace {

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}

// Astronomical year (1 BC is year 0) of a stored year.
int64_t astronomical_year(int64_t stored) { return stored < 0 ? stored + 1 : stored; }

bool is_leap_astronomical(int64_t y) {
    return y % 4 == 0 && (y % 400 == 0 || y % 100 != 0);
}

// A date as the 30/360 rules move it about: day, month and astronomical year.
struct Dmy {
    int64_t d, m, y;
};

Dmy dmy_of(const DateRec* date) {
    return Dmy{date->day, date->month, astronomical_year(date->year)};
}

void move_to_first_of_next_month(Dmy* x) {
    x->d = 1;
    x->m += 1;
    if (x->m == 13) {
        x->m = 1;
        x->y += 1;
    }
}

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

// Span rule: a start on the 31st before an end below the 30th moves to the next month's
// first; the last day of February at the end counts as the 30th.
int64_t count_span_rule(const DateRec* start, const DateRec* end) {
    if (start->jdn == end->jdn) return 0;
    Dmy s = dmy_of(start), e = dmy_of(end);
    if (s.d == 31 && e.d < 30) move_to_first_of_next_month(&s);
    int64_t d2 = (e.m == 2 && end->day == days_in_month(2, end->year)) ? 30 : min64(e.d, 30);
    int64_t d1 = min64(s.d, 30);
    return 360 * (e.y - s.y) + 30 * (e.m - s.m) + d2 - d1;
}

// Period rule: a start on a month end (February excepted) moves to the next month's first,
// and then so does an end on a month end or the 30th; an end on the last day of February
// counts as the 30th.
int64_t count_period_rule(const DateRec* start, const DateRec* end) {
    int64_t l1 = days_in_month(start->month, start->year);
    int64_t l2 = days_in_month(end->month, end->year);
    Dmy s = dmy_of(start), e = dmy_of(end);
    if (s.d == l1 && s.m != 2) {
        move_to_first_of_next_month(&s);
        if (e.d == l2 || e.d == 30) move_to_first_of_next_month(&e);
    }
    if (e.m == 2 && e.d == l2) e.d = 30;
    return 360 * (e.y - s.y) + 30 * (e.m - s.m - 1) + max64(30 - s.d, 0) + min64(e.d, 30);
}

int64_t count_eu_rule(const DateRec* start, const DateRec* end) {
    Dmy s = dmy_of(start), e = dmy_of(end);
    return 360 * (e.y - s.y) + 30 * (e.m - s.m) + min64(e.d, 30) - min64(s.d, 30);
}

int64_t count_actual(const DateRec* start, const DateRec* end) { return end->jdn - start->jdn; }

// Leap years among the astronomical years 1 .. y (y >= 0), or minus those among y + 1 .. 0
// (y < 0): the Gregorian count by floor division, which counts year 0 as leap.
int64_t leap_years_through(int64_t y) {
    return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

// ACTUAL's averaged year basis over the calendar years from (y1, m1) to (y2, m2), y1 <= y2:
// a leap year counts 366 when every leap year counts in full, when it lies strictly inside the
// span, when the span starts in it in January or February, or ends in it in March or later.
// The years are counted, not walked: spans of millions of years are one step.
double actual_year_basis(int64_t y1, int64_t m1, int64_t y2, int64_t m2, bool leap_years_full) {
    const int64_t years = y2 - y1 + 1;
    int64_t leap_years = leap_years_through(y2) - leap_years_through(y1 - 1);
    if (!leap_years_full) {
        // The end years' leap days that the span does not reach count 365.
        const bool first_366 = m1 <= 2 || (y1 == y2 && m2 >= 3);
        const bool last_366 = m2 >= 3;
        if (is_leap_astronomical(y1) && !first_366) --leap_years;
        if (y2 != y1 && is_leap_astronomical(y2) && !last_366) --leap_years;
    }
    const int64_t common_years = years - leap_years;
    return static_cast<double>(365 * common_years + 366 * leap_years) /
           static_cast<double>(common_years + leap_years);
}

}  // namespace

int days_in_month(int month, int year) {
    switch (month) {
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return is_leap_astronomical(astronomical_year(year)) ? 29 : 28;
    default:
        return 31;
    }
}

int64_t jdn_from_date(int day, int month, int year) {
    int64_t y = year < 0 ? int64_t{year} + 1 : int64_t{year};
    int64_t a = (int64_t{month} - 14) / 12;
    return floor_div(1461 * (y + 4800 + a), 4) + (367 * (month - 2 - 12 * a)) / 12 -
           floor_div(3 * floor_div(y + 4900 + a, 100), 4) + day - 32075;
}

// Fliegel and Van Flandern.
void date_from_jdn(DateRec* date) {
    int64_t l = date->jdn + 68569;
    int64_t n = floor_div(4 * l, 146097);
    l = l - floor_div(146097 * n + 3, 4);
    int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    int64_t k = (80 * l) / 2447;
    date->day = static_cast<int32_t>(l - (2447 * k) / 80);
    l = k / 11;
    date->month = static_cast<int32_t>(k + 2 - 12 * l);
    int64_t year = 100 * (n - 49) + i + l;
    if (year < 1) year -= 1;
    date->year = static_cast<int32_t>(year);
    date->month_end = date->day == days_in_month(date->month, date->year) ? 1 : 0;
    date->anchor_day = date->day;
    date->jdn = jdn_from_date(date->day, date->month, date->year);
}

int date_compare(const DateRec* a, const DateRec* b) {
    if (a->jdn < b->jdn) return 1;
    return a->jdn == b->jdn ? 2 : 3;
}

void set_months_per_period(BasisRec* basis) {
    switch (basis->frequency) {
    case 1: basis->months_per_period = 12; break;
    case 2: basis->months_per_period = 6; break;
    case 4: basis->months_per_period = 3; break;
    case 6: basis->months_per_period = 2; break;
    case 12: basis->months_per_period = 1; break;
    default: basis->months_per_period = MONTHS_PER_PERIOD_UNKNOWN; break;
    }
}

void set_period_days(BasisRec* basis) {
    // A frequency below 1 never passes the handlers; it must not divide by zero either.
    if (basis->frequency < 1) {
        basis->nominal_days = DBL_MAX;
        return;
    }
    switch (basis->basis_code) {
    case BASIS_30_360:
    case BASIS_ACT_360:
    case BASIS_EU30_360:
        basis->nominal_days = 360.0 / basis->frequency;
        break;
    case BASIS_ACT_365:
        basis->nominal_days = 365.0 / basis->frequency;
        break;
    default:
        basis->nominal_days = DBL_MAX;
        break;
    }
}

void span_day_count(const DateRec* start, const DateRec* end, BasisRec* basis) {
    int64_t count;
    switch (basis->basis_code) {
    case BASIS_30_360:
        count = count_span_rule(start, end);
        if (basis->plus_one_day != 0 && end->day == 31) count += 1;
        break;
    case BASIS_ACTUAL:
    case BASIS_ACT_360:
    case BASIS_ACT_365:
        count = count_actual(start, end);
        break;
    case BASIS_EU30_360:
        count = count_eu_rule(start, end);
        break;
    default:
        return;
    }
    basis->day_count = static_cast<double>(count);
}

double coupon_day_count(const DateRec* start, const DateRec* end, BasisRec* basis) {
    double count;
    double year_days;
    switch (basis->basis_code) {
    case BASIS_30_360:
        if (basis->span_rule != 0) {
            count = static_cast<double>(count_span_rule(start, end));
            basis->day_count = count;
            return count;
        }
        count = static_cast<double>(count_period_rule(start, end));
        if (count > basis->nominal_days) count = basis->nominal_days;
        basis->day_count = count;
        basis->capped_count = count;
        basis->year_days = 360.0;
        return count;
    case BASIS_ACTUAL:
        count = static_cast<double>(count_actual(start, end));
        basis->day_count = count;
        basis->capped_count = count;
        basis->year_days = 1.0;
        return count;
    case BASIS_ACT_360:
        count = static_cast<double>(count_actual(start, end));
        year_days = 360.0;
        break;
    case BASIS_ACT_365:
        count = static_cast<double>(count_actual(start, end));
        year_days = 365.0;
        break;
    case BASIS_EU30_360:
        count = static_cast<double>(count_eu_rule(start, end));
        year_days = 360.0;
        break;
    default:
        return basis->day_count;
    }
    basis->day_count = count;
    basis->capped_count = count < basis->nominal_days ? count : basis->nominal_days;
    basis->year_days = year_days;
    return count;
}

double day_count_ratio(const DateRec* a1, const DateRec* a2, const DateRec* b1,
                       const DateRec* b2, BasisRec* basis) {
    double part = coupon_day_count(a1, a2, basis);
    if (basis->basis_code == BASIS_ACTUAL) return part / coupon_day_count(b1, b2, basis);
    return part / basis->nominal_days;
}

double year_fraction(const DateRec* start, const DateRec* end, BasisRec* basis) {
    int32_t code = basis->basis_code;
    if (code < BASIS_30_360 || code > BASIS_EU30_360) return DBL_MAX;

    int64_t count;
    if (code == BASIS_30_360) {
        count = count_span_rule(start, end);
        if (basis->plus_one_day != 0 && end->day == 31 && basis->no_plus_one == 0) count += 1;
    } else if (code == BASIS_EU30_360) {
        count = count_eu_rule(start, end);
    } else {
        count = count_actual(start, end);
    }

    double year_basis;
    if (code == BASIS_ACT_365) {
        year_basis = 365.0;
    } else if (code != BASIS_ACTUAL) {
        year_basis = 360.0;
    } else if (basis->start_year_basis != 0) {
        year_basis = days_in_month(2, start->year) == 29 ? 366.0 : 365.0;
    } else {
        int64_t y1 = astronomical_year(start->year), y2 = astronomical_year(end->year);
        int64_t m1 = start->month, m2 = end->month;
        // A start in a later year than the end (an issue date after settlement) leaves no year
        // from Y1 to Y2: take the reverse span's basis, so the fraction is that span's, negated.
        if (y1 > y2) {
            int64_t y = y1, m = m1;
            y1 = y2; m1 = m2;
            y2 = y; m2 = m;
        }
        year_basis = actual_year_basis(y1, m1, y2, m2, basis->leap_years_full == 1);
    }

    basis->day_count = static_cast<double>(count);
    basis->nominal_days = year_basis;
    return static_cast<double>(count) / year_basis;
}
