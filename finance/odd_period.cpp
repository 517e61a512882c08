#include "finance/odd_period.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "finance/calendar.hpp"
#include "finance/price_yield.hpp"
#include "finance/schedule.hpp"
#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

double frequency_of(const SecurityCalc* calc) {
    int32_t f = calc->basis->frequency;
    return static_cast<double>(f > 1 ? f : 1);
}

// ---- odd first period -------------------------------------------------------------------

// Where the odd first period stands against the maturity's schedule.
int first_period_quantities(SecurityCalc* calc) {
    BasisRec* basis = calc->basis;
    // 1.
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    date_from_jdn(calc->issue);
    date_from_jdn(calc->first_coupon);

    // 2. The first coupon must be a date of the schedule.
    CouponLoc loc;
    std::memset(&loc, 0, sizeof loc);
    loc.date = calc->first_coupon;
    loc.maturity = calc->maturity;
    loc.basis = basis;
    if (locate_coupon(&loc) != 0) return CALC_FAILED;
    if (loc.on_date == nullptr) return FIRST_COUPON_OFF_SCHEDULE;

    // 3. to 7. A routine that refuses the schedule answers MISSING_VALUE.
    calc->accrued_ratio = quasi_period_fraction(calc->issue, calc->settlement, calc->maturity, basis);
    calc->first_period_ratio =
        quasi_period_fraction(calc->issue, calc->first_coupon, calc->maturity, basis);
    // The quasi-coupon dates before the first coupon are those of the maturity's schedule: the
    // first coupon's own day and month end (30 November against a 30 May maturity) would put
    // 31 May among them and discount every flow over one period too many.
    DateRec first_on_schedule = *calc->first_coupon;
    first_on_schedule.anchor_day = calc->maturity->day;
    first_on_schedule.month_end = calc->maturity->month_end;
    calc->quasi_count = count_quasi_coupons(calc->settlement, &first_on_schedule, basis);
    calc->remaining_ratio = fraction_to_next_coupon(calc->settlement, calc->maturity, basis);
    calc->coupon_count = count_coupons(calc->first_coupon, calc->maturity, basis);
    if (is_missing(calc->accrued_ratio) || is_missing(calc->first_period_ratio) ||
        is_missing(calc->quasi_count) || is_missing(calc->remaining_ratio) ||
        is_missing(calc->coupon_count))
        return CALC_FAILED;
    return 0;
}

// ---- odd last period --------------------------------------------------------------------

// A whole period's share of the accrued periods.
double whole_period_ratio(const DateRec* a, const DateRec* b, BasisRec* basis) {
    return day_count_ratio(a, b, a, b, basis);
}

// Periods from the last interest date to settlement, stepping on the last interest date's own
// schedule: whole periods, then the share of the period that settlement cuts. Returns 1 when
// the schedule cannot be stepped.
int accrued_since_last_interest(SecurityCalc* calc, double* periods) {
    const DateRec* last = calc->last_interest;
    const DateRec* settlement = calc->settlement;
    BasisRec* basis = calc->basis;
    double sum = 0;
    DateRec prev = *last, cur;
    // The first schedule date after settlement is found directly; the whole periods before it
    // are added in order, or over millions of them by whole 400-year cycles.
    int64_t reach = 0;
    if (step_periods(&cur, last, 1, basis) == nullptr) return 1;
    if (schedule_first_reaching(last, settlement, basis, true, &reach, &cur)) return 1;
    if (reach - 1 <= SCHEDULE_WALK_MAX) {
        for (int64_t k = 1; k < reach; ++k) {
            if (step_periods(&cur, last, static_cast<int>(k), basis) == nullptr) return 1;
            sum += day_count_ratio(&prev, &cur, &prev, &cur, basis);
            prev = cur;
        }
    } else if (schedule_sum_periods(last, reach - 1, basis, whole_period_ratio, &sum, &prev)) {
        return 1;
    }
    if (reach > INT32_MAX || step_periods(&cur, last, static_cast<int>(reach), basis) == nullptr)
        return 1;
    *periods = sum + day_count_ratio(&prev, settlement, &prev, &cur, basis);
    return 0;
}

int last_period_quantities(SecurityCalc* calc) {
    BasisRec* basis = calc->basis;
    // 1.
    date_from_jdn(calc->settlement);
    date_from_jdn(calc->maturity);
    date_from_jdn(calc->last_interest);

    // 2. Actual days over actual periods for every actual-day basis.
    if (basis->basis_code == BASIS_ACT_360 || basis->basis_code == BASIS_ACT_365)
        basis->basis_code = BASIS_ACTUAL;

    // 3.
    if (accrued_since_last_interest(calc, &calc->accrued_periods)) return CALC_FAILED;
    // 4. and 5.
    calc->odd_periods =
        period_fraction_between(calc->last_interest, calc->maturity, calc->maturity, basis);
    calc->remaining_periods =
        period_fraction_between(calc->settlement, calc->maturity, calc->maturity, basis);
    if (is_missing(calc->odd_periods) || is_missing(calc->remaining_periods)) return CALC_FAILED;
    return 0;
}

// ---- handlers ---------------------------------------------------------------------------

struct OddFirstSecurity {
    SecurityCalc calc;
    DateRec settlement;
    DateRec maturity;
    DateRec issue;
    DateRec first_coupon;
    BasisRec basis;
};

struct OddLastSecurity {
    SecurityCalc calc;
    DateRec settlement;
    DateRec maturity;
    DateRec last_interest;
    BasisRec basis;
};

// Settlement, maturity, issue, first coupon (date order after it), rate; then the yield or
// the price into `value`; redemption, frequency, basis.
bool read_odd_first(SecurityFrame* frame, OddFirstSecurity* r, double* value) {
    r->calc.settlement = &r->settlement;
    r->calc.maturity = &r->maturity;
    r->calc.issue = &r->issue;
    r->calc.first_coupon = &r->first_coupon;
    r->calc.basis = &r->basis;
    return frame->date(2, &r->settlement) || frame->date(3, &r->maturity) ||
           frame->date(4, &r->issue) || frame->date(5, &r->first_coupon) ||
           frame->positive(6, &r->calc.rate) || frame->amount(7, value) ||
           frame->positive(8, &r->calc.redemption) || frame->frequency(9, &r->basis) ||
           frame->coupon_setup(10, &r->basis);
}

bool read_odd_last(SecurityFrame* frame, OddLastSecurity* r, double* value) {
    r->calc.settlement = &r->settlement;
    r->calc.maturity = &r->maturity;
    r->calc.last_interest = &r->last_interest;
    r->calc.basis = &r->basis;
    return frame->date(2, &r->settlement) || frame->date(3, &r->maturity) ||
           frame->date(4, &r->last_interest) || frame->positive(5, &r->calc.rate) ||
           frame->amount(6, value) || frame->positive(7, &r->calc.redemption) ||
           frame->frequency(8, &r->basis) || frame->coupon_setup(9, &r->basis);
}

}  // namespace

int calc_oddfprice(SecurityCalc* calc) {
    if (int s = first_period_quantities(calc)) return s;
    const double f = frequency_of(calc);
    const double n = calc->coupon_count;

    // 1.
    if (calc->yield / f + 1 < DEGENERATE_GROWTH) return CALC_DEGENERATE;
    // 2.
    const double v = 1 / (calc->yield / f + 1);
    const double c = calc->rate / f * 100;
    const double e = calc->quasi_count + calc->remaining_ratio;
    const double q = -log_one_plus(calc->yield / f);
    const double t0 = pow_or_raise(v, e);
    // 3.
    double t = t0, sum = 0;
    if (closed_form_sums(n, v)) {
        double s0, s1;
        geometric_sums(q, n, &s0, &s1);
        sum = t0 * v * s0;
        t = t0 * std::exp(n * q);
    } else {
        for (double k = 1; k <= n; k += 1) {
            t = t * v;
            sum += t;
        }
    }
    // 4. t is now t_K (t0 when no coupon follows the first).
    calc->odd_first_price = c * (sum - calc->accrued_ratio) + c * calc->first_period_ratio * t0 +
                            calc->redemption * t;
    // Over a long odd period v's rounding, e times over, may move the price by more than
    // 2^-36: then every factor is taken from e^(e q).
    const double t0_settled = discount_power(v, e, q);
    if (t0_settled != t0 && t0 != 0) {
        const double r = t0_settled / t0;
        const double settled = c * (sum * r - calc->accrued_ratio) +
                               c * calc->first_period_ratio * t0_settled + calc->redemption * t * r;
        if (parts(settled, calc->odd_first_price)) calc->odd_first_price = settled;
    }
    // 5.
    return 0;
}

int oddf_price_fn(RateSolver* s) {
    SecurityCalc* calc = static_cast<SecurityCalc*>(s->context);
    const double f = frequency_of(calc);
    const double y = s->rate;
    const double n = calc->coupon_count;

    // 1.
    calc->yield = y;
    if (y * (1 / f) + 1 < DEGENERATE_GROWTH) return CALC_DEGENERATE;
    // 2.
    const double v = 1 / (y / f + 1);
    const double c = 100 * calc->rate * (1 / f);
    const double e = calc->quasi_count + calc->remaining_ratio;
    const double q = -log_one_plus(y / f);
    const double t0 = discount_power(v, e, q);
    const double d0 = -e * t0 * v / f;
    // 3.
    double t = t0, d = d0, sum_t = 0, sum_d = 0;
    if (closed_form_sums(n, v)) {
        // t_k = t0·v^k and its derivative -(e + k)·t_k·v/f, summed over k = 1 .. n.
        double s0, s1;
        geometric_sums(q, n, &s0, &s1);
        const double settled = settled_index_sum(q, n, s1);
        if (parts(settled, s1)) s1 = settled;
        sum_t = t0 * v * s0;
        sum_d = -(t0 * v * v / f) * ((e + 1) * s0 + s1);
        t = t0 * std::exp(n * q);
        d = -(e + n) * t * v / f;
    } else {
        for (double k = 1; k <= n; k += 1) {
            t = t * v;
            d = d * v - (v / f) * t;
            sum_t += t;
            sum_d += d;
        }
    }
    // 4. and 5.
    s->f_value = c * (t0 * calc->first_period_ratio - calc->accrued_ratio + sum_t) +
                 calc->redemption * t - calc->odd_first_price;
    s->f_derivative = c * d0 * calc->first_period_ratio + c * sum_d + calc->redemption * d;
    // 6.
    return 0;
}

int calc_oddfyield(SecurityCalc* calc) {
    if (int s = first_period_quantities(calc)) return s;
    RateSolver solver;
    rate_solver_init(&solver, oddf_price_fn, calc, 0.1);
    // As for YIELD: the price falls as the yield rises, so the root can be bracketed.
    if (solve_rate(&solver) != 0 && solve_rate_by_bisection(&solver) != 0) return CALC_FAILED;
    calc->yield = solver.rate;
    return 0;
}

int calc_oddlprice(SecurityCalc* calc) {
    if (int s = last_period_quantities(calc)) return s;
    const double f = frequency_of(calc);
    const double c = calc->rate / f * 100;
    // 1.
    const double q = 1 + (calc->yield / f) * calc->remaining_periods;
    if (q < DEGENERATE_GROWTH) return CALC_DEGENERATE;
    // 2.
    calc->odd_last_price =
        (calc->odd_periods * c + calc->redemption) / q - c * calc->accrued_periods;
    return 0;
}

int calc_oddlyield(SecurityCalc* calc) {
    if (int s = last_period_quantities(calc)) return s;
    const double f = frequency_of(calc);
    const double c = calc->rate / f * 100;
    // 1.
    const double d = calc->accrued_periods * c + calc->odd_last_price;
    if (d == 0 || calc->remaining_periods == 0) return CALC_FAILED;
    // 2.
    calc->yield = (f / calc->remaining_periods) *
                  ((c * calc->odd_periods + calc->redemption) / d - 1);
    return 0;
}

int finance_oddfprice(CallRecord* call, double* result, int32_t argc) {
    OddFirstSecurity r{};
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_ODD_FIRST, {}, 0};
    if (read_odd_first(&frame, &r, &r.calc.yield)) return frame.status;
    return frame.finish(calc_oddfprice(&r.calc), &r.calc.odd_first_price);
}

int finance_oddfyield(CallRecord* call, double* result, int32_t argc) {
    OddFirstSecurity r{};
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_ODD_FIRST, {}, 0};
    if (read_odd_first(&frame, &r, &r.calc.odd_first_price)) return frame.status;
    return frame.finish(calc_oddfyield(&r.calc), &r.calc.yield);
}

int finance_oddlprice(CallRecord* call, double* result, int32_t argc) {
    OddLastSecurity r{};
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_ODD_LAST, {}, 0};
    if (read_odd_last(&frame, &r, &r.calc.yield)) return frame.status;
    return frame.finish(calc_oddlprice(&r.calc), &r.calc.odd_last_price);
}

int finance_oddlyield(CallRecord* call, double* result, int32_t argc) {
    OddLastSecurity r{};
    SecurityFrame frame{{call, result, argc}, &DATE_ORDER_ODD_LAST, {}, 0};
    if (read_odd_last(&frame, &r, &r.calc.odd_last_price)) return frame.status;
    return frame.finish(calc_oddlyield(&r.calc), &r.calc.yield);
}
